#include "stats.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <csetjmp>
#include <vector>

namespace tamsel_encode {
namespace {

// Reported for planes that decode to exactly their input.
constexpr double kIdenticalPsnr = 99.99;

struct DecodeErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  std::jmp_buf recovery;
};

void decodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

void silentMessage(j_common_ptr) {}

// The decoded components at their stored resolution, padded to whole block rows.
struct RawPlanes {
  int components = 0;
  size_t stride[3] = {};
  std::vector<uint8_t> samples[3];
  std::vector<JSAMPROW> rows[3];
};

// Holds only trivially destructible locals, so that the jump back is sound;
// what it fills belongs to the caller.
bool decodeRaw(const uint8_t* jpeg, size_t size, RawPlanes* planes) {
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
  jpeg_mem_src(&cinfo, jpeg, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  if (cinfo.num_components > 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  planes->components = cinfo.num_components;
  const unsigned rowsPerCall = cinfo.max_v_samp_factor * DCTSIZE;
  const unsigned calls = (cinfo.output_height + rowsPerCall - 1) / rowsPerCall;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    planes->stride[c] = component.width_in_blocks * DCTSIZE;
    const size_t rowCount = static_cast<size_t>(calls) * component.v_samp_factor * DCTSIZE;
    planes->samples[c].resize(planes->stride[c] * rowCount);
    for (size_t r = 0; r < rowCount; ++r) {
      planes->rows[c].push_back(planes->samples[c].data() + r * planes->stride[c]);
    }
  }
  for (unsigned call = 0; cinfo.output_scanline < cinfo.output_height; ++call) {
    JSAMPARRAY batch[3];
    for (int c = 0; c < cinfo.num_components; ++c) {
      batch[c] = planes->rows[c].data() +
                 static_cast<size_t>(call) * cinfo.comp_info[c].v_samp_factor * DCTSIZE;
    }
    jpeg_read_raw_data(&cinfo, batch, rowsPerCall);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::optional<double> planePsnr(const uint8_t* input, int width, int height,
                                const RawPlanes& planes, int component) {
  if (width <= 0 || height <= 0 || component >= planes.components) return std::nullopt;
  double squared = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* decoded = planes.samples[component].data() + y * planes.stride[component];
    for (int x = 0; x < width; ++x) {
      const double difference =
          static_cast<double>(input[static_cast<size_t>(y) * width + x]) - decoded[x];
      squared += difference * difference;
    }
  }
  if (squared == 0) return kIdenticalPsnr;
  const double pixels = static_cast<double>(width) * height;
  return std::min(kIdenticalPsnr, 10.0 * std::log10(255.0 * 255.0 * pixels / squared));
}

std::string formatNumber(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string jsonNumber(const std::optional<double>& value, int decimals) {
  return value ? formatNumber(*value, decimals) : "null";
}

}  // namespace

std::optional<FrameStats> measureFrame(size_t index, const LibraryFrame& frame, int width,
                                       int height, const uint8_t* jpeg, size_t size,
                                       double encodeMilliseconds) {
  RawPlanes planes;
  if (!decodeRaw(jpeg, size, &planes)) return std::nullopt;
  FrameStats stats{index,
                   size,
                   8.0 * static_cast<double>(size) / (static_cast<double>(width) * height),
                   planePsnr(frame.data(), width, height, planes, 0).value_or(0),
                   std::nullopt,
                   std::nullopt,
                   encodeMilliseconds};
  if (!frame.singleChannel()) {
    stats.psnrCb = planePsnr(frame.cb(), width / 2, height / 2, planes, 1);
    stats.psnrCr = planePsnr(frame.cr(), width / 2, height / 2, planes, 2);
  }
  return stats;
}

std::string formatStatsText(const FrameStats& stats) {
  std::string text = "frame " + std::to_string(stats.index) + ": " + std::to_string(stats.bytes) +
                     " bytes, " + formatNumber(stats.bitsPerPixel, 3) + " bits/pixel, PSNR Y " +
                     formatNumber(stats.psnrY, 2) + " dB";
  if (stats.psnrCb) text += ", Cb " + formatNumber(*stats.psnrCb, 2) + " dB";
  if (stats.psnrCr) text += ", Cr " + formatNumber(*stats.psnrCr, 2) + " dB";
  return text + ", encode " + formatNumber(stats.encodeMilliseconds, 3) + " ms";
}

std::string formatStatsJson(const FrameStats& stats) {
  return "{\"frame\": " + std::to_string(stats.index) +
         ", \"bytes\": " + std::to_string(stats.bytes) +
         ", \"bits_per_pixel\": " + formatNumber(stats.bitsPerPixel, 4) +
         ", \"psnr_y\": " + formatNumber(stats.psnrY, 3) +
         ", \"psnr_cb\": " + jsonNumber(stats.psnrCb, 3) +
         ", \"psnr_cr\": " + jsonNumber(stats.psnrCr, 3) +
         ", \"encode_ms\": " + formatNumber(stats.encodeMilliseconds, 3) + "}";
}

}  // namespace tamsel_encode
