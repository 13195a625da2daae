/*
 * Implements the encoders that the benchmark cases compare: hand-written libjpeg loops, TurboJPEG
 * calls and a thin wrapper around the library. The libjpeg variants go through compressInto(),
 * which owns setup, destination and teardown and calls a feed function to supply the rows. The
 * floor's feed hands over raw planes one MCU row at a time, while the scanline variants pass
 * interleaved rows and leave the downsampling to libjpeg. Output buffers only grow and are kept
 * between calls, so repeated encodes of one size do not allocate them again. Each encode returns
 * the stream length in bytes.
 */
#include "methods.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

// The library's log lines are not part of what is measured: the benchmarks
// drop them.
extern "C" int __brennic_log_print(int, const char*, const char*, ...) { return 0; }

namespace tamsel_bench {
namespace {

// Also the length of ComponentFeed::rows, so a component must not have a vertical sampling factor
// above 2.
constexpr int kMaxBatchRows = 2 * DCTSIZE;  // 2x2-sampled luma
constexpr int kCacheLine = 64;

// A libjpeg destination over one buffer, large enough for any stream of the
// frames benchmarked, so it never has to grow.
struct FixedDestination {
  // Must stay the first member: libjpeg knows only this part, and fixedInit() casts the pointer
  // back to the whole struct.
  jpeg_destination_mgr manager;
  // Borrowed from the caller of compressInto(), which keeps ownership.
  JOCTET* bytes;
  size_t size;
};

// libjpeg calls this from jpeg_start_compress(). It rewinds to the start of the buffer, so each
// stream overwrites the previous one.
void fixedInit(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FixedDestination*>(cinfo->dest);
  dest->manager.next_output_byte = dest->bytes;
  dest->manager.free_in_buffer = dest->size;
}
// FALSE asks libjpeg to suspend when the buffer is full. The feed loops do not handle suspension,
// so worstCaseStream() has to be generous enough that this is not reached.
boolean fixedEmpty(j_compress_ptr) { return FALSE; }
// Nothing to flush: compressInto() works out the length from the space left over.
void fixedTerm(j_compress_ptr) {}

// The cast comes first so that the product is computed in size_t. 1920x1080 gives 6220800 + 65536
// = 6286336 bytes.
size_t worstCaseStream(int width, int height) {
  return static_cast<size_t>(width) * height * 3 + 65536;
}

// The library's settings: baseline tables at `quality`, YCbCr 4:2:0 or grey
// kept as given.
void applySettings(jpeg_compress_struct& cinfo, int width, int height, int quality, bool grey,
                   bool accurateDct, bool raw) {
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
  // Reads in_color_space and resets raw_data_in and dct_method, so the former is set above and the
  // latter two below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_set_colorspace(&cinfo, cinfo.in_color_space);
  cinfo.raw_data_in = raw ? TRUE : FALSE;
  cinfo.dct_method = accurateDct ? JDCT_ISLOW : JDCT_IFAST;
  // Has to follow jpeg_set_colorspace(), which sets sampling factors as well. Grey stays at 1x1.
  if (!grey) {
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c)
      cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
}

// Runs `feed` between start and finish of a compression into `output`.
template <typename Feed>
size_t compressInto(std::unique_ptr<JOCTET[]>& output, size_t& outputSize, int width, int height,
                    int quality, bool grey, bool accurateDct, bool raw, Feed feed) {
  // The buffer is replaced only when it is too small, so a smaller frame reuses the one from a
  // larger frame.
  const size_t needed = worstCaseStream(width, height);
  if (outputSize < needed) {
    output.reset(new JOCTET[needed]);  // not zero-filled: only what libjpeg writes is touched
    outputSize = needed;
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The standard error manager ends the process on a fatal libjpeg error, so such errors do not
  // come back to the caller. It is attached before jpeg_create_compress(), which may already
  // report through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // The write position is left empty here and set by fixedInit(). The destination is attached
  // after jpeg_create_compress(), which clears the struct.
  FixedDestination dest{{nullptr, 0, fixedInit, fixedEmpty, fixedTerm}, output.get(), outputSize};
  cinfo.dest = &dest.manager;
  applySettings(cinfo, width, height, quality, grey, accurateDct, raw);
  jpeg_start_compress(&cinfo, TRUE);
  // Must deliver all image_height lines, as jpeg_finish_compress() treats a short image as an
  // error.
  feed(cinfo);
  jpeg_finish_compress(&cinfo);
  // Read after jpeg_finish_compress(), which still writes the last entropy-coded bits and the end
  // marker.
  const size_t size = outputSize - dest.manager.free_in_buffer;
  jpeg_destroy_compress(&cinfo);
  return size;
}

// One component's rows for the floor.
struct ComponentFeed {
  const FloorPlane* plane;
  int readWidth;  // samples libjpeg reads per row: whole blocks
  int batchRows;  // rows libjpeg reads per call
  bool direct;    // rows point into the plane
  JSAMPROW rows[kMaxBatchRows];
};

// Reads one byte per cache line to bring the rows in ahead of use. Rows past the end of the plane
// are skipped, so the last batch touches nothing.
void touchRows(const FloorPlane& plane, int first, int count) {
  for (int row = first; row < std::min(first + count, plane.height); ++row) {
    const volatile uint8_t* start = plane.top + row * plane.stride;
    for (int at = 0; at < plane.width; at += kCacheLine) static_cast<void>(start[at]);
  }
}

// Prepares the rows of one component for one MCU row, either as pointers into the plane or as
// copies widened to whole blocks.
void fillBatch(ComponentFeed& feed, int mcuRow) {
  const FloorPlane& plane = *feed.plane;
  // Each component counts in its own rows: at MCU row 67, luma starts at 1072 and 2x2-subsampled
  // chroma at 536.
  const int first = mcuRow * feed.batchRows;
  for (int i = 0; i < feed.batchRows; ++i) {
    // Rows below the plane repeat its last row. With 540 chroma rows, the batch from 536 has 4
    // real rows and then row 539 four times.
    const uint8_t* source = plane.top + std::min(first + i, plane.height - 1) * plane.stride;
    if (feed.direct) {
      feed.rows[i] = const_cast<JSAMPROW>(source);
    } else {
      std::memcpy(feed.rows[i], source, plane.width);
      // Repeats the last sample up to the block boundary: a luma row of 1366 samples gets 2 more
      // to reach 1368, a chroma row of 683 gets 5 to reach 688.
      std::memset(feed.rows[i] + plane.width, source[plane.width - 1],
                  feed.readWidth - plane.width);
    }
  }
  if (feed.direct) touchRows(plane, first + feed.batchRows, feed.batchRows);
}

}  // namespace

// The other two overloads end up here. It decides per component whether libjpeg can read the plane
// in place, then feeds MCU rows until the image is complete.
size_t Floor::encode(const FloorPlane* planes, int components, int width, int height, int quality,
                     bool accurateDct) {
  const bool grey = components == 1;
  return compressInto(output_, outputSize_, width, height, quality, grey, accurateDct, true,
                      [&](jpeg_compress_struct& cinfo) {
                        // This runs after jpeg_start_compress(), which computes the
                        // width_in_blocks values used below.
                        ComponentFeed feeds[3];
                        size_t blockSize = 0;
                        for (int c = 0; c < components; ++c) {
                          ComponentFeed& feed = feeds[c];
                          feed.plane = &planes[c];
                          feed.readWidth =
                              static_cast<int>(cinfo.comp_info[c].width_in_blocks) * DCTSIZE;
                          feed.batchRows = cinfo.comp_info[c].v_samp_factor * DCTSIZE;
                          // Judged by the plane's width, not its stride: bytes past the width are
                          // not part of the picture, so padded rows do not make a narrow plane
                          // direct.
                          feed.direct = planes[c].width >= feed.readWidth;
                          if (!feed.direct)
                            blockSize += static_cast<size_t>(feed.batchRows) * feed.readWidth;
                        }
                        // Grown before data() is taken, since resizing would invalidate the row
                        // pointers. At 1366x768 in colour it needs 16 * 1368 + 2 * 8 * 688 = 32896
                        // bytes.
                        if (block_.size() < blockSize) block_.resize(blockSize);
                        uint8_t* block = block_.data();
                        JSAMPARRAY batch[3];
                        // Deals the block out to the copied components one row after another.
                        // These pointers stay fixed for the whole image; fillBatch() only
                        // refreshes what they point at.
                        for (int c = 0; c < components; ++c) {
                          batch[c] = feeds[c].rows;
                          if (feeds[c].direct) continue;
                          for (int i = 0; i < feeds[c].batchRows; ++i, block += feeds[c].readWidth)
                            feeds[c].rows[i] = block;
                        }
                        // 16 lines for 2x2-sampled colour and 8 for grey, the amount
                        // jpeg_write_raw_data() expects per call.
                        const int lines = cinfo.max_v_samp_factor * DCTSIZE;
                        while (cinfo.next_scanline < cinfo.image_height) {
                          const int mcuRow = static_cast<int>(cinfo.next_scanline) / lines;
                          for (int c = 0; c < components; ++c) fillBatch(feeds[c], mcuRow);
                          jpeg_write_raw_data(&cinfo, batch, lines);
                        }
                      });
}

// Encodes with the fast DCT. Chroma dimensions round down here, and fillBatch() repeats the edge
// where libjpeg wants more samples: at width 17 a chroma row has 8 and libjpeg reads 16.
size_t Floor::encode(const BenchFrame& frame, int quality, bool grey) {
  const int cw = frame.width / 2, ch = frame.height / 2;
  const FloorPlane planes[] = {{frame.y(), frame.width, frame.width, frame.height},
                               {frame.u(), cw, cw, ch},
                               {frame.v(), cw, cw, ch}};
  return encode(planes, grey ? 1 : 3, frame.width, frame.height, quality, false);
}

// Rounds chroma up, unlike the BenchFrame overload, and lets the caller choose the DCT.
size_t Floor::encode(const brennic::tamsel::Frame& frame, int quality, bool accurateDct) {
  const bool grey = frame.format == brennic::tamsel::FrameFormat::kGrey;
  const int cw = (frame.width + 1) / 2, ch = (frame.height + 1) / 2;
  const auto plane = [](const brennic::tamsel::Plane& p, int width, int height) {
    // Interleaved chroma would need a split first, which this loop does not do, so it is refused
    // instead of being encoded wrongly.
    if (p.pixelStride != 1) throw std::invalid_argument("the floor reads pixel stride 1 only");
    // A row stride of 0 stands for tightly packed rows.
    return FloorPlane{static_cast<const uint8_t*>(p.data), p.rowStride != 0 ? p.rowStride : width,
                      width, height};
  };
  // For grey the chroma planes are not looked at, so their pixel stride cannot cause the
  // exception.
  const FloorPlane planes[] = {plane(frame.y, frame.width, frame.height),
                               grey ? FloorPlane{} : plane(frame.cb, cw, ch),
                               grey ? FloorPlane{} : plane(frame.cr, cw, ch)};
  return encode(planes, grey ? 1 : 3, frame.width, frame.height, quality, accurateDct);
}

size_t encodeLibrary(brennic::tamsel::JpegEncoderHelper& encoder, const BenchFrame& frame,
                     int quality, bool grey) {
  // A refused frame throws, so that a quick failure is not recorded as a fast encode.
  if (!encoder.compressImage(frame.i420.data(), frame.width, frame.height, quality, nullptr, 0,
                             grey)) {
    throw std::runtime_error("the library refused a benchmark frame");
  }
  return encoder.getCompressedImageSize();
}

// One handle serves all calls of the object, which keeps its creation out of the encode times.
TurboJpeg::TurboJpeg() : handle_(tjInitCompress()) {}

TurboJpeg::~TurboJpeg() { tjDestroy(handle_); }

// Uses the frame's separate TurboJPEG planes, whose chroma is rounded up. For grey, TurboJPEG
// reads only the first plane.
size_t TurboJpeg::encode(const BenchFrame& frame, int quality, bool grey, bool accurateDct) {
  const uint8_t* planes[3] = {frame.tjPlanes.data(), frame.tjU(), frame.tjV()};
  const int strides[3] = {frame.width, (frame.width + 1) / 2, (frame.width + 1) / 2};
  return encodePlanes(planes, strides, frame.width, frame.height, grey ? TJSAMP_GRAY : TJSAMP_420,
                      quality, accurateDct);
}

// Takes tightly packed planes with chroma rounded up; there is no way to pass other strides.
size_t TurboJpeg::encodeI420(const uint8_t* const planes[3], int width, int height, int quality,
                             bool accurateDct) {
  const int strides[3] = {width, (width + 1) / 2, (width + 1) / 2};
  return encodePlanes(planes, strides, width, height, TJSAMP_420, quality, accurateDct);
}

// Returns a buffer of at least tjBufSize() bytes, the bound that TJFLAG_NOREALLOC relies on. The
// object keeps ownership, and a later call for a larger frame replaces the buffer.
unsigned char* TurboJpeg::outputFor(int width, int height, int subsampling) {
  const size_t needed = tjBufSize(width, height, subsampling);
  if (outputSize_ < needed) {
    output_.reset(new unsigned char[needed]);
    outputSize_ = needed;
  }
  return output_.get();
}

size_t TurboJpeg::encodePlanes(const uint8_t* const planes[3], const int strides[3], int width,
                               int height, int subsampling, int quality, bool accurateDct) {
  unsigned char* buffer = outputFor(width, height, subsampling);
  // The API wants a modifiable array of pointers, so they are copied rather than cast.
  const unsigned char* tjPlanes[3] = {planes[0], planes[1], planes[2]};
  // Buffer capacity going in, stream length coming out.
  unsigned long size = outputSize_;
  if (tjCompressFromYUVPlanes(
          handle_, tjPlanes, width, strides, height, subsampling, &buffer, &size, quality,
          (accurateDct ? TJFLAG_ACCURATEDCT : TJFLAG_FASTDCT) | TJFLAG_NOREALLOC) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle_));
  }
  return size;
}

