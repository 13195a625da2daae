/*
 * Takes JPEG streams apart and builds the ones to compare them with. On the reading side,
 * walkMarkers() cuts a stream into segments that markerNames() and baselineFrameHeader() work
 * from, while libjpeg and stb_image decode the pixels. On the writing side, classicImage() turns a
 * packed frame into separate planes, and referenceStream() pads these to whole MCUs and feeds them
 * to libjpeg as raw data. The decoding helpers share one error scheme, in which a libjpeg error
 * jumps back to a setjmp and ends as an empty result.
 */
#include "jpeg_tools.h"

#include "frames.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace tamsel_test {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kSof0 = 0xC0;

// Markers without a name here come out as two hex digits, so 0xE2 gives "APP2" but 0xC2 gives
// "C2".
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

// The manager must stay the first member: libjpeg only knows a pointer to it, and
// decodeErrorExit() casts that pointer back to the whole struct to find the jump buffer.
struct DecodeErrors {
  jpeg_error_mgr manager;
  std::jmp_buf recovery;
};

// libjpeg requires that error_exit does not return, so control leaves through the jump buffer. The
// setjmp that filled it must still be in a running function.
void decodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

void silentMessage(j_common_ptr) {}

// Holds only trivially destructible locals, so the jump back is sound; the
// picture it fills belongs to the caller.
bool decodeInto(const uint8_t* data, size_t size, int colorSpace, Picture* picture) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = decodeErrorExit;
  errors.manager.output_message = silentMessage;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header(), which fills in a default output colour space, and before
  // jpeg_start_decompress(), which fixes the conversion.
  cinfo.out_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
  jpeg_start_decompress(&cinfo);
  picture->width = static_cast<int>(cinfo.output_width);
  picture->height = static_cast<int>(cinfo.output_height);
  picture->components = cinfo.output_components;
  const size_t stride = static_cast<size_t>(picture->width) * picture->components;
  picture->samples.resize(stride * picture->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = picture->samples.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// A plane copied into a block of `paddedWidth` x `paddedHeight`, its last
// column and last row repeated up to the block's edges.
std::vector<uint8_t> padPlane(const uint8_t* plane, int width, int height, int paddedWidth,
                              int paddedHeight) {
  // With width 5 and paddedWidth 8, each row gets its 5 samples and then 3 copies of the fifth.
  // Rows from height on copy row height - 1. The padded size must not be below the plane's, and
  // the plane must not be empty.
  std::vector<uint8_t> padded(static_cast<size_t>(paddedWidth) * paddedHeight);
  for (int y = 0; y < paddedHeight; ++y) {
    const uint8_t* source = plane + static_cast<size_t>(std::min(y, height - 1)) * width;
    uint8_t* row = padded.data() + static_cast<size_t>(y) * paddedWidth;
    std::memcpy(row, source, width);
    std::memset(row + width, source[width - 1], paddedWidth - width);
  }
  return padded;
}

// The chroma that covers a frame of odd size: the caller's samples, its last
// column and row repeated, neutral 128 where it holds none.
std::vector<uint8_t> coveringChroma(const uint8_t* plane, int width, int height) {
  // A 5 x 3 frame needs 3 x 2 chroma samples but holds 2 x 1, so the columns read are 0, 1, 1 and
  // both rows read row 0. A frame one pixel wide or high holds none and keeps the 128 fill.
  const int coveredWidth = (width + 1) / 2, coveredHeight = (height + 1) / 2;
  const int heldWidth = width / 2, heldHeight = height / 2;
  std::vector<uint8_t> covered(static_cast<size_t>(coveredWidth) * coveredHeight, 128);
  if (heldWidth == 0 || heldHeight == 0) return covered;
  for (int y = 0; y < coveredHeight; ++y) {
    for (int x = 0; x < coveredWidth; ++x) {
      covered[static_cast<size_t>(y) * coveredWidth + x] =
          plane[static_cast<size_t>(std::min(y, heldHeight - 1)) * heldWidth +
                std::min(x, heldWidth - 1)];
    }
  }
  return covered;
}

// For positive values: roundUp(190, 16) is 205 / 16 * 16 = 192, and a multiple of step stays as it
// is.
int roundUp(int value, int step) { return (value + step - 1) / step * step; }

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
        ++at;
        continue;
      }
      inScan = false;
    }
    if (data[at] != 0xFF) return {};
    const uint8_t marker = data[at + 1];
    if (marker == kEoi) {
      segments.push_back({kEoi, at, 0, {}});
      // EOI must be the last two bytes; anything after it makes the whole walk return empty.
      return at + 2 == size ? segments : std::vector<Segment>{};
    }
    if (at + 3 >= size) return {};
    // Big-endian, and it counts its own two bytes but not the marker's. A length of 16 therefore
    // means 14 payload bytes from at + 4 and a step of 18 to the next marker. Below 2 it could not
    // even cover itself.
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > size) return {};
    segments.push_back(
        {marker, at, length, std::vector<uint8_t>(data + at + 4, data + at + 2 + length)});
    at += 2 + length;
    // Only the SOS header has a length; the coded data behind it has none and must be searched for
    // the next real marker. Scanning resumes after each SOS, so streams with several scans are
    // walked too.
    inScan = marker == kSos;
  }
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

