// Joins the streams of strips into the stream of the whole frame.
//
// Each strip is a complete JPEG stream of its own. The frame's stream is the
// first strip's up to its end of entropy-coded data, with the frame's height
// in its SOF0 segment; then, for every further strip, the restart marker that
// ends the interval before it and its entropy-coded data; then EOI. Inside a
// strip the restart markers count from RST0, so in every strip but the first
// they are renumbered to continue the frame's count.
#ifndef TAMSEL_SRC_STRIP_JOIN_H_
#define TAMSEL_SRC_STRIP_JOIN_H_

#include <cstddef>
#include <cstdint>

namespace brennic {
namespace tamsel {
namespace detail {

// The bytes of one strip's stream that go into the frame's stream.
struct StripPiece {
  size_t dataStart = 0;   // first byte after the SOS segment
  size_t dataEnd = 0;     // the EOI marker
  size_t heightAt = 0;    // the SOF0 segment's image height field
  size_t joinedSize = 0;  // bytes this strip takes in the frame's stream
};

// The end-of-image marker's size, written once after the last strip.
constexpr size_t kEndOfImageSize = 2;

// Finds the pieces of a stream as libjpeg writes it (SOI, segments, SOS,
// entropy-coded data, EOI). False when it is not such a stream.
bool findPiece(const uint8_t* stream, size_t size, bool first, StripPiece& piece);

// Writes strip `strip`'s share of the frame's stream at `to`: for the first
// strip its header with `frameHeight` in SOF0 and its data; for the others
// the restart marker before `firstInterval` and the data with its restart
// markers counted on from there.
void writePiece(uint8_t* to, const uint8_t* stream, const StripPiece& piece, bool first,
                uint32_t firstInterval, uint16_t frameHeight);

// Writes the end-of-image marker at `to`.
void writeEndOfImage(uint8_t* to);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_STRIP_JOIN_H_
