// The C interface: the C++ encoder and descriptions under C names. No
// exception leaves these functions; allocation failures become a status.
#include <brennic/log.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h: the message codes
// clang-format on

#include <cstring>
#include <new>

#include "frame_description.h"
#include "tamsel/jpeg_encoder_helper.h"
#include "tamsel/tamsel.h"

namespace tamsel = brennic::tamsel;

// The handle behind the C calls. It holds the C++ encoder and what is needed to report a failure
// that encoder never saw: the log sink with its context, and a message that takes precedence over
// the encoder's own.
struct tamsel_encoder {
  tamsel::JpegEncoderHelper encoder;
  // The sink is also passed to the encoder; this one serves failCall(), which logs without it.
  tamsel_log_sink sink = nullptr;
  void* context = nullptr;
  // A failure found before the encoder was called, whose message it cannot hold.
  const char* callError = "";
};

namespace {

// These messages have static storage, so `callError` can point at them with nothing to copy or
// free, even when memory has run out.
constexpr char kNullFrame[] = "Invalid call: the frame is null.";
constexpr char kOutOfMemory[] = "Insufficient memory for the encode.";

// The enumerations mirror the C++ ones value for value, so that values the
// C++ side refuses are refused the same way.
static_assert(TAMSEL_FORMAT_GREY == static_cast<int>(tamsel::FrameFormat::kGrey) &&
                  TAMSEL_FORMAT_YUV420 == static_cast<int>(tamsel::FrameFormat::kYuv420) &&
                  TAMSEL_FORMAT_YUV422 == static_cast<int>(tamsel::FrameFormat::kYuv422) &&
                  TAMSEL_FORMAT_YUV440 == static_cast<int>(tamsel::FrameFormat::kYuv440) &&
                  TAMSEL_FORMAT_YUV444 == static_cast<int>(tamsel::FrameFormat::kYuv444) &&
                  TAMSEL_FORMAT_RGB == static_cast<int>(tamsel::FrameFormat::kRgb),
              "tamsel_frame_format mirrors FrameFormat");
// tamsel_frame_rgb() casts a plain int to PixelOrder. If the two lists drifted apart, colour
// channels would be swapped without an error, so a mismatch stops the build instead.
static_assert(TAMSEL_ORDER_RGB == static_cast<int>(tamsel::PixelOrder::kRgb) &&
                  TAMSEL_ORDER_BGR == static_cast<int>(tamsel::PixelOrder::kBgr) &&
                  TAMSEL_ORDER_RGBA == static_cast<int>(tamsel::PixelOrder::kRgba) &&
                  TAMSEL_ORDER_BGRA == static_cast<int>(tamsel::PixelOrder::kBgra) &&
                  TAMSEL_ORDER_ARGB == static_cast<int>(tamsel::PixelOrder::kArgb) &&
                  TAMSEL_ORDER_ABGR == static_cast<int>(tamsel::PixelOrder::kAbgr),
              "tamsel_pixel_order mirrors PixelOrder");
// optionsOf() relies on this for its cast of `subsampling`.
static_assert(TAMSEL_SUBSAMPLING_FRAME == static_cast<int>(tamsel::Subsampling::kFrame) &&
                  TAMSEL_SUBSAMPLING_444 == static_cast<int>(tamsel::Subsampling::k444) &&
                  TAMSEL_SUBSAMPLING_422 == static_cast<int>(tamsel::Subsampling::k422) &&
                  TAMSEL_SUBSAMPLING_440 == static_cast<int>(tamsel::Subsampling::k440) &&
                  TAMSEL_SUBSAMPLING_420 == static_cast<int>(tamsel::Subsampling::k420) &&
                  TAMSEL_SUBSAMPLING_GREY == static_cast<int>(tamsel::Subsampling::kGrey),
              "tamsel_subsampling mirrors Subsampling");
// frameOf() and cFrameOf() cast the range in both directions and rely on equal values.
static_assert(TAMSEL_RANGE_FULL == static_cast<int>(tamsel::SampleRange::kFull) &&
                  TAMSEL_RANGE_LIMITED == static_cast<int>(tamsel::SampleRange::kLimited),
              "tamsel_sample_range mirrors SampleRange");

// Copies the address and strides, not the samples, so the caller's memory must stay valid until
// the encode returns.
tamsel::Plane planeOf(const tamsel_plane& plane) {
  return {plane.data, plane.row_stride, plane.pixel_stride};
}

tamsel_plane cPlaneOf(const tamsel::Plane& plane) {
  return {plane.data, plane.rowStride, plane.pixelStride};
}

// Nothing is checked here: an odd format or a negative size is passed on as given, and
// compressFrame() decides. A null plane also stays null.
tamsel::Frame frameOf(const tamsel_frame& frame) {
  tamsel::Frame made;
  made.format = static_cast<tamsel::FrameFormat>(frame.format);
  made.width = frame.width;
  made.height = frame.height;
  made.y = planeOf(frame.y);
  made.cb = planeOf(frame.cb);
  made.cr = planeOf(frame.cr);
  made.range = static_cast<tamsel::SampleRange>(frame.range);
  made.r = planeOf(frame.r);
  made.g = planeOf(frame.g);
  made.b = planeOf(frame.b);
  return made;
}

// The inverse of frameOf(), for the layout factories below. `made` starts without values, so a
// field added to tamsel_frame needs a line here as well as in frameOf().
tamsel_frame cFrameOf(const tamsel::Frame& frame) {
  tamsel_frame made;
  made.format = static_cast<int>(frame.format);
  made.width = frame.width;
  made.height = frame.height;
  made.y = cPlaneOf(frame.y);
  made.cb = cPlaneOf(frame.cb);
  made.cr = cPlaneOf(frame.cr);
  made.range = static_cast<int>(frame.range);
  made.r = cPlaneOf(frame.r);
  made.g = cPlaneOf(frame.g);
  made.b = cPlaneOf(frame.b);
  return made;
}

// A flag counts as set for each non-zero int. The ICC, EXIF and APP2 payloads are passed on as
// pointers with sizes, so they too must stay valid during the encode.
tamsel::EncodeOptions optionsOf(const tamsel_options& options) {
  tamsel::EncodeOptions made;
  made.quality = options.quality;
  made.accurateDct = options.accurate_dct != 0;
  made.optimizeHuffman = options.optimize_huffman != 0;
  made.restartRows = options.restart_rows;
  made.iccProfile = options.icc_profile;
  made.iccProfileSize = options.icc_profile_size;
  made.exif = options.exif;
  made.exifSize = options.exif_size;
  made.app2 = options.app2;
  made.app2Size = options.app2_size;
  made.threads = options.threads;
  made.subsampling = static_cast<tamsel::Subsampling>(options.subsampling);
  return made;
}

// Logs a bad call that the C++ encoder never saw, as it logs its own failures.
tamsel_status failCall(tamsel_encoder& encoder, const char* message) {
  // Only the pointer is kept, so `message` has to be a string that outlives the encoder, as the
  // constants above do.
  encoder.callError = message;
  if (encoder.sink != nullptr) {
    encoder.sink(encoder.context, BRENNIC_LOG_ERROR, message);
  } else {
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, "%s", message);
  }
  // Returning the status lets the caller log, record and leave in a single statement.
  return TAMSEL_BAD_DESCRIPTION;
}

