// Writing JPEG files so that a failure never leaves a partial one behind.
#ifndef TAMSEL_TOOLS_OUTPUT_H_
#define TAMSEL_TOOLS_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsel_encode {

// Writes `size` bytes to `path` through a temporary file beside it, renamed
// into place once complete; "-" writes standard output. False with `error`
// set on failure, leaving no file behind.
bool writeOutput(const std::string& path, const void* data, size_t size, std::string& error);

// An output pattern such as "out-%04d.jpg": one %d conversion (with an
// optional zero flag and width); "%%" stands for "%".
class NumberedPath {
 public:
  static std::optional<NumberedPath> parse(const std::string& pattern);
  std::string forFrame(size_t index) const;

 private:
  std::string before_;
  std::string after_;
  int width_ = 0;
  bool zeroPadded_ = false;
};

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_OUTPUT_H_
