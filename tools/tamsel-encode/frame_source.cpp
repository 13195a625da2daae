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
      : fd_(fd), owned_(owned), frameSize_(frameSize) {
    if (fileSize) {
      frameCount_ = *fileSize / frameSize;
      trailing_ = *fileSize % frameSize;
    }
  }
  ~ReadingSource() override {
    if (owned_) close(fd_);
  }

  std::optional<RawFrame> next() override {
    if (ended_) return std::nullopt;
    auto buffer = std::make_shared<std::vector<uint8_t>>(frameSize_);
    const size_t got = readFully(buffer->data(), -1, error_);
    if (got < frameSize_) {
      ended_ = true;
      if (!frameCount_) {
        trailing_ = got;
      } else if (error_.empty() && nextIndex_ < *frameCount_) {
        error_ = kShrank;
      }
      return std::nullopt;
    }
    return RawFrame{nextIndex_++, buffer->data(), std::move(buffer)};
  }
  std::optional<size_t> knownFrameCount() const override { return frameCount_; }
  bool skip(size_t frames) override {
    if (!frameCount_) return FrameSource::skip(frames);
    if (frames > *frameCount_ - nextIndex_) return false;
    if (lseek(fd_, static_cast<off_t>(frames * frameSize_), SEEK_CUR) < 0) return false;
    nextIndex_ += frames;
    return true;
  }
  std::optional<RawFrame> readFrameAt(size_t index, std::string& error) override {
    if (!frameCount_) return FrameSource::readFrameAt(index, error);
    auto buffer = std::make_shared<std::vector<uint8_t>>(frameSize_);
    if (readFully(buffer->data(), static_cast<off_t>(index * frameSize_), error) < frameSize_) {
      if (error.empty()) error = kShrank;
      return std::nullopt;
    }
    return RawFrame{index, buffer->data(), std::move(buffer)};
  }
  size_t trailingBytes() const override { return trailing_; }
  const std::string& readError() const override { return error_; }

 private:
  static constexpr const char* kShrank = "the input file shrank while it was read";

  // Reads up to one frame, from the current position (offset -1) or, safely
  // on several threads at once, from `offset`; gives the bytes read and sets
  // `error` on a read error.
  size_t readFully(uint8_t* into, off_t offset, std::string& error) const {
    size_t got = 0;
    while (got < frameSize_) {
      const ssize_t n =
          offset < 0 ? read(fd_, into + got, frameSize_ - got)
                     : pread(fd_, into + got, frameSize_ - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = systemError("reading the input");
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

  int fd_;
  bool owned_;
  size_t frameSize_;
  std::optional<size_t> frameCount_;  // for a regular file
  size_t nextIndex_ = 0;
  size_t trailing_ = 0;  // a regular file's from the start, a stream's once it ends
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
