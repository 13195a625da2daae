/*
 * Builds the frames the benchmarks encode, either computed from formulas or decoded from a JPEG
 * file. Both ways first fill a FullResolution with Y, Cb and Cr for every pixel, and pack() then
 * reduces it to the two 4:2:0 layouts, which share their values wherever both have a sample. A
 * photograph passes through decodeYcc() and scaleBilinear() before packing, and its decoded form
 * stays in a static so that further sizes need no second decode.
 */
#include "bench_frames.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>

namespace tamsel_bench {
namespace {

struct FullResolution {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> ycc;  // interleaved Y, Cb, Cr
};

// Packs full-resolution YCbCr into the frame's layouts, averaging 2x2 chroma.
BenchFrame pack(const FullResolution& full) {
  BenchFrame frame;
  const int w = full.width, h = full.height;
  frame.width = w;
  frame.height = h;
  const size_t luma = static_cast<size_t>(w) * h;
  const int cw = w / 2, ch = h / 2, tw = (w + 1) / 2, th = (h + 1) / 2;
  // V starts luma / 4 after U, as BenchFrame::v() expects, not cw * ch after it. At 1001x751 the
  // quarter is 187937 bytes while U fills 500 * 375 = 187500, so 437 zero bytes lie between the
  // planes. Change this offset and v() together.
  frame.i420.assign(luma + luma / 4 + static_cast<size_t>(cw) * ch, 0);
  frame.tjPlanes.assign(luma + 2 * static_cast<size_t>(tw) * th, 0);
  for (size_t i = 0; i < luma; ++i) frame.i420[i] = frame.tjPlanes[i] = full.ycc[3 * i];
  for (int c = 1; c <= 2; ++c) {
    uint8_t* library = c == 1 ? frame.i420.data() + luma : frame.i420.data() + luma + luma / 4;
    uint8_t* tj = frame.tjPlanes.data() + luma + (c - 1) * static_cast<size_t>(tw) * th;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        int sum = 0, count = 0;
        // The bounds on dy and dx cut the block short at an odd right or bottom edge, so count is
        // 4 inside the frame, 2 on such an edge and 1 in an odd corner.
        for (int dy = 0; dy < 2 && 2 * y + dy < h; ++dy) {
          for (int dx = 0; dx < 2 && 2 * x + dx < w; ++dx) {
            sum += full.ycc[(static_cast<size_t>(2 * y + dy) * w + 2 * x + dx) * 3 + c];
            ++count;
          }
        }
        // Adding count / 2 rounds to nearest: samples 10, 11, 11, 11 sum to 43, and (43 + 2) / 4
        // gives 11 where plain division gives 10.
        const uint8_t value = static_cast<uint8_t>((sum + count / 2) / count);
        tj[static_cast<size_t>(y) * tw + x] = value;
        // The partial blocks of an odd edge exist only in the rounded-up planes; at 1001 wide, x =
        // 500 is written to tj alone.
        if (x < cw && y < ch) library[static_cast<size_t>(y) * cw + x] = value;
      }
    }
  }
  return frame;
}

struct DecodeErrors {
  // Must stay the first member: decodeErrorExit() casts cinfo->err, which points at this field,
  // back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf recovery;
};

// libjpeg requires error_exit not to return, so this jumps back into decodeYcc(), whose setjmp
// then yields 1.
void decodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->recovery, 1);
}

// Holds only trivially destructible locals; `picture` belongs to the caller.
bool decodeYcc(const std::string& path, FullResolution* picture) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = decodeErrorExit;
  // Set before the decompressor is created, so an error in any later libjpeg call lands here and
  // the file is closed on this path too.
  if (setjmp(errors.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header() sets a default output colour space, so this has to follow it, and it must
  // precede jpeg_start_decompress() to take effect.
  cinfo.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  picture->width = static_cast<int>(cinfo.output_width);
  picture->height = static_cast<int>(cinfo.output_height);
  picture->ycc.resize(static_cast<size_t>(picture->width) * picture->height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        picture->ycc.data() + static_cast<size_t>(cinfo.output_scanline) * picture->width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return true;
}

FullResolution scaleBilinear(const FullResolution& source, int width, int height) {
  FullResolution scaled{width, height,
                        std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    // Maps pixel centres, not corners. Halving 4 rows to 2 puts row 0 at 0.5 * 4 / 2 - 0.5 = 0.5,
    // midway between source rows 0 and 1. Doubling 2 rows to 4 gives -0.25, which the max lifts to
    // 0 so that no weight turns negative.
    const double sy = std::max(0.0, (y + 0.5) * source.height / height - 0.5);
    const int y0 = std::min(static_cast<int>(sy), source.height - 1);
    // Past the last row both neighbours are the same row, so the edge is repeated whatever fy is.
    const int y1 = std::min(y0 + 1, source.height - 1);
    const double fy = sy - y0;
    for (int x = 0; x < width; ++x) {
      const double sx = std::max(0.0, (x + 0.5) * source.width / width - 0.5);
      const int x0 = std::min(static_cast<int>(sx), source.width - 1);
      const int x1 = std::min(x0 + 1, source.width - 1);
      const double fx = sx - x0;
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int yy, int xx) {
          return source.ycc[(static_cast<size_t>(yy) * source.width + xx) * 3 + c];
        };
        const double top = at(y0, x0) * (1 - fx) + at(y0, x1) * fx;
        const double bottom = at(y1, x0) * (1 - fx) + at(y1, x1) * fx;
        scaled.ycc[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return scaled;
}

}  // namespace

BenchFrame syntheticFrame(int width, int height) {
  FullResolution full{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  // A fixed seed makes the frame of a given size the same on every run, so results can be compared
  // between runs.
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 29) - 4;  // mild: -4..3
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double luma = 40 + 150 * (0.5 * u + 0.5 * v) + 20 * std::sin(12 * u) * std::cos(9 * v);
      // Sharp edges: a grid of dark bars and a bright disc.
      if ((x / 97) % 5 == 0 && (x % 97) < 6) luma = 20;
      // Measured in fractions of the frame, so the disc is an ellipse in pixels unless the frame
      // is square. It is applied after the bars and covers them.
      const double dx = u - 0.6, dy = v - 0.4;
      if (dx * dx + dy * dy < 0.02) luma = 230;
      uint8_t* pixel = &full.ycc[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = static_cast<uint8_t>(std::clamp(luma + noise, 0.0, 255.0));
      pixel[1] = static_cast<uint8_t>(std::clamp(128 + 60 * (u - 0.5) + noise / 2, 0.0, 255.0));
      pixel[2] = static_cast<uint8_t>(std::clamp(128 + 50 * (0.5 - v) + noise / 2, 0.0, 255.0));
    }
  }
  return pack(full);
}

// One slot holds the last photograph decoded, at its full size; switching to another path replaces
// it.
BenchFrame photoFrame(const std::string& path, int width, int height) {
  // Decoded once, scaled for each size.
  static std::string decodedPath;
  static FullResolution photo;
  if (decodedPath != path) {
    photo = FullResolution{};
    if (!decodeYcc(path, &photo)) return {};
    decodedPath = path;
  }
  return pack(scaleBilinear(photo, width, height));
}

}  // namespace tamsel_bench
