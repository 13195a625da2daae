#include "frame_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame_builders.h"
#include "pnm.h"
#include "y4m.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels answer EINVAL
#endif

namespace tamsel_encode {
namespace {

using brennic::tamsel::SampleRange;

constexpr const char* kShrank = "the input file shrank while it was read";
constexpr const char* kHeaderCutShort = "YUV4MPEG2 header: the input ends inside it";
const std::string kHeaderTooLong =
    "YUV4MPEG2 header: no end of line within " + std::to_string(kY4mMaxLine) + " bytes";

// What holds the frames.
enum class Container { kRaw, kY4m, kPnm };

// "16x16 gray", for messages.
std::string imageName(const FrameLayout& layout) {
  return tamsel_support::sizeName(layout.width, layout.height) + " " +
         frameFormatName(layout.format);
}

const char* containerName(Container container) {
  return container == Container::kPnm ? "PGM/PPM" : "YUV4MPEG2";
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string frameHeaderError(size_t index) {
  return "frame " + std::to_string(index) + ": no YUV4MPEG2 FRAME header where one should start";
}

// How a line read from the input ended.
enum class LineEnd { kNewline, kInputEnded, kTooLong, kFailed };

// The bytes of an input as the frame reader takes them, from a mapping or
// from a descriptor: the same calls, the same limits.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Whether the input goes on with `prefix`; consumes nothing.
  virtual bool startsWith(const char* prefix, size_t size) = 0;
  // The next line, without its newline, into `line`: kNewline when its
  // newline comes within kY4mMaxLine bytes; otherwise `line` holds what was
  // consumed, up to the end of the input or kY4mMaxLine bytes. kFailed with
  // `error` set.
  virtual LineEnd readLine(std::string& line, std::string& error) = 0;
  // The next byte; -1 at the end of the input or on an error (`error` set).
  virtual int readByte(std::string& error) = 0;
  // The next `size` bytes as a frame's memory; `got` is fewer at the end of
  // the input or on an error (`error` set).
  virtual RawFrame readBytes(size_t size, size_t& got, std::string& error) = 0;
  // A reader of the same bytes from here on that leaves this one where it
  // is, when the input allows one (a mapping).
  virtual std::unique_ptr<ByteInput> copy() const { return nullptr; }
  // Bytes left, when known without reading them.
  virtual std::optional<size_t> remaining() const { return std::nullopt; }
  // As FrameSource::prepare() for a frame of `size` bytes.
  virtual bool prepare(const RawFrame& /*frame*/, size_t /*size*/, std::string& /*error*/) const {
    return true;
  }
};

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
class MappedBytes : public ByteInput {
 public:
  MappedBytes(std::shared_ptr<const Mapping> mapping, size_t position)
      : mapping_(std::move(mapping)), position_(position) {}

  bool startsWith(const char* prefix, size_t size) override {
    return rest() >= size && std::memcmp(at(), prefix, size) == 0;
  }

  LineEnd readLine(std::string& line, std::string& /*error*/) override {
    const size_t limit = std::min(rest(), kY4mMaxLine);
    const auto* newline = static_cast<const uint8_t*>(std::memchr(at(), '\n', limit));
    const size_t length = newline != nullptr ? static_cast<size_t>(newline - at()) : limit;
    line.assign(reinterpret_cast<const char*>(at()), length);
    position_ += length + (newline != nullptr ? 1 : 0);
    if (newline != nullptr) return LineEnd::kNewline;
    return limit < kY4mMaxLine ? LineEnd::kInputEnded : LineEnd::kTooLong;
  }

  int readByte(std::string& /*error*/) override { return rest() > 0 ? *mappedAt(position_++) : -1; }

  RawFrame readBytes(size_t size, size_t& got, std::string& /*error*/) override {
    got = std::min(size, rest());
    RawFrame frame{0, at(), mapping_};
    position_ += got;
    return frame;
  }

  std::unique_ptr<ByteInput> copy() const override {
    return std::make_unique<MappedBytes>(mapping_, position_);
  }
  std::optional<size_t> remaining() const override { return rest(); }

  bool prepare(const RawFrame& frame, size_t size, std::string& error) const override {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(frame.data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(frame.data) + size;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ) == 0) return true;
    if (errno == EFAULT) {
      error = kShrank;
      return false;
    }
    return true;  // an older kernel: the pages come in as the encoder reads them
  }