// Whether `message` is libjpeg's own out-of-memory error, as its message
// table words it up to the first argument.
bool isLibjpegOutOfMemory(const char* message) {
  // This error manager is filled only to reach libjpeg's message table; no compress object is
  // involved.
  jpeg_error_mgr errors;
  jpeg_std_error(&errors);
  const char* text = errors.jpeg_message_table[JERR_OUT_OF_MEMORY];
  // The comparison stops before the first '%', since the formatted message has a number there. For
  // the text "Insufficient memory (case %d)" the first 26 characters are compared, so
  // "Insufficient memory (case 4)" matches.
  return std::strncmp(message, text, std::strcspn(text, "%")) == 0;
}

// compressFrame() as a status: its description check tells a bad
// description from libjpeg's refusal, and libjpeg's message a refusal for
// want of memory.
tamsel_status encodeFrame(tamsel_encoder& encoder, const tamsel::Frame& frame,
                          const tamsel::EncodeOptions& options) {
  // An exception must not cross the C boundary, so everything that may throw out of the encode is
  // turned into a status here.
  try {
    if (encoder.encoder.compressFrame(frame, options)) return TAMSEL_OK;
  } catch (...) {  // only allocation failures leave the encoder
    // It has logged its line, and kept it unless it had no state to keep it in.
    if (encoder.encoder.lastError()[0] == '\0') encoder.callError = kOutOfMemory;
    return TAMSEL_OUT_OF_MEMORY;
  }
  char message[2];  // only whether the description holds is needed here
  // The encode has already failed at this point, and the same inputs are checked again only to
  // sort the failure. This comes before the look at the message, which is libjpeg's only if the
  // description holds.
  if (!tamsel::detail::checkDescription(frame, options, message, sizeof message)) {
    return TAMSEL_BAD_DESCRIPTION;
  }
  return isLibjpegOutOfMemory(encoder.encoder.lastError()) ? TAMSEL_OUT_OF_MEMORY
                                                           : TAMSEL_LIBJPEG_ERROR;
}

}  // namespace