// For packed pixels: colour conversion and chroma subsampling happen inside TurboJPEG and count
// towards the time.
size_t TurboJpeg::encodePixels(const uint8_t* pixels, int width, int pitch, int height,
                               int pixelFormat, int subsampling, int quality, bool accurateDct) {
  unsigned char* buffer = outputFor(width, height, subsampling);
  unsigned long size = outputSize_;
  if (tjCompress2(handle_, pixels, width, pitch, height, pixelFormat, &buffer, &size, subsampling,
                  quality,
                  (accurateDct ? TJFLAG_ACCURATEDCT : TJFLAG_FASTDCT) | TJFLAG_NOREALLOC) != 0) {
    throw std::runtime_error(tjGetErrorStr2(handle_));
  }
  return size;
}

// Sends YCbCr or grey scanlines through libjpeg's ordinary path with the fast DCT. Chroma is
// doubled in both directions and then averaged back by libjpeg. For even sizes this restores the
// input: four samples of 100 sum to 400 and come out as 100.
size_t encodeScanlines(const BenchFrame& frame, int quality, bool grey) {
  // Static, so the buffer survives between calls like the members of the other encoders. For the
  // same reason two threads must not call this at once.
  static std::unique_ptr<JOCTET[]> output;
  static size_t outputSize = 0;
  std::vector<uint8_t> row(static_cast<size_t>(frame.width) * 3);
  return compressInto(
      output, outputSize, frame.width, frame.height, quality, grey, false, false,
      [&](jpeg_compress_struct& cinfo) {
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
              // 128 is neutral chroma, used when the frame is too small to have any chroma
              // samples, such as one of width 1.
              row[3 * x + 1] = cw > 0 && ch > 0 ? cb[cx] : 128;
              row[3 * x + 2] = cw > 0 && ch > 0 ? cr[cx] : 128;
            }
            rows[0] = row.data();
          }
          jpeg_write_scanlines(&cinfo, rows, 1);
        }
      });
}

// Takes three full-size planes with tight rows. The stream is still 4:2:0, because applySettings()
// sets 2x2 luma sampling and libjpeg averages the chroma down. Uses the accurate DCT.
size_t Scanlines444::encode(const uint8_t* const planes[3], int width, int height, int quality) {
  row_.resize(static_cast<size_t>(width) * 3);
  return compressInto(output_, outputSize_, width, height, quality, false, true, false,
                      [&](jpeg_compress_struct& cinfo) {
                        while (cinfo.next_scanline < cinfo.image_height) {
                          // Widened to size_t before multiplying, so the offset does not overflow
                          // for large images.
                          const size_t at = size_t{cinfo.next_scanline} * width;
                          for (int x = 0; x < width; ++x) {
                            row_[3 * x] = planes[0][at + x];
                            row_[3 * x + 1] = planes[1][at + x];
                            row_[3 * x + 2] = planes[2][at + x];
                          }
                          JSAMPROW rows[] = {row_.data()};
                          jpeg_write_scanlines(&cinfo, rows, 1);
                        }
                      });
}

}  // namespace tamsel_bench
