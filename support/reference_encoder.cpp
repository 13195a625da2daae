#include "reference_encoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame_builders.h"

namespace tamsel_support {
namespace {

// A plane copied into a block of `paddedWidth` x `paddedHeight`, its last
// column and last row repeated up to the block's edges.
std::vector<uint8_t> padPlane(const uint8_t* plane, int width, int height, int paddedWidth,
                              int paddedHeight) {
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

int roundUp(int value, int step) { return (value + step - 1) / step * step; }

}  // namespace

std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     const ReferenceSettings& settings) {
  const bool grey = image.planes.size() == 1;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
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
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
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
  const int batch = mcuSide;
  std::vector<std::vector<uint8_t>> padded;
  std::vector<std::vector<JSAMPROW>> rows(image.planes.size());
  for (size_t c = 0; c < image.planes.size(); ++c) {
    const int scale = c == 0 ? 1 : 2;
    const ReferencePlane& plane = image.planes[c];
    const int paddedWidth = roundUp(image.width, mcuSide) / scale;
    const int paddedHeight = roundUp(image.height, mcuSide) / scale;
    padded.push_back(
        padPlane(plane.samples.data(), plane.width, plane.height, paddedWidth, paddedHeight));
    for (int line = 0; line < paddedHeight; ++line) {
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

uint8_t limitedToFull(uint8_t sample, bool chroma) {
  // Chroma rounds its distance from 128, so that 16 and 240 map to 0 and 255 alike.
  const double full = chroma ? 128.0 + std::round((sample - 128) * 255.0 / 224.0)
                             : std::round((sample - 16) * 255.0 / 219.0);
  return static_cast<uint8_t>(std::clamp(full, 0.0, 255.0));
}

ReferenceImage limitedToFull(ReferenceImage image) {
  for (size_t c = 0; c < image.planes.size(); ++c) {
    for (uint8_t& sample : image.planes[c].samples) sample = limitedToFull(sample, c != 0);
  }
  return image;
}

}  // namespace tamsel_support