 private:
  size_t rest() const { return mapping_->size - position_; }
  const uint8_t* at() const { return mapping_->data + position_; }
  const uint8_t* mappedAt(size_t position) const { return mapping_->data + position; }

  std::shared_ptr<const Mapping> mapping_;
  size_t position_;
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

// A pipe, terminal or device: each frame read into a reused buffer, and
// nothing read beyond the bytes asked for.
class StreamBytes : public ByteInput {
 public:
  StreamBytes(int fd, bool owned) : fd_(fd), owned_(owned), stream_(fd) {}
  ~StreamBytes() override {
    if (owned_) close(fd_);
  }
  StreamBytes(const StreamBytes&) = delete;
  StreamBytes& operator=(const StreamBytes&) = delete;

  bool startsWith(const char* prefix, size_t size) override {
    std::string start(size, '\0');
    std::string error;
    start.resize(stream_.read(reinterpret_cast<uint8_t*>(start.data()), size, error));
    stream_.unread(start);
    return start == std::string(prefix, size);
  }

  // Byte by byte, so that nothing after the line is taken from the descriptor.
  LineEnd readLine(std::string& line, std::string& error) override {
    line.clear();
    uint8_t byte;
    while (line.size() < kY4mMaxLine) {
      if (stream_.read(&byte, 1, error) == 0) {
        return error.empty() ? LineEnd::kInputEnded : LineEnd::kFailed;
      }
      if (byte == '\n') return LineEnd::kNewline;
      line += static_cast<char>(byte);
    }
    return LineEnd::kTooLong;
  }

  int readByte(std::string& error) override {
    uint8_t byte;
    return stream_.read(&byte, 1, error) == 1 ? byte : -1;
  }

  RawFrame readBytes(size_t size, size_t& got, std::string& error) override {
    std::unique_ptr<Buffer> buffer = pool_->take();
    got = 0;
    while (got < size) {
      buffer->growTo(std::min(size, std::max(kFirstRead, 2 * got)));
      const size_t want = std::min(size, buffer->capacity) - got;
      const size_t n = stream_.read(buffer->data + got, want, error);
      got += n;
      if (n < want) break;
    }
    const uint8_t* data = buffer->data;
    return RawFrame{0, data, pool_->lend(std::move(buffer))};
  }

 private:
  static constexpr size_t kFirstRead = size_t{1} << 20;

  int fd_;
  bool owned_;
  ByteStream stream_;
  std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
};

// Raw frames back to back, YUV4MPEG2 frames each after its FRAME line, or
// PGM/PPM images each after its own header (the first read with the
// stream's): one reader for files and streams alike.
class FrameReader {
 public:
  FrameReader(std::unique_ptr<ByteInput> input, const FrameLayout& layout, Container container)
      : input_(std::move(input)),
        layout_(layout),
        frameSize_(layout.frameSize()),
        container_(container) {
    end_.frameHeaders = container != Container::kRaw;
  }

  std::optional<RawFrame> next() {
    if (ended_) return std::nullopt;
    size_t headerBytes = 0;
    if (container_ == Container::kPnm && end_.frames > 0) {
      FrameLayout next;
      std::string error;
      const PnmHeaderEnd headerEnd = readPnmHeader(
          [&] {
            const int byte = input_->readByte(end_.error);
            headerBytes += byte >= 0 ? 1 : 0;
            return byte;
          },
          next, error);
      if (!end_.error.empty()) return stop(0, end_.error);
      if (headerEnd == PnmHeaderEnd::kInputEnded) return stop(headerBytes, "");
      if (headerEnd == PnmHeaderEnd::kBad) {
        return stop(0, "frame " + std::to_string(end_.frames) + ": " + error);
      }
      if (next.format != layout_.format || next.width != layout_.width ||
          next.height != layout_.height) {
        return stop(0, "frame " + std::to_string(end_.frames) + ": a " + imageName(next) +
                           " image after " + imageName(layout_) +
                           " ones; give each size and kind its own run");
      }
    }
    if (container_ == Container::kY4m) {
      std::string line;
      const LineEnd lineEnd = input_->readLine(line, end_.error);
      const bool isHeader = isY4mFrameHeader(line.data(), line.size());
      switch (lineEnd) {
        case LineEnd::kNewline:
          if (!isHeader) return stop(0, frameHeaderError(end_.frames));
          break;
        case LineEnd::kInputEnded:  // nothing more, or a header cut short
          return stop(line.size(), "");
        case LineEnd::kTooLong:
          return stop(0,
                      isHeader ? frameHeaderTooLong(end_.frames) : frameHeaderError(end_.frames));
        case LineEnd::kFailed:
          return stop(0, end_.error);
      }
      headerBytes = line.size() + 1;
    }
    size_t got = 0;
    RawFrame frame = input_->readBytes(frameSize_, got, end_.error);
    if (got < frameSize_) return stop(end_.error.empty() ? headerBytes + got : 0, end_.error);
    end_.bytes += headerBytes + got;
    frame.index = end_.frames++;
    return frame;
  }

