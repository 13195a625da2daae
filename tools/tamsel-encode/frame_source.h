// Where raw frames come from: a regular file (mapped, read in place), a
// stream (read into reused buffers), or a built-in pattern; raw frames of a
// given layout or a YUV4MPEG2 stream that carries its own.
#ifndef TAMSEL_TOOLS_FRAME_SOURCE_H_
#define TAMSEL_TOOLS_FRAME_SOURCE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_format.h"

namespace tamsel_encode {

// One frame in the input's layout; `keep` holds the memory it lies in.
struct RawFrame {
  size_t index = 0;
  const uint8_t* data = nullptr;
  std::shared_ptr<const void> keep;
};

// Where reading an input ended, or ends: after its last whole frame, what is left.
struct InputEnd {
  size_t frames = 0;          // whole frames
  size_t bytes = 0;           // of the frames and their headers, the trailing bytes included
  size_t trailingBytes = 0;   // at the end, making no whole frame
  std::string error;          // why reading stopped early, or empty
  bool frameHeaders = false;  // YUV4MPEG2: each frame comes after a header line
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next whole frame, read on the calling thread; nullopt at the end of
  // the input or after a read error (end()).
  virtual std::optional<RawFrame> next() = 0;
  // How the whole input ends, where that is known without consuming it (a
  // regular file, walked through once); on the reading thread.
  virtual std::optional<InputEnd> survey() const { return std::nullopt; }
  // Passes over the next `frames` frames; false when the input ends first.
  bool skip(size_t frames);
  // Brings the frame's bytes into memory before it is encoded; safe on
  // several threads at once. False with `error` set when they are gone (the
  // file shrank).
  virtual bool prepare(const RawFrame& /*frame*/, std::string& /*error*/) const { return true; }
  // Once next() has given nullopt: where reading ended.
  virtual const InputEnd& end() const = 0;
};

// What the command line says about the input; unset fields come from a
// YUV4MPEG2 header, or from the defaults for raw input.
struct InputRequest {
  std::string path;  // "-" for standard input
  int width = 0;     // 0: not given
  int height = 0;
  std::optional<FrameFormat> format;
  std::optional<brennic::tamsel::SampleRange> range;
};

struct FileIdentity {
  dev_t device;
  ino_t inode;
};

struct OpenedInput {
  std::unique_ptr<FrameSource> source;
  FrameLayout layout;
  std::string name;                      // for messages
  std::optional<FileIdentity> identity;  // the input file itself, when it is one
};

// Opens the input and works out its frame layout. Nullopt with `error` set
// when it cannot be opened, its header is bad, or the layout is unknown or
// contradicts the header.
std::optional<OpenedInput> openInput(const InputRequest& request, std::string& error);

// A source of exactly one frame held in memory.
std::unique_ptr<FrameSource> singleFrameSource(std::vector<uint8_t> frame);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FRAME_SOURCE_H_
