// libFuzzer target for tamsel-encode's YUV4MPEG2 header parser, built in
// from the tool's own source: any header line (as the tool reads one: the
// magic, then up to the first newline, at most kY4mMaxLine bytes) either
// gives a layout the library can take, the size within the tool's limits,
// or is refused with a message; and the frame-header test never reads
// past the line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame_builders.h"
#include "fuzz_input.h"
#include "tool_limits.h"
#include "y4m.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamsel_encode;
  using tamsel_fuzz::check;
  const auto* text = reinterpret_cast<const char*>(data);
  const size_t lineEnd = std::find(text, text + size, '\n') - text;
  const std::string line =
      std::string(kY4mMagic) + std::string(text, std::min(lineEnd, kY4mMaxLine - kY4mMagicSize));

  std::string error;
  const std::optional<FrameLayout> layout = parseY4mHeader(line, error);
  if (!layout) {
    check(!error.empty(), "a refused header has no message");
  } else {
    check(error.empty(), "an accepted header left a message");
    check(layout->width >= 1 && layout->width <= kMaxDimension && layout->height >= 1 &&
              layout->height <= kMaxDimension,
          "a size outside the limits");
    check(layout->format == FrameFormat::kI420 || layout->format == FrameFormat::kYuv422p ||
              layout->format == FrameFormat::kYuv440p || layout->format == FrameFormat::kYuv444p ||
              layout->format == FrameFormat::kGray,
          "a format YUV4MPEG2 does not name");
    check(layout->frameSize() >= static_cast<size_t>(layout->width) * layout->height,
          "a frame smaller than its luma");
    // The same size said plainly parses to the same size.
    const std::string plain = std::string(kY4mMagic) + "W" + std::to_string(layout->width) + " H" +
                              std::to_string(layout->height);
    std::string again;
    const std::optional<FrameLayout> reparsed = parseY4mHeader(plain, again);
    check(reparsed && reparsed->width == layout->width && reparsed->height == layout->height,
          tamsel_support::sizeName(layout->width, layout->height).c_str());
  }

  // The frame header test over exactly the line's bytes, in memory of its own.
  const std::vector<char> frameLine(text, text + lineEnd);
  isY4mFrameHeader(frameLine.data(), frameLine.size());
  return 0;
}
