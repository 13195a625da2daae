// Writing JPEG files so that a failure never leaves a partial one behind
// and never touches a file it should not.
#ifndef TAMSEL_TOOLS_OUTPUT_H_
#define TAMSEL_TOOLS_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "frame_source.h"

namespace tamsel_encode {

// The input file, which no output may replace; set once before writing.
void protectInput(const FileIdentity& input);
// Whether `path` names the protected input (through any link).
bool isProtectedInput(const std::string& path);

enum class WriteOutcome { kWritten, kFailed, kIsInput };

// Writes `size` bytes to `path`:
//  - "-": standard output;
//  - an existing file that is not a regular one (a device, a FIFO), or any
//    name under /dev or /proc (such as /dev/stdout): opened and written directly;
//  - otherwise through a temporary file in the same directory (the target's,
//    for a symbolic link), renamed into place once complete; a replaced file
//    keeps its permission bits (and owner, where allowed).
// kFailed or kIsInput with `error` set, leaving no file behind.
WriteOutcome writeOutput(const std::string& path, const void* data, size_t size,
                         std::string& error);

// Writes all of `size` bytes to `fd`, retrying short writes; false with errno set.
bool writeAll(int fd, const void* data, size_t size);

// An output pattern such as "out-%04d.jpg": one %d conversion (with an
// optional zero flag and width); "%%" stands for "%". Frame 0 gets the
// number `firstNumber`, and each next frame the next number.
class NumberedPath {
 public:
  static std::optional<NumberedPath> parse(const std::string& pattern, size_t firstNumber);
  std::string forFrame(size_t index) const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;
  bool zeroPadded_ = false;
  size_t firstNumber_ = 0;
};

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_OUTPUT_H_
