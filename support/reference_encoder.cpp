/*
 * Makes JPEG streams by driving libjpeg directly, and prepares the images they are made from. A
 * stream comes by one of two paths: planes already at the stream's sampling, or interleaved
 * scanlines that libjpeg converts and subsamples. The overload taking a Subsampling chooses
 * between them, and the one taking a bare buffer first goes through classicImage(). Both paths
 * build a ReferenceCompression, set its jump, then call start(), the write loop and finish() in
 * that order; a libjpeg error from start() onwards gives an empty stream.
 */
#include "reference_encoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "frame_builders.h"

namespace tamsel_support {

using brennic::tamsel::FrameFormat;
using brennic::tamsel::k420Sampling;
using brennic::tamsel::k422Sampling;
using brennic::tamsel::k440Sampling;
using brennic::tamsel::k444Sampling;
using brennic::tamsel::kGreySampling;
using brennic::tamsel::planeSize;
using brennic::tamsel::PlaneSize;
using brennic::tamsel::Sampling;
using brennic::tamsel::samplingOf;
using brennic::tamsel::Subsampling;

namespace {

// A plane copied into a block of `paddedWidth` x `paddedHeight`, its last
// column and last row repeated up to the block's edges.
std::vector<uint8_t> padPlane(const uint8_t* plane, int width, int height, int paddedWidth,
                              int paddedHeight) {
  std::vector<uint8_t> padded(static_cast<size_t>(paddedWidth) * paddedHeight);
  for (int y = 0; y < paddedHeight; ++y) {
    // Rows past the last one read the last one again, and the memset below continues each row with
    // its final sample: width 5 padded to 8 adds three copies of sample 4. Width and height must
    // be at least 1, and the padded size no smaller than the plane.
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
  const PlaneSize covered420 = planeSize(k420Sampling, 1, width, height);
  const int coveredWidth = static_cast<int>(covered420.width);
  const int coveredHeight = static_cast<int>(covered420.height);
  // The caller's chroma is the frame size halved and rounded down. A 5x5 frame holds 2x2 samples,
  // so column 2 of the covering plane takes held column 1.
  const int heldWidth = width / 2, heldHeight = height / 2;
  std::vector<uint8_t> covered(static_cast<size_t>(coveredWidth) * coveredHeight, 128);
  // A frame one pixel wide or high holds no chroma. Leaving here also keeps the clamps below from
  // giving an index of -1.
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

// For positive values: 17 to a step of 16 gives 32 / 16 * 16 = 32, while 16 gives 31 / 16 * 16 =
// 16 and stays as it is.
int roundUp(int value, int step) { return (value + step - 1) / step * step; }

}  // namespace

// The plane count outranks the format field, whose default is kYuv420, so a one-plane image is
// grey even when nobody set its format.
FrameFormat formatOf(const ReferenceImage& image) {
  return image.planes.size() == 1 ? FrameFormat::kGrey : image.format;
}

namespace {

// libjpeg's error manager, whose fatal errors jump back to `jump` (set by
// the caller before the compression starts) instead of ending the process.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// `manager` has to stay the first member of JumpingErrors for this cast to reach `jump`.
void jumpBack(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(cinfo->err)->jump, 1);
}

// A compress object writing to memory, for the image size and input given.
struct ReferenceCompression {
  // libjpeg keeps the addresses of `errors`, `output` and `outputSize` in here, so an object of
  // this type must stay where it was built and must not be copied.
  jpeg_compress_struct cinfo;
  JumpingErrors errors;
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;

  ReferenceCompression(int width, int height, J_COLOR_SPACE input, int components,
                       const Sampling& target, const ReferenceSettings& settings) {
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBack;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &output, &outputSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    // The defaults depend on in_color_space, which is why it is set above, and they overwrite the
    // other parameters, which is why every setting comes below.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    jpeg_set_colorspace(&cinfo, target.components == 1 ? JCS_GRAYSCALE : JCS_YCbCr);
    cinfo.dct_method = settings.accurateDct ? JDCT_ISLOW : JDCT_IFAST;
    cinfo.optimize_coding = settings.optimizeHuffman ? TRUE : FALSE;
    cinfo.restart_in_rows = settings.restartRows;
    // Sampling factors go last because jpeg_set_colorspace() fills comp_info with factors of its
    // own.
    for (int c = 0; c < target.components; ++c) {
      cinfo.comp_info[c].h_samp_factor = target.horizontal[c];
      cinfo.comp_info[c].v_samp_factor = target.vertical[c];
    }
  }
  ~ReferenceCompression() {
    jpeg_destroy_compress(&cinfo);
    std::free(output);
  }
  void start(const ReferenceSettings& settings) {
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between the start and the first line of samples. The order
    // here is their order in the stream: EXIF, ICC profile, raw APP2.
    if (!settings.exif.empty()) {
      jpeg_write_marker(&cinfo, JPEG_APP0 + 1, settings.exif.data(), settings.exif.size());
    }
    if (!settings.iccProfile.empty()) {
      jpeg_write_icc_profile(&cinfo, settings.iccProfile.data(), settings.iccProfile.size());
    }
    if (!settings.rawApp2.empty()) {
      jpeg_write_marker(&cinfo, JPEG_APP0 + 2, settings.rawApp2.data(), settings.rawApp2.size());
    }
  }
  std::vector<uint8_t> finish() {
    jpeg_finish_compress(&cinfo);
    // libjpeg stores the final buffer address and length when it finishes, so the copy has to come
    // after that call. The copy outlives this object, whose destructor frees the buffer.
    return std::vector<uint8_t>(output, output + outputSize);
  }
};

}  // namespace

std::vector<uint8_t> referenceStream(const ReferenceImage& image,
                                     const ReferenceSettings& settings) {
  const Sampling sampling = samplingOf(formatOf(image));
  const bool grey = sampling.components == 1;
  ReferenceCompression compression(image.width, image.height, grey ? JCS_GRAYSCALE : JCS_YCbCr,
                                   sampling.components, sampling, settings);
  jpeg_compress_struct& cinfo = compression.cinfo;
  // Makes libjpeg take the planes as they are, with no colour conversion and no downsampling of
  // its own.
  cinfo.raw_data_in = TRUE;

  // Whole MCUs of every plane, their edges repeated, handed over one MCU row at a time.
  const int mcuWidth = 8 * sampling.maxHorizontal(), mcuHeight = 8 * sampling.maxVertical();
  std::vector<std::vector<uint8_t>> padded;
  std::vector<std::vector<JSAMPROW>> rows(sampling.components);
  for (int c = 0; c < sampling.components; ++c) {
    const ReferencePlane& plane = image.planes[c];
    // The plane's size for the image rounded up to whole MCUs. At 4:2:0 a 17x17 image counts as
    // 32x32, giving 32x32 luma and 16x16 chroma.
    const PlaneSize size =
        planeSize(sampling, c, roundUp(image.width, mcuWidth), roundUp(image.height, mcuHeight));
    const int paddedWidth = static_cast<int>(size.width);
    const int paddedHeight = static_cast<int>(size.height);
    padded.push_back(
        padPlane(plane.samples.data(), plane.width, plane.height, paddedWidth, paddedHeight));
    for (int line = 0; line < paddedHeight; ++line) {
      // Later push_backs may move the inner vectors, but a moved vector keeps its storage, so
      // these row pointers stay valid.
      rows[c].push_back(padded[c].data() + static_cast<size_t>(line) * paddedWidth);
    }
  }
  // Nothing with a destructor is made from here to the end: a jump back skips none.
  if (setjmp(compression.errors.jump)) return {};
  compression.start(settings);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Each call advances next_scanline by mcuHeight. For a 4:2:0 image 20 lines high it is 0, then
    // 16; the second call has mcuRow 1 and starts at luma row 16 and chroma row 8.
    const int mcuRow = static_cast<int>(cinfo.next_scanline) / mcuHeight;
    JSAMPARRAY planes[3] = {};
    for (int c = 0; c < sampling.components; ++c) {
      planes[c] = rows[c].data() + mcuRow * 8 * sampling.vertical[c];
    }
    jpeg_write_raw_data(&cinfo, planes, mcuHeight);
  }
  return compression.finish();
}

std::vector<uint8_t> referenceStream(const ReferenceScanlines& rows, const Sampling& target,
                                     const ReferenceSettings& settings) {
  ReferenceCompression compression(rows.width, rows.height,
                                   static_cast<J_COLOR_SPACE>(rows.colorSpace), rows.pixelBytes,
                                   target, settings);
  jpeg_compress_struct& cinfo = compression.cinfo;
  // The same rule as in the raw path: nothing made after this point may need a destructor, since a
  // jump back would skip it.
  if (setjmp(compression.errors.jump)) return {};
  compression.start(settings);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but a compressor only reads its input rows. Rows are
    // packed, so row n starts at n * width * pixelBytes.
    JSAMPROW row = const_cast<JSAMPROW>(rows.bytes.data()) +
                   static_cast<size_t>(cinfo.next_scanline) * rows.width * rows.pixelBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  return compression.finish();
}

ReferenceScanlines scanlinesOf(const ReferenceImage& image) {
  // Needs an image of three planes: the loop below reads all three, and the format field is used
  // as it stands.
  const Sampling sampling = samplingOf(image.format);
  ReferenceScanlines rows{image.width,
                          image.height,
                          image.format == FrameFormat::kRgb ? JCS_EXT_RGB : JCS_YCbCr,
                          3,
                          {}};
  rows.bytes.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (int c = 0; c < 3; ++c) {
    const ReferencePlane& plane = image.planes[c];
    // How many pixels one sample covers each way. With 4:2:0 chroma both are 2, so pixel (5, 3)
    // takes chroma sample (2, 1).
    const int across = sampling.maxHorizontal() / sampling.horizontal[c];
    const int down = sampling.maxVertical() / sampling.vertical[c];
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        rows.bytes[(static_cast<size_t>(y) * image.width + x) * 3 + c] =
            plane.samples[static_cast<size_t>(y / down) * plane.width + x / across];
      }
    }
  }
  return rows;
}

