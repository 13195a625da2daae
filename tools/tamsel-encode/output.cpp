/*
 * Delivers a finished block of bytes to standard output, a device or a regular file, and builds
 * the numbered names for --all. writeOutput first refuses the protected input and directories,
 * then chooses between writing in place and going through a temporary file that takes the target's
 * name once it is complete. Errors travel in errno from the system calls up to the text in
 * `error`, so each step keeps the first failure's value across the cleanup. protectInput must run
 * before the first write, as the check has nothing to compare with until then.
 */
#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "faults.h"

namespace tamsel_encode {
namespace {

constexpr int kMaxNumberWidth = 20;
constexpr char kTemporarySuffix[] = ".tmp-XXXXXX";
// Leaves out the terminating null: 11 characters.
constexpr size_t kTemporarySuffixSize = sizeof kTemporarySuffix - 1;

std::optional<FileIdentity> protectedInput;

std::string failure(const std::string& path) { return path + ": " + std::strerror(errno); }

bool isInput(const struct stat& info) {
  // Device and inode identify a file whatever its name, so hard links match, and symbolic links
  // too because the callers use stat, which follows them.
  return protectedInput && info.st_dev == protectedInput->device &&
         info.st_ino == protectedInput->inode;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The mode a newly created file gets under the process's umask.
mode_t newFileMode() {
  // The umask can be read only by setting it, hence the second call to put it back. With 022 a new
  // file gets 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Devices, FIFOs and the descriptor names under /dev and /proc take the
// bytes themselves: replacing them with a regular file would break them.
bool writeDirectly(const std::string& path, bool truncate, const uint8_t* bytes, size_t size,
                   std::string& error) {
  // Without O_CREAT a mistyped name under /dev fails instead of creating a file.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  if (fd < 0) {
    error = failure(path);
    return false;
  }
  const bool written = writeAll(fd, bytes, size);
  const int savedErrno = errno;
  // close can report a delayed write error, so its result counts. If the write itself failed, its
  // errno is restored, since close may have changed it.
  if (close(fd) != 0 || !written) {
    if (!written) errno = savedErrno;
    error = failure(path);
    return false;
  }
  return true;
}

// "dir/name.tmp-XXXXXX", with the name shortened where the suffix would
// make it longer than the directory allows, or the whole longer than a path
// may be.
std::string temporaryTemplate(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : directory;
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const long nameMax = pathconf(directory.c_str(), _PC_NAME_MAX);
  const size_t nameLimit = nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX;
  const size_t fixed = prefix.size() + kTemporarySuffixSize;
  const size_t pathRoom = fixed < PATH_MAX ? PATH_MAX - 1 - fixed : 0;
  // Keeps room for the suffix: with a limit of 255, a longer name is cut to 244, and 244 + 11 is
  // 255 again. The 1 taken off PATH_MAX is for the terminating null.
  name.resize(std::min({name.size(), nameLimit - kTemporarySuffixSize, pathRoom}));
  return prefix + name + kTemporarySuffix;
}

bool replaceThroughTemporary(const std::string& target, const struct stat* existing,
                             const uint8_t* bytes, size_t size, std::string& error,
                             const std::string& shownPath) {
  TemporaryFile temporary(temporaryTemplate(target).c_str());
  const int fd = temporary.create();
  if (fd < 0) {
    error = failure(shownPath);
    return false;
  }
  // Computed on the first call and kept, so the umask is not touched again for each file.
  static const mode_t createdMode = newFileMode();
  if (existing != nullptr && geteuid() == 0) {
    // Keeping the owner is best effort: the mode below still holds.
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
    }
  }
  // 07777 keeps the setuid, setgid and sticky bits as well. The mode is applied after fchown,
  // which may clear some of them.
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : createdMode;
  const bool written = fchmod(fd, mode) == 0 && writeAll(fd, bytes, size);
  const int savedErrno = errno;
  const bool closed = close(fd) == 0;
  // The order of the tests matters: commit runs only when all bytes were written and close
  // succeeded, so an incomplete file never takes the target's name.
  if (!written || !closed || !temporary.commit(target.c_str())) {
    if (!written) errno = savedErrno;
    error = failure(shownPath);
    return false;  // the temporary file goes with `temporary`
  }
  return true;
}

}  // namespace

void protectInput(const FileIdentity& input) { protectedInput = input; }

bool isProtectedInput(const std::string& path) {
  struct stat info;
  return path != "-" && stat(path.c_str(), &info) == 0 && isInput(info);
}

bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Treated as an error, because retrying a write that makes no progress could loop forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

WriteOutcome writeOutput(const std::string& path, const void* data, size_t size,
                         std::string& error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (path == "-") {
    if (writeAll(STDOUT_FILENO, bytes, size)) return WriteOutcome::kWritten;
    error = std::string("writing standard output: ") + std::strerror(errno);
    return WriteOutcome::kFailed;
  }
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && isInput(info)) {
    error = path + ": is the input file; it was not overwritten";
    return WriteOutcome::kIsInput;
  }
  if (exists && S_ISDIR(info.st_mode)) {
    error = path + ": is a directory";
    return WriteOutcome::kFailed;
  }
  bool ok;
  // The prefixes matter even for a regular file: /dev/stdout may lead to one when output is
  // redirected, and the bytes must go to that file, not to a replacement.
  if ((exists && !S_ISREG(info.st_mode)) || startsWith(path, "/dev/") ||
      startsWith(path, "/proc/")) {
    ok = writeDirectly(path, exists && S_ISREG(info.st_mode), bytes, size, error);
  } else {
    // Through a symbolic link, the file it names is replaced and the link kept.
    std::string target = path;
    if (exists) {
      // If the name cannot be resolved, the path is used as given.
      if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
      }
    }
    ok = replaceThroughTemporary(target, exists ? &info : nullptr, bytes, size, error, path);
  }
  return ok ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

std::optional<NumberedPath> NumberedPath::parse(const std::string& pattern, size_t firstNumber) {
  NumberedPath path;
  path.firstNumber_ = firstNumber;
  // Literal text goes to before_ until the conversion is found, then to after_. "out-%04d.jpg"
  // gives "out-", zero padding, width 4 and ".jpg".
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
      // Checked after each digit, so a long run of digits cannot overflow the int.
      if (path.width_ > kMaxNumberWidth) return std::nullopt;
      ++j;
    }
    if (j >= pattern.size() || pattern[j] != 'd') return std::nullopt;
    found = true;
    part = &path.after_;
    i = j;
  }
  // Without a conversion all frames would get the same name.
  if (!found) return std::nullopt;
  return path;
}

std::string NumberedPath::forFrame(size_t index) const {
  std::string number = std::to_string(firstNumber_ + index);
  // The width is a minimum: with width 4 and zero padding, 3 becomes "0003", while 12345 stays
  // whole.
  if (static_cast<int>(number.size()) < width_) {
    number.insert(0, static_cast<size_t>(width_) - number.size(), zeroPadded_ ? '0' : ' ');
  }
  return before_ + number + after_;
}

}  // namespace tamsel_encode
