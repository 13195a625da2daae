// tamsel: raw frames in memory to baseline JPEG in memory.
//
// JpegEncoderHelper encodes one frame, described where it lies in memory by a
// Frame (frame.h: grey, YUV 4:2:0, 4:2:2, 4:4:0 or 4:4:4 planes, semi-planar
// or packed, or RGB pixels, with row and pixel strides), into a baseline JPEG
// byte stream that stays owned by the object. YUV and grey planes at their own
// sampling go through libjpeg's raw-data input path, with no conversion but
// the optional studio-to-full range mapping; RGB pixels and YUV encoded at a
// coarser sampling go through libjpeg's scanline path, whose own colour
// conversion and downsampling decide the samples.
//
// Start with compressFrame() and the two accessors; compressImage() is the
// classic call for one packed I420 or grey buffer. The members after them are
// the advanced layer: the steps of compressImage() for hosts that drive
// libjpeg themselves.
//
// Threads: one object serves one call at a time. Separate objects share
// nothing and may be used on separate threads at once. An object asked to
// encode with EncodeOptions::threads other than 1 owns worker threads of its
// own, which sleep between calls and end with the object. A child forked
// from the process (fork(), Python's multiprocessing) inherits the object
// without those threads: there it may be used and destroyed as usual, starts
// workers of its own at its first threaded call, and never touches the
// parent's. No call on the object may be running on another thread as the
// process forks.
//
// Failures: every member that can fail returns false and logs one or more
// lines at priority 6 through __brennic_log_print (or the object's log sink,
// setLogSink()); the process is never ended.
// After a false result getCompressedImageSize() gives 0. The only exception
// is the standard library's allocation failure, std::bad_alloc; it reaches
// the caller after everything the call took has been released, and the
// object stays usable.
#ifndef TAMSEL_JPEG_ENCODER_HELPER_H_
#define TAMSEL_JPEG_ENCODER_HELPER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "tamsel/frame.h"

// libjpeg's types, declared here so that hosts need not include jpeglib.h.
struct jpeg_compress_struct;
struct jpeg_common_struct;

namespace brennic {
namespace tamsel {
namespace detail {

struct EncoderState;
struct FrameSource;
enum class FeedOutcome;
struct CompressionPlan;
struct StripLayout;
class StripEncoder;

}  // namespace detail

class TAMSEL_JPEG_EXPORT JpegEncoderHelper {
 public:
  // A new object holds no stream: the pointer is null and the size 0.
  JpegEncoderHelper() noexcept;
  // Releases the stream's storage; pointers from getCompressedImagePtr() end.
  ~JpegEncoderHelper();
  // The stream (and the pointers into it) moves with the object; the object
  // moved from holds no stream.
  JpegEncoderHelper(JpegEncoderHelper&& other) noexcept;
  JpegEncoderHelper& operator=(JpegEncoderHelper&& other) noexcept;
  JpegEncoderHelper(const JpegEncoderHelper&) = delete;
  JpegEncoderHelper& operator=(const JpegEncoderHelper&) = delete;

  // Encodes `frame` into this object's stream, replacing the previous one.
  // The stream is SOI, libjpeg's JFIF APP0, an APP1 "Exif\0\0" segment when
  // options.exif is given, the ICC profile as ICC_PROFILE APP2 chunks when
  // options.iccProfile is given, then what libjpeg writes: byte for byte
  // libjpeg's own stream for the same samples and settings. For a YUV or
  // grey frame at its own sampling (or luma alone, Subsampling::kGrey) that is
  // the raw-data stream of its planes; for an RGB frame the scanline stream
  // of its pixels (in_color_space the pixel order); for a YUV frame at a
  // coarser sampling the scanline stream of YCbCr pixels, each chroma sample
  // repeated over the pixels it covers, after the range conversion. Samples
  // beyond the image up to whole blocks repeat its last column and last row.
  // The frame's memory is only read, and only within the described planes
  // (never the skipped byte of a 4-byte pixel).
  // Returns true and logs one info line on success. Returns false (size 0,
  // one line at priority 6, the same text in lastError()) on a bad frame or
  // options description or any libjpeg error. With options.threads other
  // than 1 the frame may be encoded in strips on several threads (see
  // EncodeOptions::threads): a failure in any strip fails the whole call in
  // the same way, with one line for the frame however many strips failed,
  // and an allocation failure on any thread reaches the caller as
  // std::bad_alloc after that line; the workers survive either.
  bool compressFrame(const Frame& frame, const EncodeOptions& options = EncodeOptions());

  // Encodes one frame into this object's stream, replacing the previous one.
  //   image          the pixels, only read, valid for the whole call:
  //                  singleChannel true:  width x height bytes, rows back to back;
  //                  singleChannel false: planar YUV 4:2:0, the Y plane
  //                  (width x height), then U ((width/2) x (height/2)), then V
  //                  starting (width x height)/4 bytes after U. For an odd size
  //                  the missing last chroma column or row repeats the one
  //                  before it (neutral grey where there is no chroma at all).
  //   width, height  1 to 65500 pixels.
  //   quality        libjpeg's 0..100 scale (values outside are clamped by libjpeg).
  //   iccProfile     written unchanged as the whole payload of one APP2 segment
  //                  when not null and iccProfileSize is not 0 (at most 65533 bytes).
  //   singleChannel  true: one-component greyscale; false: YCbCr sampled 2x2, 1x1, 1x1.
  // Uses the fast integer DCT. Samples beyond the image up to whole blocks
  // repeat its last column and last row. Returns true and logs one info line
  // on success. Returns false (size 0) on a null image, a bad size or
  // profile, or any libjpeg error.
  bool compressImage(const void* image, int width, int height, int quality, const void* iccProfile,
                     unsigned int iccProfileSize, bool singleChannel);