// The payload is one byte of precision, two each of height and width, a component count, then
// three bytes per component. The second of those packs both sampling factors, so 0x22 gives h 2
// and v 2. The loop also stops at the payload's end, in case the count promises more than is
// there.
FrameHeader baselineFrameHeader(const std::vector<Segment>& segments) {
  FrameHeader header;
  for (const Segment& segment : segments) {
    if (segment.marker != kSof0 || segment.payload.size() < 6) continue;
    const std::vector<uint8_t>& p = segment.payload;
    header.precision = p[0];
    header.height = p[1] << 8 | p[2];
    header.width = p[3] << 8 | p[4];
    for (size_t c = 0; c < p[5] && 6 + 3 * c + 2 < p.size(); ++c) {
      header.components.push_back({p[6 + 3 * c], p[7 + 3 * c] >> 4, p[7 + 3 * c] & 15});
    }
  }
  return header;
}

Picture decodeWithLibjpeg(const uint8_t* data, size_t size, int colorSpace) {
  Picture picture;
  // A decode that fails midway may already have set the size and some samples, so the partly
  // filled picture is dropped for an empty one.
  if (!decodeInto(data, size, colorSpace, &picture)) return {};
  return picture;
}

std::vector<uint8_t> readIccProfile(const uint8_t* data, size_t size) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = decodeErrorExit;
  errors.manager.output_message = silentMessage;
  JOCTET* profile = nullptr;
  unsigned profileSize = 0;
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // libjpeg discards APP2 segments unless told beforehand, so this has to precede
  // jpeg_read_header(). The limit 0xFFFF keeps even the longest segment whole.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_read_icc_profile(&cinfo, &profile, &profileSize);
  jpeg_destroy_decompress(&cinfo);
  std::vector<uint8_t> bytes(profile, profile + profileSize);
  // The profile was allocated with malloc, outside the decompress object's own memory, so it
  // outlives jpeg_destroy_decompress() and is released here. Without a profile the pointer is null
  // and the size 0, which gives an empty vector.
  std::free(profile);
  return bytes;
}

Picture decodeWithStb(const uint8_t* data, size_t size) {
  int width = 0, height = 0, components = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &components, 0);
  if (pixels == nullptr) return {};
  Picture picture{
      width, height, components,
      std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(width) * height * components)};
  stbi_image_free(pixels);
  return picture;
}