  const InputEnd& end() const { return end_; }
  const ByteInput& input() const { return *input_; }
  size_t frameSize() const { return frameSize_; }

 private:
  std::optional<RawFrame> stop(size_t trailingBytes, const std::string& error) {
    ended_ = true;
    end_.trailingBytes = trailingBytes;
    end_.bytes += trailingBytes;
    end_.error = error;
    return std::nullopt;
  }

  static std::string frameHeaderTooLong(size_t index) {
    return "frame " + std::to_string(index) + ": YUV4MPEG2 FRAME header: no end of line within " +
           std::to_string(kY4mMaxLine) + " bytes";
  }

  std::unique_ptr<ByteInput> input_;
  const FrameLayout layout_;
  const size_t frameSize_;
  const Container container_;
  InputEnd end_;
  bool ended_ = false;
};

class ReadFrames : public FrameSource {
 public:
  ReadFrames(std::unique_ptr<ByteInput> input, const FrameLayout& layout, Container container)
      : start_(input->copy()),
        layout_(layout),
        container_(container),
        reader_(std::move(input), layout, container) {}

  std::optional<RawFrame> next() override { return reader_.next(); }

  std::optional<InputEnd> survey() const override {
    if (!start_) return std::nullopt;
    if (!survey_) survey_ = walk();
    return survey_;
  }

  bool prepare(const RawFrame& frame, std::string& error) const override {
    return reader_.input().prepare(frame, reader_.frameSize(), error);
  }

  const InputEnd& end() const override { return reader_.end(); }

 private:
  // Raw frames are counted from the size; others by reading through their
  // headers, as next() would.
  InputEnd walk() const {
    InputEnd end;
    const size_t bytes = start_->remaining().value_or(0);
    if (!reader_.end().frameHeaders && reader_.frameSize() > 0) {
      end.bytes = bytes;
      end.frames = bytes / reader_.frameSize();
      end.trailingBytes = bytes % reader_.frameSize();
      return end;
    }
    FrameReader walker(start_->copy(), layout_, container_);
    while (walker.next()) {
    }
    return walker.end();
  }

