#include "frame_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "y4m.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels answer EINVAL
#endif

namespace tamsel_encode {
namespace {

using brennic::tamsel::SampleRange;

constexpr const char* kShrank = "the input file shrank while it was read";
constexpr const char* kHeaderCutShort = "YUV4MPEG2 header: the input ends inside it";
constexpr const char* kHeaderTooLong = "YUV4MPEG2 header: no end of line within 4096 bytes";

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string frameHeaderError(size_t index) {
  return "frame " + std::to_string(index) + ": no YUV4MPEG2 FRAME header where one should start";
}

// The whole of a regular file, mapped read-only and shared by the frames
// that point into it.
struct Mapping {
  Mapping(void* address, size_t length)
      : data(static_cast<const uint8_t*>(address)), size(length) {}
  ~Mapping() { munmap(const_cast<uint8_t*>(data), size); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  const uint8_t* const data;
  const size_t size;
};

// A regular file read in place: frames point into the mapping, and each is
// brought in from the page cache in one call just before it is encoded, so
// there is no copy and no freshly zeroed buffer to fault in. The page cache
// is shared with other readers, so the file is not held in memory twice.
class MappedSource : public FrameSource {
 public:
  MappedSource(std::shared_ptr<const Mapping> mapping, size_t start, const FrameLayout& layout,
               bool y4m)
      : mapping_(std::move(mapping)), position_(start), frameSize_(layout.frameSize()), y4m_(y4m) {
    const size_t rest = mapping_->size - start;
    const size_t step = frameSize_ + (y4m ? kY4mPlainFrameHeader : 0);
    // A YUV4MPEG2 file's count is known only while its frame headers are the
    // plain ones ffmpeg writes; the first one stands for the rest.
    const bool plain = !y4m || (rest >= kY4mPlainFrameHeader &&
                                std::memcmp(mapping_->data + start, "FRAME\n", 6) == 0);
    if (plain || rest == 0) {
      frameCount_ = rest / step;
      trailing_ = rest % step;
    }
  }

  std::optional<RawFrame> next() override {
    const uint8_t* data = mapping_->data;
    const size_t size = mapping_->size;
    const size_t frameStart = position_;
    if (y4m_ && position_ < size) {
      const size_t lineLimit = std::min(size - position_, kY4mMaxLine);
      const void* newline = std::memchr(data + position_, '\n', lineLimit);
      if (newline == nullptr ||
          !isY4mFrameHeader(reinterpret_cast<const char*>(data + position_),
                            static_cast<const uint8_t*>(newline) - (data + position_))) {
        return endAt(frameStart, newline == nullptr && lineLimit < kY4mMaxLine
                                     ? std::string()
                                     : frameHeaderError(nextIndex_));
      }
      position_ = static_cast<size_t>(static_cast<const uint8_t*>(newline) - data) + 1;
    }
    if (size - position_ < frameSize_) return endAt(frameStart, "");
    RawFrame frame{nextIndex_++, data + position_, mapping_};
    position_ += frameSize_;
    return frame;
  }

  std::optional<size_t> knownFrameCount() const override { return frameCount_; }

  bool prepare(const RawFrame& frame, std::string& error) const override {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(frame.data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(frame.data) + frameSize_;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ) == 0) return true;
    if (errno == EFAULT) {
      error = kShrank;
      return false;
    }
    return true;  // an older kernel: the pages come in as the encoder reads them
  }

  size_t trailingBytes() const override { return trailing_; }
  const std::string& readError() const override { return error_; }

 private:
  std::optional<RawFrame> endAt(size_t frameStart, const std::string& error) {
    position_ = mapping_->size;
    trailing_ = mapping_->size - frameStart;
    error_ = error;
    if (!error.empty()) trailing_ = 0;
    return std::nullopt;
  }