std::vector<uint8_t> referenceStream(const ReferenceImage& image, Subsampling subsampling,
                                     const ReferenceSettings& settings) {
  const FrameFormat format = formatOf(image);
  const Sampling own = samplingOf(format);
  const Sampling target = samplingOf(format, subsampling);
  // Grey from YUV is the luma plane unchanged. Grey from RGB has to be computed, so it falls
  // through to the scanlines and libjpeg's own conversion, as does each RGB image.
  if (format != FrameFormat::kRgb && target.components == 1) {
    return referenceStream(ReferenceImage{image.width, image.height, {image.planes[0]}}, settings);
  }
  if (format != FrameFormat::kRgb && target == own) return referenceStream(image, settings);
  return referenceStream(scanlinesOf(image), target, settings);
}

ReferenceImage classicImage(const uint8_t* image, int width, int height, bool singleChannel) {
  ReferenceImage reference{width, height, {}};
  const size_t lumaSize = static_cast<size_t>(width) * height;
  reference.planes.push_back({width, height, std::vector<uint8_t>(image, image + lumaSize)});
  if (singleChannel) return reference;
  const YuvLayout layout = yuvLayout(width, height);
  // U before V, since plane 1 is Cb and plane 2 is Cr. The format keeps its default, kYuv420,
  // which is this layout's sampling.
  for (const uint8_t* plane : {image + layout.uOffset, image + layout.vOffset}) {
    const PlaneSize size = planeSize(k420Sampling, 1, width, height);
    reference.planes.push_back({static_cast<int>(size.width), static_cast<int>(size.height),
                                coveringChroma(plane, width, height)});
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
  // The clamp must come before the cast, as converting a double outside the range of uint8_t is
  // undefined. Chroma 240 is 127.5 from the centre, rounds to 128 and reaches 256, which becomes
  // 255; luma 10 gives -7, which becomes 0.
  return static_cast<uint8_t>(std::clamp(full, 0.0, 255.0));
}

// Taken by value, so the caller's image is left alone. The plane's index decides the formula, not
// the format, so the planes are expected to be luma first and then chroma.
ReferenceImage limitedToFull(ReferenceImage image) {
  for (size_t c = 0; c < image.planes.size(); ++c) {
    for (uint8_t& sample : image.planes[c].samples) sample = limitedToFull(sample, c != 0);
  }
  return image;
}

}  // namespace tamsel_support
