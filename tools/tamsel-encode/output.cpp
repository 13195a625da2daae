#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tamsel_encode {
namespace {

constexpr int kMaxNumberWidth = 20;

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The mode a newly created file gets under the process's umask.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool writeOutput(const std::string& path, const void* data, size_t size, std::string& error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (path == "-") {
    if (writeAll(STDOUT_FILENO, bytes, size)) return true;
    error = std::string("writing standard output: ") + std::strerror(errno);
    return false;
  }
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  static const mode_t mode = newFileMode();
  const bool written = fchmod(fd, mode) == 0 && writeAll(fd, bytes, size);
  const int savedErrno = errno;
  if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(written ? errno : savedErrno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<NumberedPath> NumberedPath::parse(const std::string& pattern) {
  NumberedPath path;
  std::string* part = &path.before_;
  bool found = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      *part += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    if (found) return std::nullopt;  // a second conversion
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') {
      path.zeroPadded_ = true;
      ++j;
    }
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      path.width_ = path.width_ * 10 + (pattern[j] - '0');
      if (path.width_ > kMaxNumberWidth) return std::nullopt;
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    found = true;
    part = &path.after_;
    i = j;
  }
  if (!found) return std::nullopt;
  return path;
}

std::string NumberedPath::forFrame(size_t index) const {
  std::string number = std::to_string(index);
  if (static_cast<int>(number.size()) < width_) {
    number.insert(0, static_cast<size_t>(width_) - number.size(), zeroPadded_ ? '0' : ' ');
  }
  return before_ + number + after_;
}

}  // namespace tamsel_encode
