// Netpbm's binary greymaps and pixmaps (PGM P5, PPM P6) of 8-bit samples,
// read as cjpeg reads them; several may follow each other, each after its
// own header (ffmpeg -f image2pipe -c:v pgm).
#ifndef TAMSEL_TOOLS_PNM_H_
#define TAMSEL_TOOLS_PNM_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "frame_format.h"

namespace tamsel_encode {

// Bytes that tell a Netpbm header: 'P' and the kind's digit.
constexpr size_t kPnmMagicSize = 2;
// Whether `start` (kPnmMagicSize bytes) begins a Netpbm header, one of the
// kinds read here or one refused with a reason.
bool isPnmMagic(const char* start);

// How reading a header ended.
enum class PnmHeaderEnd {
  kRead,        // a header of a kind read here
  kInputEnded,  // at the end of the input, before the header's first byte or inside it
  kBad,         // `error` says why
};

// Reads one header from `nextByte` (the input's next byte, or -1 at its
// end) as cjpeg does: the magic, then width, height and maxval as decimal
// numbers separated by whitespace and '#' comments, each ending at the
// one byte after it. Whitespace before the magic is skipped (at the end
// of the input it counts as left over). `layout` gets gray (P5) or rgb (P6)
// frames of full range; maxval must be 255.
PnmHeaderEnd readPnmHeader(const std::function<int()>& nextByte, FrameLayout& layout,
                           std::string& error);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_PNM_H_