std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     const ReferenceSettings& settings) {
  const bool grey = image.planes.size() == 1;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // Starting from null makes jpeg_mem_dest() allocate and grow the buffer itself. It is complete
  // only after jpeg_finish_compress(), and has to be freed here once copied.
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  jpeg_mem_dest(&cinfo, &output, &outputSize);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, settings.quality, TRUE);
  jpeg_set_colorspace(&cinfo, cinfo.in_color_space);
  cinfo.raw_data_in = TRUE;
  cinfo.dct_method = settings.accurateDct ? JDCT_ISLOW : JDCT_IFAST;
  cinfo.optimize_coding = settings.optimizeHuffman ? TRUE : FALSE;
  cinfo.restart_in_rows = settings.restartRows;
  if (!grey) {
    // Set after jpeg_set_colorspace(), which writes the component table and would overwrite these
    // factors.
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers can only be written between jpeg_start_compress() and the first rows of data.
  // The order here is the order in the stream: Exif, chunked profile, raw APP2.
  if (!settings.exif.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, settings.exif.data(), settings.exif.size());
  }
  if (!settings.iccProfile.empty()) {
    jpeg_write_icc_profile(&cinfo, settings.iccProfile.data(), settings.iccProfile.size());
  }
  if (!settings.rawApp2.empty()) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, settings.rawApp2.data(), settings.rawApp2.size());
  }

  // Whole MCUs of every plane, their edges repeated, handed over one MCU row at a time.
  const int mcuSide = grey ? 8 : 16;
  // jpeg_write_raw_data() takes exactly one MCU row per call: 8 lines for grey, 16 luma lines with
  // 8 of each chroma plane for colour.
  const int batch = mcuSide;
  std::vector<std::vector<uint8_t>> padded;
  std::vector<std::vector<JSAMPROW>> rows(image.planes.size());
  for (size_t c = 0; c < image.planes.size(); ++c) {
    const int scale = c == 0 ? 1 : 2;
    const ReferencePlane& plane = image.planes[c];
    // The frame is rounded up first and halved afterwards, so that chroma always matches luma. A
    // 190 x 91 colour frame becomes 192 x 96 luma and 96 x 48 chroma.
    const int paddedWidth = roundUp(image.width, mcuSide) / scale;
    const int paddedHeight = roundUp(image.height, mcuSide) / scale;
    padded.push_back(
        padPlane(plane.samples.data(), plane.width, plane.height, paddedWidth, paddedHeight));
    for (int line = 0; line < paddedHeight; ++line) {
      // These pointers stay valid while padded grows, because moving a vector keeps its buffer
      // where it is.
      rows[c].push_back(padded[c].data() + static_cast<size_t>(line) * paddedWidth);
    }
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    const int first = static_cast<int>(cinfo.next_scanline);
    JSAMPARRAY planes[3] = {rows[0].data() + first, nullptr, nullptr};
    for (size_t c = 1; c < rows.size(); ++c) planes[c] = rows[c].data() + first / 2;
    jpeg_write_raw_data(&cinfo, planes, batch);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> stream(output, output + outputSize);
  std::free(output);
  return stream;
}

ReferenceImage classicImage(const uint8_t* image, int width, int height, bool singleChannel) {
  ReferenceImage reference{width, height, {}};
  const size_t lumaSize = static_cast<size_t>(width) * height;
  reference.planes.push_back({width, height, std::vector<uint8_t>(image, image + lumaSize)});
  if (singleChannel) return reference;
  const YuvLayout layout = yuvLayout(width, height);
  for (const uint8_t* plane : {image + layout.uOffset, image + layout.vOffset}) {
    // The plane is labelled with the rounded-up size, while coveringChroma() is given the frame's
    // own size and works out from it how many samples are really held.
    reference.planes.push_back(
        {(width + 1) / 2, (height + 1) / 2, coveringChroma(plane, width, height)});
  }
  return reference;
}

std::vector<uint8_t> referenceStream(const uint8_t* image, int width, int height, int quality,
                                     const std::vector<uint8_t>& icc, bool singleChannel) {
  ReferenceSettings settings;
  settings.quality = quality;
  settings.accurateDct = false;
  settings.rawApp2 = icc;
  return referenceStream(classicImage(image, width, height, singleChannel), settings);
}

// With strideB 3 and offsetB 1, a single plane is compared with the second channel of an
// interleaved picture. If every sample is off by one, squared equals count and the result is 10 *
// log10(65025), about 48.1 dB.
double psnr(const uint8_t* a, size_t count, const uint8_t* b, size_t strideB, size_t offsetB) {
  double squared = 0;
  for (size_t i = 0; i < count; ++i) {
    const double difference = static_cast<double>(a[i]) - b[i * strideB + offsetB];
    squared += difference * difference;
  }
  // Identical arrays would divide by zero, so they get a fixed 99 dB, as does a count of 0.
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * count / squared);
}

}  // namespace tamsel_test
