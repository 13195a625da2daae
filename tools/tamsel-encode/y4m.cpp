/*
 * Turns a stream's header line into a frame layout and recognises the line that starts each frame.
 * The header is split at whitespace, and the first letter of each word selects how the rest is
 * read. Words may come in any order, and a repeated one overrides the earlier. One table of chroma
 * tags serves both the lookup and the error text that lists the choices.
 */
#include "y4m.h"

#include <cstring>
#include <iterator>
#include <sstream>
#include <vector>

#include "tool_limits.h"

namespace tamsel_encode {
namespace {

std::optional<int> parseDimension(const std::string& text) {
  // Five digits are enough for the largest side and keep the sum within an int; 00064 is read as
  // 64, while 000064 is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxDimension) return std::nullopt;
  return value;
}

// A row added to the table below is both accepted and named in the error message.
struct ChromaTag {
  const char* tag;  // after C in the header
  FrameFormat format;
};
// Every 4:2:0 siting keeps the same planes; only where the chroma samples sit
// differs, and JPEG decoders assume their own siting anyway.
constexpr ChromaTag kChromaTags[] = {
    {"420jpeg", FrameFormat::kI420},  {"420mpeg2", FrameFormat::kI420},
    {"420paldv", FrameFormat::kI420}, {"420", FrameFormat::kI420},
    {"422", FrameFormat::kYuv422p},   {"440", FrameFormat::kYuv440p},
    {"444", FrameFormat::kYuv444p},   {"mono", FrameFormat::kGray}};

std::optional<FrameFormat> parseChroma(const std::string& tag) {
  for (const ChromaTag& known : kChromaTags) {
    // The whole tag has to match, so 420p10 is not taken for 420.
    if (tag == known.tag) return known.format;
  }
  return std::nullopt;
}

// "420jpeg, 420mpeg2, ... or mono; ask ffmpeg -pix_fmt yuv420p, ... or gray".
std::string chromaChoices() {
  std::string tags;
  std::vector<FrameFormat> formats;
  for (const ChromaTag& known : kChromaTags) {
    // The last row is found by its address, so the loop variable must stay a reference; a copy
    // would never compare equal.
    if (!tags.empty()) tags += &known == std::end(kChromaTags) - 1 ? " or " : ", ";
    tags += known.tag;
    formats.push_back(known.format);
  }
  return tags + "; ask " + ffmpegPixelFormats(formats);
}

}  // namespace

std::optional<FrameLayout> parseY4mHeader(const std::string& line, std::string& error) {
  FrameLayout layout;
  layout.range = brennic::tamsel::SampleRange::kLimited;
  // The line must hold at least the magic's length, or substr throws; the magic itself is not
  // compared here.
  std::istringstream words(line.substr(kY4mMagicSize));
  std::string word;
  bool width = false, height = false;
  while (words >> word) {
    // Extraction never yields an empty word, so there is always a first letter; a lone W leaves an
    // empty value, which parseDimension refuses.
    const std::string value = word.substr(1);
    switch (word[0]) {
      case 'W':
      case 'H': {
        const std::optional<int> size = parseDimension(value);
        if (!size) {
          error =
              "YUV4MPEG2 header: size '" + word + "' is not 1 to " + std::to_string(kMaxDimension);
          return std::nullopt;
        }
        (word[0] == 'W' ? layout.width : layout.height) = *size;
        (word[0] == 'W' ? width : height) = true;
        break;
      }
      case 'C':
        if (const std::optional<FrameFormat> format = parseChroma(value)) {
          layout.format = *format;
          break;
        }
        error =
            "YUV4MPEG2 header: chroma 'C" + value + "' is not supported (" + chromaChoices() + ")";
        return std::nullopt;
      case 'X':
        // Other X words, and other values of COLORRANGE, leave the range as it was.
        if (value == "COLORRANGE=FULL") layout.range = brennic::tamsel::SampleRange::kFull;
        if (value == "COLORRANGE=LIMITED") layout.range = brennic::tamsel::SampleRange::kLimited;
        break;
      default:  // interlacing, frame rate, aspect ratio: nothing a still picture keeps
        break;
    }
  }
  // W and H are tracked by flags, so a missing one is noticed whatever sizes the layout started
  // with.
  if (!width || !height) {
    error = "YUV4MPEG2 header: no frame size (W and H)";
    return std::nullopt;
  }
  return layout;
}

bool isY4mFrameHeader(const char* line, size_t length) {
  // The length is tested first, so that a short line is not read past its end. FRAME alone or
  // followed by a space and parameters passes, FRAMES does not.
  return length >= 5 && std::memcmp(line, "FRAME", 5) == 0 && (length == 5 || line[5] == ' ');
}

}  // namespace tamsel_encode
