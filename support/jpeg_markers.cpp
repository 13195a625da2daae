/*
 * Walks a JPEG stream into a list of marker segments, which the other functions turn into names or
 * a decoded frame header. The walk alternates between length-prefixed segments and scan data, and
 * a parse failure discards the segments found so far, so callers never get a partial list.
 */
#include "jpeg_markers.h"

#include <cstdio>

namespace tamsel_support {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSof0 = 0xC0;

std::string markerName(uint8_t marker) {
  if (marker >= 0xE0 && marker <= 0xEF) return "APP" + std::to_string(marker - 0xE0);
  switch (marker) {
    case kSoi:
      return "SOI";
    case kEoi:
      return "EOI";
    case kSos:
      return "SOS";
    case kSof0:
      return "SOF0";
    case 0xC4:
      return "DHT";
    case 0xDB:
      return "DQT";
    case 0xDD:
      return "DRI";
    case 0xFE:
      return "COM";
    default: {
      char name[8];
      std::snprintf(name, sizeof name, "%02X", marker);
      return name;
    }
  }
}

}  // namespace

std::vector<Segment> walkMarkers(const uint8_t* data, size_t size) {
  std::vector<Segment> segments;
  if (size < 4 || data[0] != 0xFF || data[1] != kSoi) return {};
  segments.push_back({kSoi, 0, 0, {}});
  size_t at = 2;
  bool inScan = false;
  while (at + 1 < size) {
    if (inScan) {
      // Entropy-coded data: 0xFF 0x00 is a stuffed byte, 0xFF 0xD0..D7 a restart marker.
      if (data[at] != 0xFF || data[at + 1] == 0x00 ||
          (data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7)) {
        // One byte is enough even for a pair: its second byte is not 0xFF, so the next round skips
        // it as data.
        ++at;
        continue;
      }
      inScan = false;
    }
    if (data[at] != 0xFF) return {};
    const uint8_t marker = data[at + 1];
    if (marker == kEoi) {
      segments.push_back({kEoi, at, 0, {}});
      return at + 2 == size ? segments : std::vector<Segment>{};
    }
    if (at + 3 >= size) return {};
    // The length counts its own two bytes but not the marker: length 4 at offset 2 gives payload
    // bytes 6 and 7, and the next marker is expected at 8.
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size) return {};
    segments.push_back(
        {marker, at, length, std::vector<uint8_t>(data + at + 4, data + at + 2 + length)});
    at += 2 + length;
    inScan = marker == kSos;
  }
  // Reached when the data ends before an EOI, for example inside a scan.
  return {};
}

std::string markerNames(const std::vector<Segment>& segments) {
  std::string names;
  for (const Segment& segment : segments) {
    if (!names.empty()) names += ' ';
    names += markerName(segment.marker);
  }
  return names;
}

FrameHeader baselineFrameHeader(const std::vector<Segment>& segments) {
  FrameHeader header;
  for (const Segment& segment : segments) {
    if (segment.marker != kSof0 || segment.payload.size() < 6) continue;
    const std::vector<uint8_t>& p = segment.payload;
    header.precision = p[0];
    header.height = p[1] << 8 | p[2];
    header.width = p[3] << 8 | p[4];
    // The count byte may promise more components than the payload holds, so both limit the loop. A
    // sampling byte of 0x21 gives h 2 and v 1.
    for (size_t c = 0; c < p[5] && 6 + 3 * c + 2 < p.size(); ++c) {
      header.components.push_back({p[6 + 3 * c], p[7 + 3 * c] >> 4, p[7 + 3 * c] & 15});
    }
  }
  return header;
}

}  // namespace tamsel_support