  // Address of the first byte of the stream, valid until the next
  // compression on this object, its move or its destruction; null before the
  // first compression.
  void* getCompressedImagePtr() noexcept;
  const void* getCompressedImagePtr() const noexcept;
  // Length of the stream in bytes; 0 before the first compression and after a failure.
  size_t getCompressedImageSize() const noexcept;
  // The message of the last failure on this object, "" after a success or
  // before the first call; valid until the next call on this object.
  const char* lastError() const noexcept;

  // Receives this object's log lines instead of the platform's log call: priority (4 info,
  // 6 error), the line without a trailing newline. Called on the thread that called the
  // encode, never concurrently for one object. A null sink restores the platform's log call.
  using LogSink = void (*)(void* context, int priority, const char* line);
  // Sends this object's lines, from the next one on, to `sink` with `context`
  // (not owned; both must stay valid while set). Lines of strips encoded on
  // the workers reach it too, from the calling thread. The sink moves with
  // the object; the object moved from keeps it as well. Call it between
  // calls, not during one. The sink must return normally (no exception, no
  // longjmp): it may be called from inside libjpeg.
  void setLogSink(LogSink sink, void* context) noexcept;

  // ---- The advanced layer: the steps of compressImage(), usable on their
  // own around a compress object of the host's. Most hosts need none of them.

  // compressImage() without emptying the stream first and without the info line.
  bool encode(const void* image, int width, int height, int quality, const void* iccProfile,
              unsigned int iccProfileSize, bool singleChannel);

  // Makes this object the receiver of cinfo's output. The record comes from
  // cinfo's permanent pool and is freed with cinfo. Call before jpeg_start_compress.
  void setJpegDestination(jpeg_compress_struct* cinfo);

  // Sets size, colour space, quality (baseline), raw-data input, the fast
  // integer DCT and, for YUV, the 2x2/1x1/1x1 sampling on a created cinfo.
  void setJpegCompressStruct(int width, int height, int quality, jpeg_compress_struct* cinfo,
                             bool singleChannel);

  // Feeds every row of `image` (laid out as for compressImage()) to a started
  // cinfo with the matching feeder.
  bool compress(jpeg_compress_struct* cinfo, const uint8_t* image, bool singleChannel);

  // Feeds one grey plane of image_width x image_height bytes to a started
  // one-component cinfo sampled 1x1. False (one log line) for any other cinfo, a null
  // image, or when libjpeg takes other than the 8 rows offered per call.
  bool compressSingleChannel(jpeg_compress_struct* cinfo, const uint8_t* image);

  // Feeds one planar YUV 4:2:0 frame (layout as for compressImage()) to a
  // started three-component cinfo sampled 2x2, 1x1, 1x1. False (one log line)
  // for any other cinfo or sampling, a null image, or when libjpeg takes other
  // than the 16 rows offered per call.
  bool compressYuv(jpeg_compress_struct* cinfo, const uint8_t* image);

  // libjpeg's output_message hook: logs the pending message at priority 6.
  static void outputErrorMessage(jpeg_common_struct* cinfo);

  // libjpeg's destination callbacks; cinfo's dest must come from setJpegDestination().
  // The first window is 16384 bytes; each further one adds 16384 bytes; the
  // end trims the stream to the bytes written.
  static void initDestination(jpeg_compress_struct* cinfo);
  static int emptyOutputBuffer(jpeg_compress_struct* cinfo);  // always TRUE
  static void terminateDestination(jpeg_compress_struct* cinfo);

 private:
  // One compression from creation to destruction of its compress object.
  bool run(const detail::CompressionPlan& plan);
  // The same compression in strips on this object's workers.
  bool runInStrips(const detail::CompressionPlan& plan, const detail::StripLayout& layout);
  // The feeder over this object's scratch rows; logs a failure to grow them
  // before the std::bad_alloc leaves.
  detail::FeedOutcome feed(jpeg_compress_struct* cinfo, const detail::FrameSource& source);
  // compressSingleChannel() and compressYuv(): the classic layout fed to a host's cinfo.
  bool feedStep(jpeg_compress_struct* cinfo, const uint8_t* image, bool singleChannel);
  // Log `message` (or the fixed line) at priority 6 and keep it for
  // lastError(); always false.
  bool fail(const char* message) noexcept;
  bool failRefusedBatch() noexcept;
  // Logs one of libjpeg's messages as its error manager does, and keeps it.
  bool failLibjpegError(const char* message) noexcept;
  // libjpeg's output_message hook for this object's own compress objects,
  // whose client_data points at it.
  static void logLibjpegMessage(jpeg_common_struct* cinfo);
  void logLibjpegLine(const char* message) const noexcept;
  // Hands `line` to the log sink; false when there is none and the caller
  // logs through the platform's call.
  bool toSink(int priority, const char* line) const noexcept;
  bool failMissingImage() noexcept;
  // Keeps `message` for lastError() unless an earlier failure of this call
  // is kept already; always false.
  bool keepError(const char* message) noexcept;
  void logSuccess(int width, int height) const;

  // The object's state, made by its first call; see src/encoder_state.h.
  detail::EncoderState& state();

  std::unique_ptr<detail::EncoderState> state_;
  // Here rather than in the state: setting a sink can neither fail nor allocate.
  LogSink logSink_ = nullptr;
  void* logContext_ = nullptr;
};

}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_JPEG_ENCODER_HELPER_H_
