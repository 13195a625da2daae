#include "methods.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tamsel_bench {
namespace {

// One preallocated output buffer as a libjpeg destination; large enough for
// any stream of the frames benchmarked, so it never has to grow.
struct OutputBuffer {
  std::unique_ptr<JOCTET[]> bytes;  // not zero-filled: only what libjpeg writes is touched
  size_t size = 0;
  void ensure(size_t needed) {
    if (size >= needed) return;
    bytes.reset(new JOCTET[needed]);
    size = needed;
  }
};

struct FixedDestination {
  jpeg_destination_mgr manager;
  OutputBuffer* buffer;
};

void fixedInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
  dest->manager.next_output_byte = dest->buffer->bytes.get();
  dest->manager.free_in_buffer = dest->buffer->size;
}
boolean fixedEmpty(j_compress_ptr) { return FALSE; }
void fixedTerm(j_compress_ptr) {}

size_t worstCaseStream(const BenchFrame& frame) {
  return static_cast<size_t>(frame.width) * frame.height * 3 + 65536;
}

void applySettings(jpeg_compress_struct& cinfo, const BenchFrame& frame, int quality, bool grey,
                   bool raw) {
  cinfo.image_width = frame.width;
  cinfo.image_height = frame.height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_set_colorspace(&cinfo, cinfo.in_color_space);
  cinfo.raw_data_in = raw ? TRUE : FALSE;
  cinfo.dct_method = JDCT_IFAST;
  if (!grey) {
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
}

// Runs `feed` between start and finish of a compression into `output`.
template <typename Feed>
size_t compressInto(OutputBuffer& output, const BenchFrame& frame, int quality, bool grey, bool raw,
                    Feed feed) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  FixedDestination dest{{nullptr, 0, fixedInit, fixedEmpty, fixedTerm}, &output};
  cinfo.dest = &dest.manager;
  applySettings(cinfo, frame, quality, grey, raw);
  jpeg_start_compress(&cinfo, TRUE);
  feed(cinfo);
  jpeg_finish_compress(&cinfo);
  const size_t size = output.size - dest.manager.free_in_buffer;
  jpeg_destroy_compress(&cinfo);
  return size;
}

// Row pointers into a plane; rows below it are zero, as the library's are.
void pointRows(JSAMPROW* rows, unsigned count, const uint8_t* plane, size_t stride, unsigned first,
               unsigned planeHeight, const uint8_t* zeroRow) {
  for (unsigned i = 0; i < count; ++i) {
    rows[i] =
        const_cast<JSAMPROW>(first + i < planeHeight ? plane + (first + i) * stride : zeroRow);
  }
}

const uint8_t* zeroRowFor(const BenchFrame& frame) {
  static std::vector<uint8_t> zeros;
  if (zeros.size() < static_cast<size_t>(frame.width) + 64) zeros.assign(frame.width + 64, 0);
  return zeros.data();
}

}  // namespace

namespace {

// Brings the rows that the next call will read towards the core: with
// prefetch instructions into L2, or by reading one byte of every cache line.
void readAhead(ReadAhead how, const uint8_t* plane, size_t stride, size_t rowBytes, unsigned first,
               unsigned count, unsigned planeHeight) {
  if (how == ReadAhead::kNone) return;
  for (unsigned r = first; r < first + count && r < planeHeight; ++r) {
    const uint8_t* row = plane + r * stride;
    for (size_t at = 0; at < rowBytes; at += 64) {
      if (how == ReadAhead::kTouch) {
        static_cast<void>(*reinterpret_cast<const volatile uint8_t*>(row + at));
      } else {
        __builtin_prefetch(row + at, 0, 2);
      }
    }
  }
}

}  // namespace

size_t encodeFloor(const BenchFrame& frame, int quality, bool grey, bool freshOutput,
                   ReadAhead how) {
  static OutputBuffer shared;
  OutputBuffer fresh;
  OutputBuffer& output = freshOutput ? fresh : shared;
  output.ensure(worstCaseStream(frame));
  const uint8_t* zeroRow = zeroRowFor(frame);
  return compressInto(output, frame, quality, grey, true, [&](jpeg_compress_struct& cinfo) {
    const unsigned h = frame.height, ch = h / 2;
    const unsigned step = grey ? 8 : 16;  // rows libjpeg takes per call
    JSAMPROW y[16], u[8], v[8];
    JSAMPARRAY planes[3] = {y, u, v};
    while (cinfo.next_scanline < cinfo.image_height) {
      const unsigned first = cinfo.next_scanline;
      pointRows(y, 16, frame.y(), frame.width, first, h, zeroRow);
      readAhead(how, frame.y(), frame.width, frame.width, first + step, step, h);
      if (!grey) {
        pointRows(u, 8, frame.u(), frame.width / 2, first / 2, ch, zeroRow);
        pointRows(v, 8, frame.v(), frame.width / 2, first / 2, ch, zeroRow);
        readAhead(how, frame.u(), frame.width / 2, frame.width / 2, first / 2 + 8, 8, ch);
        readAhead(how, frame.v(), frame.width / 2, frame.width / 2, first / 2 + 8, 8, ch);
      }
      jpeg_write_raw_data(&cinfo, planes, step);
    }
  });
}