  std::unique_ptr<ByteInput> start_;  // where the frames start, when it can be kept
  const FrameLayout layout_;
  const Container container_;
  FrameReader reader_;
  mutable std::optional<InputEnd> survey_;
};

class SingleFrameSource : public FrameSource {
 public:
  explicit SingleFrameSource(std::vector<uint8_t> frame)
      : frame_(std::make_shared<const std::vector<uint8_t>>(std::move(frame))) {
    end_.frames = 1;
    end_.bytes = frame_->size();
  }
  std::optional<RawFrame> next() override {
    if (given_) return std::nullopt;
    given_ = true;
    return RawFrame{0, frame_->data(), frame_};
  }
  std::optional<InputEnd> survey() const override { return end_; }
  const InputEnd& end() const override { return end_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> frame_;
  bool given_ = false;
  InputEnd end_;
};

// The layout from the command line and, for YUV4MPEG2 and PGM/PPM, the
// header, which must agree where both say something.
std::optional<FrameLayout> resolveLayout(const InputRequest& request,
                                         const std::optional<FrameLayout>& header,
                                         Container container, const std::string& name,
                                         std::string& error) {
  if (!header) {
    if (request.width == 0) {
      error = name + ": raw frames need --size WxH (YUV4MPEG2, PGM and PPM input carry their own)";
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
    error = "--size " + tamsel_support::sizeName(request.width, request.height) + ": " + name +
            " holds " + tamsel_support::sizeName(layout.width, layout.height) + " " +
            containerName(container) + " frames";
    return std::nullopt;
  }
  if (request.format && *request.format != layout.format) {
    error = std::string("--format ") + frameFormatName(*request.format) + ": " + name + " holds " +
            frameFormatName(layout.format) + " " + containerName(container) + " frames";
    return std::nullopt;
  }
  if (request.range) layout.range = *request.range;
  return layout;
}

// The first PGM/PPM header; nullopt with `error` set.
std::optional<FrameLayout> readFirstPnmHeader(ByteInput& input, std::string& error) {
  FrameLayout layout;
  std::string readError;
  const PnmHeaderEnd end = readPnmHeader([&] { return input.readByte(readError); }, layout, error);
  if (!readError.empty()) error = readError;
  if (end == PnmHeaderEnd::kInputEnded && readError.empty()) {
    error = "PGM/PPM header: the input ends inside it";
  }
  if (end != PnmHeaderEnd::kRead) return std::nullopt;
  return layout;
}

// Whether the input starts with a PGM/PPM header. Raw frames may start
// with the same bytes by chance, so one is only looked for when --size
// does not say the input is raw.
bool startsWithPnm(const InputRequest& request, ByteInput& input) {
  if (request.width != 0) return false;
  for (char kind = '1'; kind <= '7'; ++kind) {
    const char magic[kPnmMagicSize] = {'P', kind};
    if (input.startsWith(magic, kPnmMagicSize)) return true;
  }
  return false;
}

// Reads the YUV4MPEG2 or PGM/PPM header, when the input starts with one, and
// opens its frames; false with `error` set on a bad header or layout.
bool openFrames(const InputRequest& request, std::unique_ptr<ByteInput> input, OpenedInput& opened,
                std::string& error) {
  std::optional<FrameLayout> header;
  Container container = Container::kRaw;
  if (startsWithPnm(request, *input)) {
    container = Container::kPnm;
    header = readFirstPnmHeader(*input, error);
    if (!header) {
      error = opened.name + ": " + error;
      return false;
    }
  } else if (input->startsWith(kY4mMagic, kY4mMagicSize)) {
    container = Container::kY4m;
    std::string line;
    switch (input->readLine(line, error)) {
      case LineEnd::kNewline:
        header = parseY4mHeader(line, error);
        break;
      case LineEnd::kInputEnded:
        error = kHeaderCutShort;
        break;
      case LineEnd::kTooLong:
        error = kHeaderTooLong;
        break;
      case LineEnd::kFailed:
        break;
    }
    if (!header) {
      error = opened.name + ": " + error;
      return false;
    }
  }
  const std::optional<FrameLayout> layout =
      resolveLayout(request, header, container, opened.name, error);
  if (!layout) return false;
  opened.layout = *layout;
  opened.source = std::make_unique<ReadFrames>(std::move(input), *layout, container);
  return true;
}

// A regular file's mapping from where its descriptor stands (standard input
// may start part way in); null where it is to be read as a stream.
std::unique_ptr<ByteInput> mapFile(int fd, size_t fileSize) {
  void* address = mmap(nullptr, fileSize, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return nullptr;
  auto mapping = std::make_shared<const Mapping>(address, fileSize);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  const size_t start = at > 0 && static_cast<size_t>(at) <= fileSize ? static_cast<size_t>(at) : 0;
  return std::make_unique<MappedBytes>(std::move(mapping), start);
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
  std::unique_ptr<ByteInput> input;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    input = mapFile(fd, static_cast<size_t>(info.st_size));
  }
  if (input) {
    if (!standardInput) close(fd);  // the mapping stays valid without it
  } else {
    input = std::make_unique<StreamBytes>(fd, !standardInput);
  }
  if (!openFrames(request, std::move(input), opened, error)) return std::nullopt;
  return opened;
}

std::unique_ptr<FrameSource> singleFrameSource(std::vector<uint8_t> frame) {
  return std::make_unique<SingleFrameSource>(std::move(frame));
}

}  // namespace tamsel_encode