extern "C" {

// The nothrow form gives null when the handle cannot be allocated.
tamsel_encoder* tamsel_encoder_new(void) { return new (std::nothrow) tamsel_encoder; }

// A null handle is allowed, as delete ignores it. The stream from the last tamsel_encode() belongs
// to the encoder and must not be used afterwards.
void tamsel_encoder_free(tamsel_encoder* encoder) { delete encoder; }

// The outputs are cleared before anything can fail, so a failed call leaves a null stream of size
// 0. Either output pointer may be null, and null options mean the defaults. With a null encoder
// there is nowhere to keep a message, so the status is all the caller gets.
tamsel_status tamsel_encode(tamsel_encoder* encoder, const tamsel_frame* frame,
                            const tamsel_options* options, const void** stream, size_t* size) {
  if (stream != nullptr) *stream = nullptr;
  if (size != nullptr) *size = 0;
  if (encoder == nullptr) return TAMSEL_BAD_DESCRIPTION;
  // Without this, a message from an earlier call would hide the encoder's newer one, because
  // tamsel_last_error() looks at `callError` first.
  encoder->callError = "";
  if (frame == nullptr) return failCall(*encoder, kNullFrame);
  const tamsel_status status =
      encodeFrame(*encoder, frameOf(*frame),
                  options != nullptr ? optionsOf(*options) : tamsel::EncodeOptions());
  if (status != TAMSEL_OK) return status;
  // The caller gets the encoder's own storage, which the next encode reuses; bytes needed for
  // longer have to be copied first.
  if (stream != nullptr) *stream = encoder->encoder.getCompressedImagePtr();
  if (size != nullptr) *size = encoder->encoder.getCompressedImageSize();
  return TAMSEL_OK;
}

const char* tamsel_last_error(const tamsel_encoder* encoder) {
  if (encoder == nullptr) return "";
  // A non-empty `callError` means the latest failure arose outside the encoder or could not be
  // kept in it, so it goes first.
  return encoder->callError[0] != '\0' ? encoder->callError : encoder->encoder.lastError();
}

void tamsel_set_log_sink(tamsel_encoder* encoder, tamsel_log_sink sink, void* context) {
  if (encoder == nullptr) return;
  encoder->sink = sink;
  // Taking the sink away also drops its context, so no pointer the caller may since have freed is
  // kept here.
  encoder->context = sink != nullptr ? context : nullptr;
  encoder->encoder.setLogSink(sink, context);
}

// Reads a default-constructed EncodeOptions, so the C defaults follow the C++ ones by themselves.
// Callers should start from this and change single fields, as a bare tamsel_options has no values
// of its own.
tamsel_options tamsel_default_options(void) {
  const tamsel::EncodeOptions defaults;
  tamsel_options options;
  options.quality = defaults.quality;
  options.accurate_dct = defaults.accurateDct;
  options.optimize_huffman = defaults.optimizeHuffman;
  options.restart_rows = defaults.restartRows;
  options.icc_profile = defaults.iccProfile;
  options.icc_profile_size = defaults.iccProfileSize;
  options.exif = defaults.exif;
  options.exif_size = defaults.exifSize;
  options.app2 = defaults.app2;
  options.app2_size = defaults.app2Size;
  options.threads = defaults.threads;
  options.subsampling = static_cast<int>(defaults.subsampling);
  return options;
}

// Like the factories below, this allocates nothing and returns a frame that points into the
// caller's buffer. The stride is passed on unchecked.
tamsel_frame tamsel_frame_grey(const void* data, int width, int height, ptrdiff_t row_stride) {
  return cFrameOf(tamsel::Frame::grey(data, width, height, row_stride));
}

// A null buffer or a size below 1 gives null planes, so the mistake shows up as a failed
// tamsel_encode() and not here.
tamsel_frame tamsel_frame_i420(const void* data, int width, int height) {
  return cFrameOf(tamsel::Frame::i420(data, width, height));
}

tamsel_frame tamsel_frame_yv12(const void* data, int width, int height) {
  return cFrameOf(tamsel::Frame::yv12(data, width, height));
}

// `uv` points at the first Cb sample. A non-zero `uv_stride` too short for a row of pairs gives a
// frame without planes.
tamsel_frame tamsel_frame_nv12(const void* y, ptrdiff_t y_stride, const void* uv,
                               ptrdiff_t uv_stride, int width, int height) {
  return cFrameOf(tamsel::Frame::nv12(y, y_stride, uv, uv_stride, width, height));
}

// `vu` points at the first Cr sample, with Cb one byte after it.
tamsel_frame tamsel_frame_nv21(const void* y, ptrdiff_t y_stride, const void* vu,
                               ptrdiff_t vu_stride, int width, int height) {
  return cFrameOf(tamsel::Frame::nv21(y, y_stride, vu, vu_stride, width, height));
}

// A 4x2 image takes 8 luma bytes and two chroma planes of 4, 16 bytes in all.
tamsel_frame tamsel_frame_i422(const void* data, int width, int height) {
  return cFrameOf(tamsel::Frame::i422(data, width, height));
}

tamsel_frame tamsel_frame_i444(const void* data, int width, int height) {
  return cFrameOf(tamsel::Frame::i444(data, width, height));
}

tamsel_frame tamsel_frame_nv16(const void* y, ptrdiff_t y_stride, const void* uv,
                               ptrdiff_t uv_stride, int width, int height) {
  return cFrameOf(tamsel::Frame::nv16(y, y_stride, uv, uv_stride, width, height));
}

// Chroma has full width here, so a 4 pixel row needs 8 bytes of pairs, twice the luma row.
tamsel_frame tamsel_frame_nv24(const void* y, ptrdiff_t y_stride, const void* uv,
                               ptrdiff_t uv_stride, int width, int height) {
  return cFrameOf(tamsel::Frame::nv24(y, y_stride, uv, uv_stride, width, height));
}

// A `row_stride` of 0 means packed rows, here and in the other packed-pixel factories.
tamsel_frame tamsel_frame_yuyv(const void* data, int width, int height, ptrdiff_t row_stride) {
  return cFrameOf(tamsel::Frame::yuyv(data, width, height, row_stride));
}

tamsel_frame tamsel_frame_uyvy(const void* data, int width, int height, ptrdiff_t row_stride) {
  return cFrameOf(tamsel::Frame::uyvy(data, width, height, row_stride));
}

tamsel_frame tamsel_frame_yvyu(const void* data, int width, int height, ptrdiff_t row_stride) {
  return cFrameOf(tamsel::Frame::yvyu(data, width, height, row_stride));
}

// An `order` outside the enumeration finds no layout in Frame::rgb(), which then leaves the planes
// null for the encode to refuse.
tamsel_frame tamsel_frame_rgb(const void* data, int width, int height, ptrdiff_t row_stride,
                              int order) {
  return cFrameOf(
      tamsel::Frame::rgb(data, width, height, row_stride, static_cast<tamsel::PixelOrder>(order)));
}

}  // extern "C"