size_t encodeFloorCopying(const BenchFrame& frame, int quality, bool grey) {
  static OutputBuffer output;
  output.ensure(worstCaseStream(frame));
  const uint8_t* zeroRow = zeroRowFor(frame);
  const size_t aligned = (frame.width + 15) / 16 * 16;
  std::vector<uint8_t> block(24 * aligned, 0);
  return compressInto(output, frame, quality, grey, true, [&](jpeg_compress_struct& cinfo) {
    const unsigned h = frame.height, ch = h / 2;
    JSAMPROW y[16], u[8], v[8], sy[16], su[8], sv[8];
    for (int i = 0; i < 16; ++i) y[i] = block.data() + i * aligned;
    for (int k = 0; k < 8; ++k) {
      u[k] = block.data() + 16 * aligned + k * (aligned / 2);
      v[k] = block.data() + 20 * aligned + k * (aligned / 2);
    }
    JSAMPARRAY planes[3] = {y, u, v};
    while (cinfo.next_scanline < cinfo.image_height) {
      const unsigned first = cinfo.next_scanline;
      pointRows(sy, 16, frame.y(), frame.width, first, h, zeroRow);
      for (int i = 0; i < 16; ++i) std::memcpy(y[i], sy[i], frame.width);
      if (!grey) {
        pointRows(su, 8, frame.u(), frame.width / 2, first / 2, ch, zeroRow);
        pointRows(sv, 8, frame.v(), frame.width / 2, first / 2, ch, zeroRow);
        for (int k = 0; k < 8; ++k) {
          std::memcpy(u[k], su[k], frame.width / 2);
          std::memcpy(v[k], sv[k], frame.width / 2);
        }
      }
      jpeg_write_raw_data(&cinfo, planes, grey ? 8 : 16);
    }
  });
}

size_t encodeLibrary(brennic::tamsel::JpegEncoderHelper& encoder, const BenchFrame& frame,
                     int quality, bool grey) {
  if (!encoder.compressImage(frame.i420.data(), frame.width, frame.height, quality, nullptr, 0,
                             grey)) {
    throw std::runtime_error("the library refused a benchmark frame");
  }
  return encoder.getCompressedImageSize();
}

TurboJpeg::TurboJpeg() : handle_(tjInitCompress()) {}

TurboJpeg::~TurboJpeg() { tjDestroy(handle_); }

size_t TurboJpeg::encode(const BenchFrame& frame, int quality, bool grey, bool accurateDct) {
  const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
  const size_t needed = tjBufSize(frame.width, frame.height, subsampling);
  if (output_.size() < needed) output_.resize(needed);
  const unsigned char* planes[3] = {frame.tjPlanes.data(), frame.tjU(), frame.tjV()};
  const int strides[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
  unsigned char* buffer = output_.data();
  unsigned long size = output_.size();
  if (tjCompressFromYUVPlanes(
          handle_, planes, frame.width, strides, frame.height, subsampling, &buffer, &size, quality,
          (accurateDct ? TJFLAG_ACCURATEDCT : TJFLAG_FASTDCT) | TJFLAG_NOREALLOC) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle_));
  }
  return size;
}

size_t encodeScanlines(const BenchFrame& frame, int quality, bool grey) {
  static OutputBuffer output;
  output.ensure(worstCaseStream(frame));
  std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 3);
  return compressInto(output, frame, quality, grey, false, [&](jpeg_compress_struct& cinfo) {
    const int cw = frame.width / 2, ch = frame.height / 2;
    while (cinfo.next_scanline < cinfo.image_height) {
      const unsigned y = cinfo.next_scanline;
      JSAMPROW rows[1];
      if (grey) {
        rows[0] = const_cast<JSAMPROW>(frame.y() + static_cast<size_t>(y) * frame.width);
      } else {
        const uint8_t* luma = frame.y() + static_cast<size_t>(y) * frame.width;
        const int cy = std::min(static_cast<int>(y / 2), std::max(0, ch - 1));
        const uint8_t* cb = frame.u() + static_cast<size_t>(cy) * cw;
        const uint8_t* cr = frame.v() + static_cast<size_t>(cy) * cw;
        for (int x = 0; x < frame.width; ++x) {
          const int cx = std::min(x / 2, std::max(0, cw - 1));
          row[3 * x] = luma[x];
          row[3 * x + 1] = cw > 0 && ch > 0 ? cb[cx] : 128;
          row[3 * x + 2] = cw > 0 && ch > 0 ? cr[cx] : 128;
        }
        rows[0] = row.data();
      }
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
  });
}

}  // namespace tamsel_bench
