#include "strip_join.h"

#include <cstring>

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSof0 = 0xC0, kRst0 = 0xD0;
constexpr unsigned kRestartNumbers = 8;
// From a SOF0 marker to its height field: marker, length, sample precision.
constexpr size_t kSofHeightOffset = 5;
constexpr size_t kMarkerSize = 2;

size_t segmentLength(const uint8_t* at) { return size_t{at[0]} << 8 | at[1]; }

bool isRestartMarker(uint8_t code) { return (code & ~7u) == kRst0; }

// Copies entropy-coded data and adds `shift` to the number of every restart
// marker in it. In such data 0xFF is always followed by a stuffed zero or by
// a restart marker's code.
void copyRenumbered(uint8_t* to, const uint8_t* from, size_t size, unsigned shift) {
  std::memcpy(to, from, size);
  if (shift % kRestartNumbers == 0) return;
  uint8_t* at = to;
  uint8_t* const end = to + size;
  while (at + 1 < end) {
    auto* found = static_cast<uint8_t*>(std::memchr(at, kMarkerPrefix, end - at - 1));
    if (found == nullptr) return;
    if (isRestartMarker(found[1])) {
      found[1] = static_cast<uint8_t>(kRst0 + (found[1] - kRst0 + shift) % kRestartNumbers);
    }
    at = found + 2;
  }
}

}  // namespace

bool findPiece(const uint8_t* stream, size_t size, bool first, StripPiece& piece) {
  if (size < 2 * kMarkerSize || stream[0] != kMarkerPrefix || stream[1] != kSoi ||
      stream[size - 2] != kMarkerPrefix || stream[size - 1] != kEoi) {
    return false;
  }
  piece.dataEnd = size - kMarkerSize;
  piece.heightAt = 0;
  size_t at = kMarkerSize;
  while (at + 2 * kMarkerSize <= piece.dataEnd && stream[at] == kMarkerPrefix) {
    const uint8_t code = stream[at + 1];
    const size_t end = at + kMarkerSize + segmentLength(stream + at + kMarkerSize);
    if (end > piece.dataEnd) return false;
    if (code == kSof0) piece.heightAt = at + kSofHeightOffset;
    if (code == kSos) {
      piece.dataStart = end;
      const size_t data = piece.dataEnd - piece.dataStart;
      piece.joinedSize = first ? piece.dataEnd : kMarkerSize + data;
      return piece.heightAt != 0;
    }
    at = end;
  }
  return false;
}

void writePiece(uint8_t* to, const uint8_t* stream, const StripPiece& piece, bool first,
                uint32_t firstInterval, uint16_t frameHeight) {
  if (first) {
    std::memcpy(to, stream, piece.dataEnd);
    to[piece.heightAt] = static_cast<uint8_t>(frameHeight >> 8);
    to[piece.heightAt + 1] = static_cast<uint8_t>(frameHeight);
    return;
  }
  // Interval n follows RST((n - 1) mod 8); inside the strip its own count starts at 0.
  to[0] = kMarkerPrefix;
  to[1] = static_cast<uint8_t>(kRst0 + (firstInterval - 1) % kRestartNumbers);
  copyRenumbered(to + kMarkerSize, stream + piece.dataStart, piece.dataEnd - piece.dataStart,
                 firstInterval);
}

void writeEndOfImage(uint8_t* to) {
  to[0] = kMarkerPrefix;
  to[1] = kEoi;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