  std::shared_ptr<const Mapping> mapping_;
  size_t position_;
  size_t frameSize_;
  bool y4m_;
  std::optional<size_t> frameCount_;
  size_t trailing_ = 0;
  size_t nextIndex_ = 0;
  std::string error_;
};

// Bytes read from a file descriptor, after any that were looked at first.
class ByteStream {
 public:
  explicit ByteStream(int fd) : fd_(fd) {}
  // Puts bytes already read back in front of the rest.
  void unread(std::string bytes) { pending_ = std::move(bytes) + pending_; }
  // Reads up to `size` bytes, fewer only at the end or on an error (`error` set).
  size_t read(uint8_t* into, size_t size, std::string& error) {
    size_t got = std::min(size, pending_.size());
    std::memcpy(into, pending_.data(), got);
    pending_.erase(0, got);
    while (got < size) {
      const ssize_t n = ::read(fd_, into + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = systemError("reading the input");
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }
  // One line without its newline; nullopt at the end of the input (`ended`
  // set), on an error or when longer than `limit`. Reads byte by byte so that nothing
  // after the line is taken from the descriptor.
  std::optional<std::string> readLine(size_t limit, bool& ended, std::string& error) {
    std::string line;
    uint8_t byte;
    while (line.size() <= limit) {
      if (read(&byte, 1, error) == 0) {
        ended = true;
        return std::nullopt;
      }
      if (byte == '\n') return line;
      line += static_cast<char>(byte);
    }
    return std::nullopt;
  }

 private:
  int fd_;
  std::string pending_;
};

// Memory for one frame of a stream, grown as its bytes arrive, so that a
// huge --size on a short stream never asks for memory the stream cannot fill.
struct Buffer {
  uint8_t* data = nullptr;
  size_t capacity = 0;
  ~Buffer() { std::free(data); }
  void growTo(size_t size) {
    if (size <= capacity) return;
    void* grown = std::realloc(data, size);
    if (grown == nullptr) throw std::bad_alloc();
    data = static_cast<uint8_t*>(grown);
    capacity = size;
  }
};

// Buffers that frames give back once encoded, for the next frames to reuse.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
 public:
  std::unique_ptr<Buffer> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<Buffer>();
    std::unique_ptr<Buffer> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  // A handle that gives the buffer back when the last holder lets go.
  std::shared_ptr<const void> lend(std::unique_ptr<Buffer> buffer) {
    std::shared_ptr<BufferPool> self = shared_from_this();
    return std::shared_ptr<const void>(buffer.release(), [self](const void* given) {
      std::unique_ptr<Buffer> back(const_cast<Buffer*>(static_cast<const Buffer*>(given)));
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->free_.push_back(std::move(back));
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Buffer>> free_;
};

// A pipe, terminal or device: frames read in order, each into a reused
// buffer, and nothing read beyond the frames asked for.
class StreamSource : public FrameSource {
 public:
  StreamSource(int fd, bool owned, ByteStream stream, const FrameLayout& layout, bool y4m)
      : fd_(fd),
        owned_(owned),
        stream_(std::move(stream)),
        frameSize_(layout.frameSize()),
        y4m_(y4m) {}
  ~StreamSource() override {
    if (owned_) close(fd_);
  }

  std::optional<RawFrame> next() override {
    if (ended_) return std::nullopt;
    size_t headerBytes = 0;
    if (y4m_) {
      bool atEnd = false;
      const std::optional<std::string> line = stream_.readLine(kY4mMaxLine, atEnd, error_);
      if (!line || !isY4mFrameHeader(line->data(), line->size())) {
        ended_ = true;
        if (error_.empty() && !atEnd) error_ = frameHeaderError(nextIndex_);
        return std::nullopt;  // a header cut short is part of the trailing bytes
      }
      headerBytes = line->size() + 1;
    }
    std::unique_ptr<Buffer> buffer = pool_->take();
    const size_t got = readFrame(*buffer);
    if (got < frameSize_) {
      ended_ = true;
      trailing_ = error_.empty() ? got + headerBytes : 0;
      return std::nullopt;
    }
    const uint8_t* data = buffer->data;
    return RawFrame{nextIndex_++, data, pool_->lend(std::move(buffer))};
  }

  size_t trailingBytes() const override { return trailing_; }
  const std::string& readError() const override { return error_; }

 private:
  static constexpr size_t kFirstRead = size_t{1} << 20;

  size_t readFrame(Buffer& buffer) {
    size_t got = 0;
    while (got < frameSize_) {
      buffer.growTo(std::min(frameSize_, std::max(kFirstRead, 2 * got)));
      const size_t want = std::min(frameSize_, buffer.capacity) - got;
      const size_t n = stream_.read(buffer.data + got, want, error_);
      got += n;
      if (n < want) break;
    }
    return got;
  }

  int fd_;
  bool owned_;
  ByteStream stream_;
  size_t frameSize_;
  bool y4m_;
  std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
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
  size_t trailingBytes() const override { return 0; }
  const std::string& readError() const override { return noError_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> frame_;
  bool given_ = false;
  std::string noError_;
};

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The layout from the command line and, for YUV4MPEG2, the stream header,
// which must agree where both say something.
std::optional<FrameLayout> resolveLayout(const InputRequest& request,
                                         const std::optional<FrameLayout>& header,
                                         const std::string& name, std::string& error) {
  if (!header) {
    if (request.width == 0) {
      error = name + ": raw frames need --size WxH (YUV4MPEG2 input carries its own)";
      return std::nullopt;
    }
    FrameLayout layout;
    layout.width = request.width;
    layout.height = request.height;
    layout.format = request.format.value_or(FrameFormat::kI420);
    layout.range = request.range.value_or(SampleRange::kFull);
    return layout;
  }
  FrameLayout layout = *header;
  if (request.width != 0 && (request.width != layout.width || request.height != layout.height)) {
    error = "--size " + sizeText(request.width, request.height) + ": " + name + " holds " +
            sizeText(layout.width, layout.height) + " YUV4MPEG2 frames";
    return std::nullopt;
  }
  if (request.format && *request.format != layout.format) {
    error = std::string("--format ") + frameFormatName(*request.format) + ": " + name + " holds " +
            frameFormatName(layout.format) + " YUV4MPEG2 frames";
    return std::nullopt;
  }
  if (request.range) layout.range = *request.range;
  return layout;
}

// The YUV4MPEG2 header at the start of `bytes`, when they start with one:
// its layout and length. Sets `error` for a bad or unterminated one.
std::optional<FrameLayout> mappedY4mHeader(const uint8_t* bytes, size_t size, size_t& length,
                                           std::string& error) {
  if (size < kY4mMagicSize || std::memcmp(bytes, kY4mMagic, kY4mMagicSize) != 0) {
    return std::nullopt;
  }
  const void* newline = std::memchr(bytes, '\n', std::min(size, kY4mMaxLine));
  if (newline == nullptr) {
    error = size < kY4mMaxLine ? kHeaderCutShort : kHeaderTooLong;
    return std::nullopt;
  }
  length = static_cast<size_t>(static_cast<const uint8_t*>(newline) - bytes) + 1;
  return parseY4mHeader(std::string(reinterpret_cast<const char*>(bytes), length - 1), error);
}

// Fills `opened` from a mapping of the file; false with `error` set on a
// bad input, or with it empty where the file is to be read as a stream.
bool openMapped(const InputRequest& request, int fd, size_t fileSize, OpenedInput& opened,
                std::string& error) {
  void* address = mmap(nullptr, fileSize, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return false;
  auto mapping = std::make_shared<const Mapping>(address, fileSize);
  const off_t at = lseek(fd, 0, SEEK_CUR);  // standard input may start part way in
  size_t start = at > 0 && static_cast<size_t>(at) <= fileSize ? static_cast<size_t>(at) : 0;
  size_t headerSize = 0;
  const std::optional<FrameLayout> header =
      mappedY4mHeader(mapping->data + start, fileSize - start, headerSize, error);
  if (!error.empty()) {
    error = opened.name + ": " + error;
    return false;
  }
  const std::optional<FrameLayout> layout = resolveLayout(request, header, opened.name, error);
  if (!layout) return false;
  opened.layout = *layout;
  opened.source = std::make_unique<MappedSource>(std::move(mapping), start + headerSize, *layout,
                                                 header.has_value());
  return true;
}

// As openMapped(), for a stream: the descriptor then belongs to the source.
bool openStream(const InputRequest& request, int fd, bool owned, OpenedInput& opened,
                std::string& error) {
  ByteStream stream(fd);
  std::string magic(kY4mMagicSize, '\0');
  magic.resize(stream.read(reinterpret_cast<uint8_t*>(magic.data()), magic.size(), error));
  std::optional<FrameLayout> header;
  if (magic == kY4mMagic) {
    bool ended = false;
    const std::optional<std::string> line = stream.readLine(kY4mMaxLine, ended, error);
    if (line) header = parseY4mHeader(magic + *line, error);
    if (!header) {
      if (error.empty()) error = ended ? kHeaderCutShort : kHeaderTooLong;
      error = opened.name + ": " + error;
      if (owned) close(fd);
      return false;
    }
  } else {
    stream.unread(magic);
  }
  const std::optional<FrameLayout> layout = resolveLayout(request, header, opened.name, error);
  if (!layout) {
    if (owned) close(fd);
    return false;
  }
  opened.layout = *layout;
  opened.source =
      std::make_unique<StreamSource>(fd, owned, std::move(stream), *layout, header.has_value());
  return true;
}

}  // namespace

bool FrameSource::skip(size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    if (!next()) return false;
  }
  return true;
}

std::optional<OpenedInput> openInput(const InputRequest& request, std::string& error) {
  OpenedInput opened;
  const bool standardInput = request.path == "-";
  opened.name = standardInput ? "standard input" : request.path;
  const int fd = standardInput ? STDIN_FILENO : open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = systemError(request.path);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? opened.name + ": is a directory" : systemError(opened.name);
    if (!standardInput) close(fd);
    return std::nullopt;
  }
  opened.identity = FileIdentity{info.st_dev, info.st_ino};
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const bool mapped = openMapped(request, fd, static_cast<size_t>(info.st_size), opened, error);
    if (mapped || !error.empty()) {
      if (!standardInput) close(fd);  // the mapping stays valid without it
      if (!mapped) return std::nullopt;
      return opened;
    }
  }
  if (!openStream(request, fd, !standardInput, opened, error)) return std::nullopt;
  return opened;
}

std::unique_ptr<FrameSource> singleFrameSource(std::vector<uint8_t> frame) {
  return std::make_unique<SingleFrameSource>(std::move(frame));
}

}  // namespace tamsel_encode
