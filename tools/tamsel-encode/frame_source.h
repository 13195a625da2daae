// Where raw frames come from: a file or stream read one frame per read call,
// or a built-in pattern.
#ifndef TAMSEL_TOOLS_FRAME_SOURCE_H_
#define TAMSEL_TOOLS_FRAME_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsel_encode {

// One frame in the file's layout; `owned` keeps it alive where it is not
// part of a mapping that outlives it.
struct RawFrame {
  size_t index;
  const uint8_t* data;
  std::shared_ptr<const std::vector<uint8_t>> owned;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next whole frame; nullopt at the end of the input or after a read error.
  virtual std::optional<RawFrame> next() = 0;
  // Frames in the whole input, where known before reading them (a regular file).
  virtual std::optional<size_t> knownFrameCount() const { return std::nullopt; }
  // Passes over the next `frames` frames; false when the input ends first.
  virtual bool skip(size_t frames);
  // Frame `index`, read on the calling thread, for sources whose count is
  // known; safe to call from several threads at once. Nullopt (with `error`
  // set) when it cannot be read.
  virtual std::optional<RawFrame> readFrameAt(size_t index, std::string& error);
  // Bytes at the end that make no whole frame: known from the start for a
  // regular file, otherwise once next() has given nullopt.
  virtual size_t trailingBytes() const = 0;
  // Once next() has given nullopt: why reading stopped early, or empty.
  virtual const std::string& readError() const = 0;
};

// Opens `path` ("-" for standard input) for frames of `frameSize` bytes.
// Null with `error` set when it cannot be opened.
std::unique_ptr<FrameSource> openFrameSource(const std::string& path, size_t frameSize,
                                             std::string& error);

// A source of exactly one frame held in memory.
std::unique_ptr<FrameSource> singleFrameSource(std::vector<uint8_t> frame);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FRAME_SOURCE_H_
