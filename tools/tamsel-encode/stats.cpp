#include "stats.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <vector>

namespace tamsel_encode {
namespace {

// Studio range: luma black at 16 and white at 235, chroma 16..240 about 128.
constexpr int kLimitedLumaBlack = 16;
constexpr int kLimitedLumaSpan = 219;
constexpr int kLimitedChromaSpan = 224;
constexpr int kChromaZero = 128;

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

// The full-range value the encoder makes of each limited-range sample,
// rounded half away from zero.
struct FullRangeTable {
  uint8_t value[256];
  explicit FullRangeTable(bool chroma) {
    for (int sample = 0; sample < 256; ++sample) {
      const double full =
          chroma ? kChromaZero + std::round((sample - kChromaZero) * 255.0 / kLimitedChromaSpan)
                 : std::round((sample - kLimitedLumaBlack) * 255.0 / kLimitedLumaSpan);
      value[sample] = static_cast<uint8_t>(std::clamp(full, 0.0, 255.0));
    }
  }
};

Psnr planePsnr(const PlaneView& plane, const uint8_t* table, const RawPlanes& planes,
               int component) {
  double squared = 0;
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* input = plane.data + y * plane.rowStride;
    const uint8_t* decoded = planes.samples[component].data() + y * planes.stride[component];
    for (int x = 0; x < plane.width; ++x) {
      const uint8_t sample = input[static_cast<size_t>(x) * plane.pixelStride];
      const double difference =
          static_cast<double>(table != nullptr ? table[sample] : sample) - decoded[x];
      squared += difference * difference;
    }
  }
  if (squared == 0) return std::nullopt;
  const double samples = static_cast<double>(plane.width) * plane.height;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

std::string formatNumber(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string psnrText(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 2) + " dB" : "exact"; }

std::string psnrJson(const Psnr& psnr) { return psnr ? formatNumber(*psnr, 3) : "\"exact\""; }

constexpr const char* kPlaneNames[] = {"Y", "Cb", "Cr"};
constexpr const char* kPlaneFields[] = {"psnr_y", "psnr_cb", "psnr_cr"};

}  // namespace

std::optional<FrameStats> measureFrame(size_t index, const FrameLayout& layout,
                                       const uint8_t* frame, const uint8_t* jpeg, size_t size,
                                       double encodeMilliseconds) {
  RawPlanes decoded;
  if (!decodeRaw(jpeg, size, &decoded)) return std::nullopt;
  const std::vector<PlaneView> planes = framePlanes(layout, frame);
  if (decoded.components != static_cast<int>(planes.size())) return std::nullopt;
  static const FullRangeTable kLuma(false), kChroma(true);
  const bool limited = layout.range == brennic::tamsel::SampleRange::kLimited;
  FrameStats stats{
      index,
      size,
      8.0 * static_cast<double>(size) / (static_cast<double>(layout.width) * layout.height),
      {},
      encodeMilliseconds};
  for (size_t c = 0; c < planes.size(); ++c) {
    const uint8_t* table = !limited ? nullptr : c == 0 ? kLuma.value : kChroma.value;
    stats.psnr.push_back(planePsnr(planes[c], table, decoded, static_cast<int>(c)));
  }
  return stats;
}

std::string formatStatsText(const FrameStats& stats) {
  std::string text = "frame " + std::to_string(stats.index) + ": " + std::to_string(stats.bytes) +
                     " bytes, " + formatNumber(stats.bitsPerPixel, 3) + " bits/pixel, PSNR";
  for (size_t c = 0; c < stats.psnr.size(); ++c) {
    text += std::string(c == 0 ? " " : ", ") + kPlaneNames[c] + " " + psnrText(stats.psnr[c]);
  }
  return text + ", encode " + formatNumber(stats.encodeMilliseconds, 3) + " ms";
}

std::string formatStatsJson(const FrameStats& stats) {
  std::string json = "{\"frame\": " + std::to_string(stats.index) +
                     ", \"bytes\": " + std::to_string(stats.bytes) +
                     ", \"bits_per_pixel\": " + formatNumber(stats.bitsPerPixel, 4);
  for (size_t c = 0; c < 3; ++c) {
    json += std::string(", \"") + kPlaneFields[c] +
            "\": " + (c < stats.psnr.size() ? psnrJson(stats.psnr[c]) : "null");
  }
  return json + ", \"encode_ms\": " + formatNumber(stats.encodeMilliseconds, 3) + "}";
}

}  // namespace tamsel_encode
