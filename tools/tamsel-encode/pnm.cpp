/*
 * Reads one header byte by byte through a callback and turns it into a frame layout. The magic
 * comes first, then three numbers through the same reader; their values are checked only once all
 * three are in. Nothing past the byte that ends maxval is taken, so the callback then stands at
 * the first sample. The layout is written only on success, and an early end of input is kept apart
 * from a bad header.
 */
#include "pnm.h"

#include "tool_limits.h"

namespace tamsel_encode {
namespace {

constexpr int kMaxval = 255;
constexpr const char* kAsk = "; ask ffmpeg -pix_fmt gray -c:v pgm or -pix_fmt rgb24 -c:v ppm";

bool isSpace(int byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
         byte == '\f';
}

// The next byte, a comment counting as the line end that closes it.
int nextOutsideComments(const std::function<int()>& nextByte) {
  int byte = nextByte();
  if (byte == '#') {
    do {
      byte = nextByte();
    } while (byte != '\n' && byte != '\r' && byte != -1);
  }
  return byte;
}

// A decimal number after whitespace and comments; the byte that ends it is
// consumed. -1 at the end of the input, -2 where it does not start with a digit.
long long readNumber(const std::function<int()>& nextByte) {
  int byte;
  do {
    byte = nextOutsideComments(nextByte);
  } while (isSpace(byte));
  if (byte == -1) return -1;
  if (byte < '0' || byte > '9') return -2;
  long long value = 0;
  // The end of the input also ends a number: the digits so far are returned, and only a further
  // read reports -1.
  for (; byte >= '0' && byte <= '9'; byte = nextOutsideComments(nextByte)) {
    // Further digits are still consumed but no longer added, so the value stays below 1000000000
    // and cannot overflow: 1234567890 becomes 123456789, still far above each limit checked later.
    if (value < 100000000) value = value * 10 + (byte - '0');  // shown as given up to here
  }
  return value;
}

}  // namespace

bool isPnmMagic(const char* start) { return start[0] == 'P' && start[1] >= '1' && start[1] <= '7'; }

PnmHeaderEnd readPnmHeader(const std::function<int()>& nextByte, FrameLayout& layout,
                           std::string& error) {
  int byte;
  do {
    byte = nextByte();
  } while (isSpace(byte));
  if (byte == -1) return PnmHeaderEnd::kInputEnded;
  const int kind = nextByte();
  // The test for -1 has to precede the cast to char, which would turn the end marker into an
  // ordinary byte.
  if (byte != 'P' || kind == -1 || !isPnmMagic(std::string{'P', static_cast<char>(kind)}.c_str())) {
    if (kind == -1) return PnmHeaderEnd::kInputEnded;
    error = "PGM/PPM header: no P5 or P6 where an image should start";
    return PnmHeaderEnd::kBad;
  }
  if (kind != '5' && kind != '6') {
    error = std::string("PGM/PPM header: P") + static_cast<char>(kind) +
            " images are not read, only binary 8-bit P5 and P6" + kAsk;
    return PnmHeaderEnd::kBad;
  }
  const char* const fields[] = {"width", "height", "maxval"};
  long long values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = readNumber(nextByte);
    if (values[i] == -1) return PnmHeaderEnd::kInputEnded;
    if (values[i] == -2) {
      error = std::string("PGM/PPM header: no number where the ") + fields[i] + " should be";
      return PnmHeaderEnd::kBad;
    }
  }
  // These bounds also make the casts to int below lossless.
  for (int i = 0; i < 2; ++i) {
    if (values[i] < 1 || values[i] > kMaxDimension) {
      error = std::string("PGM/PPM header: ") + fields[i] + " " + std::to_string(values[i]) +
              " is not 1 to " + std::to_string(kMaxDimension);
      return PnmHeaderEnd::kBad;
    }
  }
  if (values[2] != kMaxval) {
    error = "PGM/PPM header: maxval " + std::to_string(values[2]) + " is not 255 (8-bit samples)" +
            kAsk;
    return PnmHeaderEnd::kBad;
  }
  layout.format = kind == '5' ? FrameFormat::kGray : FrameFormat::kRgb;
  layout.width = static_cast<int>(values[0]);
  layout.height = static_cast<int>(values[1]);
  layout.range = brennic::tamsel::SampleRange::kFull;
  return PnmHeaderEnd::kRead;
}

}  // namespace tamsel_encode
