#include "frame_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamsel_encode {
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A file, pipe or other stream: one frame per read call (looping only over
// short reads), each into a buffer of its own that the encoder then reads
// in place. Reading rather than mapping keeps memory bounded and turns a
// file that shrinks underneath us into a short read, not a crash.
class ReadingSource : public FrameSource {
 public:
  ReadingSource(int fd, bool owned, size_t frameSize, std::optional<size_t> fileSize)
      : fd_(fd), owned_(owned), frameSize_(frameSize), fileSize_(fileSize) {}
  ~ReadingSource() override {
    if (owned_) close(fd_);
  }

  std::optional<RawFrame> next() override {
    if (ended_) return std::nullopt;
    auto buffer = std::make_shared<std::vector<uint8_t>>(frameSize_);
    const size_t got = readFully(buffer->data(), frameSize_);
    if (got < frameSize_) {
      ended_ = true;
      trailing_ = got;
      if (fileSize_ && error_.empty() && nextIndex_ < *fileSize_ / frameSize_) {
        error_ = "the input file shrank while it was read";
      }
      return std::nullopt;
    }
    return RawFrame{nextIndex_++, buffer->data(), std::move(buffer)};
  }
  std::optional<size_t> knownFrameCount() const override {
    if (!fileSize_) return std::nullopt;
    return *fileSize_ / frameSize_;
  }
  bool skip(size_t frames) override {
    if (!fileSize_) return FrameSource::skip(frames);
    if (frames > *fileSize_ / frameSize_ - nextIndex_) return false;
    if (lseek(fd_, static_cast<off_t>(frames * frameSize_), SEEK_CUR) < 0) return false;
    nextIndex_ += frames;
    return true;
  }
  std::optional<RawFrame> readFrameAt(size_t index, std::string& error) override {
    if (!fileSize_) return FrameSource::readFrameAt(index, error);
    auto buffer = std::make_shared<std::vector<uint8_t>>(frameSize_);
    size_t got = 0;
    while (got < frameSize_) {
      const ssize_t n = pread(fd_, buffer->data() + got, frameSize_ - got,
                              static_cast<off_t>(index * frameSize_ + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error =
            n < 0 ? systemError("reading the input") : "the input file shrank while it was read";
        return std::nullopt;
      }
      got += static_cast<size_t>(n);
    }
    return RawFrame{index, buffer->data(), std::move(buffer)};
  }
  size_t trailingBytes() const override { return fileSize_ ? *fileSize_ % frameSize_ : trailing_; }
  const std::string& readError() const override { return error_; }

 private:
  size_t readFully(uint8_t* into, size_t wanted) {
    size_t got = 0;
    while (got < wanted) {
      const ssize_t n = read(fd_, into + got, wanted - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = systemError("reading the input");
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

  int fd_;
  bool owned_;
  size_t frameSize_;
  std::optional<size_t> fileSize_;  // for a regular file
  size_t nextIndex_ = 0;
  size_t trailing_ = 0;
  bool ended_ = false;
  std::string error_;
};

class SingleFrameSource : public FrameSource {
 public:
  explicit SingleFrameSource(std::vector<uint8_t> frame)
      : frame_(std::make_shared<const std::vector<uint8_t>>(std::move(frame))) {}
  std::optional<RawFrame> next() override {
    if (given_) return std::nullopt;
    given_ = true;
    return RawFrame{0, frame_->data(), frame_};
  }
  std::optional<size_t> knownFrameCount() const override { return 1; }
  std::optional<RawFrame> readFrameAt(size_t index, std::string& error) override {
    if (index != 0) return FrameSource::readFrameAt(index, error);
    return RawFrame{0, frame_->data(), frame_};
  }
  size_t trailingBytes() const override { return 0; }
  const std::string& readError() const override { return noError_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> frame_;
  bool given_ = false;
  std::string noError_;
};

}  // namespace

std::optional<RawFrame> FrameSource::readFrameAt(size_t index, std::string& error) {
  error = "frame " + std::to_string(index) + " cannot be read out of order";
  return std::nullopt;
}

bool FrameSource::skip(size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    if (!next()) return false;
  }
  return true;
}

std::unique_ptr<FrameSource> openFrameSource(const std::string& path, size_t frameSize,
                                             std::string& error) {
  if (path == "-") {
    return std::make_unique<ReadingSource>(STDIN_FILENO, false, frameSize, std::nullopt);
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = systemError(path);
    return nullptr;
  }
  struct stat info;
  const bool statted = fstat(fd, &info) == 0;
  if (!statted || S_ISDIR(info.st_mode)) {
    error = statted ? path + ": is a directory" : systemError(path);
    close(fd);
    return nullptr;
  }
  std::optional<size_t> fileSize;
  if (S_ISREG(info.st_mode)) {
    fileSize = static_cast<size_t>(info.st_size);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return std::make_unique<ReadingSource>(fd, true, frameSize, fileSize);
}

std::unique_ptr<FrameSource> singleFrameSource(std::vector<uint8_t> frame) {
  return std::make_unique<SingleFrameSource>(std::move(frame));
}

}  // namespace tamsel_encode
