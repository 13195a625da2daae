// The encoder object, the one-shot encode call around libjpeg and its settings.
#include "tamsel/jpeg_encoder_helper.h"

#include <brennic/log.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "compress_session.h"
#include "compression_plan.h"
#include "encoder_state.h"
#include "frame_description.h"
#include "strip_encoder.h"

// After jpeglib.h: CSTATE_RAW_OK, the state in which libjpeg takes raw data.
#include <jpegint.h>

namespace brennic {
namespace tamsel {
namespace {

// Serves as the format string itself when no sink is set, as do kNoMemoryForState and
// kMissingImage, so none of the three may contain a percent sign.
constexpr char kRefusedBatch[] = "Number of processed lines does not equal input lines.";
constexpr char kStripsOutOfMemory[] = "Not enough memory to encode the frame in strips: %s";
constexpr char kNoMemoryForState[] = "Insufficient memory for the encoder's state.";
constexpr char kNoMemoryForRows[] = "Insufficient memory for the feeder's rows.";
constexpr char kMissingImage[] = "No image to compress: the image pointer is null.";
// Both branches of logSuccess pass three ints and a size_t, in this order.
constexpr char kSuccessFormat[] = "Compressed JPEG: %d[%dx%d] -> %zu bytes";
// Room for the success line with the largest numbers it can hold.
constexpr size_t kSuccessLineSize = 96;

// Empties the stream when the call that owns it does not succeed, so that a
// failure is never mistaken for a JPEG.
class ClearUnlessKept {
 public:
  explicit ClearUnlessKept(detail::ByteBuffer& bytes) : bytes_(bytes) {}
  // Also runs when an exception leaves the call, so early returns and throws need no clearing of
  // their own.
  ~ClearUnlessKept() {
    if (!kept_) bytes_.clear();
  }
  // A copy that was not kept would empty the buffer even after the original was.
  ClearUnlessKept(const ClearUnlessKept&) = delete;
  ClearUnlessKept& operator=(const ClearUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  detail::ByteBuffer& bytes_;
  bool kept_ = false;
};

// The size of a 4:2:0 frame at 12 bits per pixel, as the success line reports
// it; saturated where it leaves the range of int. Only encoded sizes reach it.
int frameSizeForLog(int width, int height) {
  // The cast makes the whole product 64-bit. 1920x1080 gives 3110400; 65500x65500 gives
  // 6435375000, which is reported as INT_MAX.
  const long long size = static_cast<long long>(width) * height * 12 / 8;
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// The restart interval in MCU rows that the options ask for.
int restartRowsOf(const EncodeOptions& options) {
  // An explicit interval wins: threads 4 with restartRows 0 becomes 1, with 8 it stays 8, and
  // threads 1 with 0 stays 0. The requested thread count decides, even if the frame then ends up
  // with a single seat.
  if (options.threads != 1 && options.restartRows == 0) return 1;
  return options.restartRows;
}

// Whether cinfo takes raw data sampled exactly as `sampling`: the classic
// layouts' planes are sized for nothing else.
bool isStartedFor(j_compress_ptr cinfo, const Sampling& sampling) {
  // CSTATE_RAW_OK is entered by jpeg_start_compress with raw_data_in set, so an object not yet
  // started, or one started for scanlines, is turned away here.
  if (cinfo->global_state != CSTATE_RAW_OK || cinfo->num_components != sampling.components) {
    return false;
  }
  for (int c = 0; c < sampling.components; ++c) {
    if (cinfo->comp_info[c].h_samp_factor != sampling.horizontal[c] ||
        cinfo->comp_info[c].v_samp_factor != sampling.vertical[c]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The special members are defined in this file because EncoderState is complete here, which the
// unique_ptr needs to destroy it.
JpegEncoderHelper::JpegEncoderHelper() noexcept = default;

JpegEncoderHelper::~JpegEncoderHelper() = default;

// Leaves `other` without a state. The accessors then answer as for a new object, and state() makes
// a fresh one when it is next needed.
JpegEncoderHelper::JpegEncoderHelper(JpegEncoderHelper&& other) noexcept = default;

JpegEncoderHelper& JpegEncoderHelper::operator=(JpegEncoderHelper&& other) noexcept = default;

bool JpegEncoderHelper::compressFrame(const Frame& frame, const EncodeOptions& options) {
  detail::EncoderState& current = state();
  // The previous stream and error go before anything can fail, so neither can be taken for this
  // call's result.
  current.stream.clear();
  current.errorText[0] = '\0';
  ClearUnlessKept output(current.stream);
  char message[detail::EncoderState::kErrorTextSize];
  if (!detail::checkDescription(frame, options, message, sizeof message)) return fail(message);
  const Sampling sampling = samplingOf(frame.format, options.subsampling);
  // sourceOf relies on a checked frame, hence its place after checkDescription.
  const detail::CompressionPlan plan{detail::sourceOf(frame, sampling),
                                     sampling,
                                     frame.width,
                                     frame.height,
                                     options.quality,
                                     options.accurateDct ? JDCT_ISLOW : JDCT_IFAST,
                                     options.optimizeHuffman,
                                     restartRowsOf(options),
                                     detail::metadataOf(options)};
  // A layout with no more than one seat is encoded by run, just like a request for one thread.
  const detail::StripLayout strips =
      options.threads == 1 ? detail::StripLayout{} : detail::layoutStrips(plan, options.threads);
  if (!(strips.seats > 1 ? runInStrips(plan, strips) : run(plan))) return false;
  // Kept before the success line, so a sink that throws from it does not cost the caller the
  // finished stream.
  output.keep();
  logSuccess(frame.width, frame.height);
  return true;
}

bool JpegEncoderHelper::compressImage(const void* image, int width, int height, int quality,
                                      const void* iccProfile, unsigned int iccProfileSize,
                                      bool singleChannel) {
  // encode empties the stream only when it fails, so the earlier result is dropped here, before
  // new bytes are written.
  state().stream.clear();
  if (!encode(image, width, height, quality, iccProfile, iccProfileSize, singleChannel)) {
    return false;
  }
  logSuccess(width, height);
  return true;
}

void* JpegEncoderHelper::getCompressedImagePtr() noexcept {
  // Points into the buffer this object owns. compressFrame and compressImage clear it first, so
  // the bytes must be used or copied before the next call.
  return state_ ? state_->stream.data() : nullptr;
}

const void* JpegEncoderHelper::getCompressedImagePtr() const noexcept {
  return state_ ? state_->stream.data() : nullptr;
}

size_t JpegEncoderHelper::getCompressedImageSize() const noexcept {
  return state_ ? state_->stream.size() : 0;
}

const char* JpegEncoderHelper::lastError() const noexcept {
  // Empty before the first use and after a call that met no error.
  return state_ ? state_->errorText : "";
}

detail::EncoderState& JpegEncoderHelper::state() {
  // Created on first use: the constructor is noexcept and could not report a failed allocation,
  // whereas here bad_alloc reaches the caller.
  if (state_) return *state_;
  try {
    state_ = std::make_unique<detail::EncoderState>();
  } catch (const std::bad_alloc&) {
    // Nowhere to keep the message: the line is all the caller gets besides the exception.
    if (!toSink(BRENNIC_LOG_ERROR, kNoMemoryForState))
      __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, kNoMemoryForState);
    throw;
  }
  return *state_;
}

bool JpegEncoderHelper::encode(const void* image, int width, int height, int quality,
                               const void* iccProfile, unsigned int iccProfileSize,
                               bool singleChannel) {
  detail::EncoderState& current = state();
  current.errorText[0] = '\0';
  ClearUnlessKept output(current.stream);
  if (image == nullptr) return failMissingImage();
  const auto* samples = static_cast<const uint8_t*>(image);
  // Sizes libjpeg refuses are left for it to report; the source is then never read.
  const auto w = static_cast<uint32_t>(width > 0 ? width : 0);
  // The clamp keeps a negative side from becoming a huge unsigned one in the plane layout. The
  // plan still carries the caller's own width and height, so libjpeg judges the real numbers.
  const auto h = static_cast<uint32_t>(height > 0 ? height : 0);
  // This call's settings are fixed: the fast DCT, no Huffman optimisation and a restart interval
  // of 0.
  const detail::CompressionPlan plan{singleChannel ? detail::classicGreySource(samples, w, h)
                                                   : detail::classicYuvSource(samples, w, h),
                                     singleChannel ? kGreySampling : k420Sampling,
                                     width,
                                     height,
                                     quality,
                                     JDCT_IFAST,
                                     false,
                                     0,
                                     detail::classicMetadata(iccProfile, iccProfileSize)};
  if (!run(plan)) return false;
  output.keep();
  return true;
}

bool JpegEncoderHelper::run(const detail::CompressionPlan& plan) {
  // Holds an exception until the session's block has ended, so that the compress object is
  // released before the rethrow.
  std::exception_ptr pending;
  bool ok;
  {
    detail::CompressSession session(logLibjpegMessage);
    j_compress_ptr cinfo = session.cinfo();
    // Set ahead of jpeg_create_compress because an error raised in there already reaches
    // logLibjpegMessage, which takes client_data for this object.
    cinfo->client_data = this;  // kept by jpeg_create_compress
    ok = detail::callGuarded(cinfo, [&] {
      jpeg_create_compress(cinfo);
      setJpegDestination(cinfo);
      detail::applyPlan(cinfo, plan, plan.height);
      jpeg_start_compress(cinfo, TRUE);
      // libjpeg accepts application markers only after jpeg_start_compress and before the first
      // image data.
      detail::writeMetadata(cinfo, plan.metadata);
    });
    if (ok) {
      const detail::FeedOutcome outcome = feed(cinfo, plan.source);
      // A refused batch is no fatal libjpeg error, so it is reported here. Coming before
      // jpeg_finish_compress, its text is the one kept if finishing then fails over the missing
      // rows.
      if (outcome == detail::FeedOutcome::kRefused) failRefusedBatch();
      ok = outcome == detail::FeedOutcome::kFed;
    }
    // Finished whatever the feeder's result, unless a fatal error already
    // ended the compression; an image left incomplete is such an error.
    if (!session.failed())
      ok = detail::callGuarded(cinfo, [&] { jpeg_finish_compress(cinfo); }) && ok;
    // Only kept, not logged: logLibjpegMessage has logged it already.
    if (session.failed()) keepError(session.message());
    pending = session.takePendingException();
  }
  if (pending) std::rethrow_exception(pending);
  return ok;
}

// Uses state_ directly, which compressFrame has created by then.
bool JpegEncoderHelper::runInStrips(const detail::CompressionPlan& plan,
                                    const detail::StripLayout& layout) {
  detail::StripFailure failure;
  try {
    // The strip encoder stays in the state and is reused by later frames.
    std::unique_ptr<detail::StripEncoder>& strips = state_->strips;
    if (!strips) strips = std::make_unique<detail::StripEncoder>();
    if (strips->encode(plan, layout, state_->stream, failure)) return true;
    // A strip's exception that libjpeg did not report is logged below like any other.
    if (failure.exception && failure.message[0] == '\0') std::rethrow_exception(failure.exception);
  } catch (const std::exception& exception) {
    // Serves exceptions from creating the strip encoder, from encode and from the rethrow just
    // above. Each is logged and kept, then passed on with its own type.
    char message[detail::EncoderState::kErrorTextSize];
    std::snprintf(message, sizeof message, kStripsOutOfMemory, exception.what());
    fail(message);
    throw;
  }
  if (failure.kind == detail::StripFailure::Kind::kRefusedBatch) return failRefusedBatch();
  failLibjpegError(failure.message);
  // Stands outside the try block, so an exception whose message was just logged does not get a
  // second line from the handler.
  if (failure.exception) std::rethrow_exception(failure.exception);
  return false;
}

void JpegEncoderHelper::setJpegCompressStruct(int width, int height, int quality,
                                              jpeg_compress_struct* cinfo, bool singleChannel) {
  // Chosen by the same rule as in feedStep, so both need the same singleChannel: a mismatch is
  // refused there.
  const Sampling& sampling = singleChannel ? kGreySampling : k420Sampling;
  detail::setBaseSettings(cinfo, width, height, quality, sampling, detail::rawInputOf(sampling));
}

bool JpegEncoderHelper::compress(jpeg_compress_struct* cinfo, const uint8_t* image,
                                 bool singleChannel) {
  return singleChannel ? compressSingleChannel(cinfo, image) : compressYuv(cinfo, image);
}

bool JpegEncoderHelper::compressSingleChannel(jpeg_compress_struct* cinfo, const uint8_t* image) {
  return feedStep(cinfo, image, true);
}

bool JpegEncoderHelper::compressYuv(jpeg_compress_struct* cinfo, const uint8_t* image) {
  return feedStep(cinfo, image, false);
}

bool JpegEncoderHelper::feedStep(jpeg_compress_struct* cinfo, const uint8_t* image,
                                 bool singleChannel) {
  // Also creates the state on first use, which keepError and feed reach through state_ without a
  // check.
  state().errorText[0] = '\0';
  if (image == nullptr) return failMissingImage();
  // With all rows already taken there is nothing to feed, which counts as success. This comes
  // before the state test, so that test applies only while rows remain.
  if (cinfo->next_scanline >= cinfo->image_height) return true;
  if (!isStartedFor(cinfo, singleChannel ? kGreySampling : k420Sampling)) {
    return fail(singleChannel ? "compressSingleChannel needs a started one-component compression "
                                "sampled 1x1."
                              : "compressYuv needs a started three-component compression sampled "
                                "2x2, 1x1, 1x1.");
  }
  // Taken from the started object, so the planes are laid out for the size libjpeg is compressing.
  const uint32_t width = cinfo->image_width, height = cinfo->image_height;
  const detail::FeedOutcome outcome =
      feed(cinfo, singleChannel ? detail::classicGreySource(image, width, height)
                                : detail::classicYuvSource(image, width, height));
  if (outcome == detail::FeedOutcome::kRefused) return failRefusedBatch();
  return outcome == detail::FeedOutcome::kFed;
}

detail::FeedOutcome JpegEncoderHelper::feed(jpeg_compress_struct* cinfo,
                                            const detail::FrameSource& source) {
  try {
    // The scratch rows live in the state and carry over from one feed to the next.
    return detail::feedFrame(cinfo, source, state_->feederScratch);
  } catch (const std::bad_alloc&) {  // the scratch rows could not grow: outside libjpeg's frames
    fail(kNoMemoryForRows);
    throw;
  }
}

// Reads neither client_data nor the sink, so it also suits a compress object that no helper has
// set up.
void JpegEncoderHelper::outputErrorMessage(jpeg_common_struct* cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, "%s\n", message);
}

void JpegEncoderHelper::logLibjpegMessage(jpeg_common_struct* cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  // Valid only for an object whose client_data points to a helper, as run arranges.
  static_cast<const JpegEncoderHelper*>(cinfo->client_data)->logLibjpegLine(message);
}

void JpegEncoderHelper::logLibjpegLine(const char* message) const noexcept {
  if (!toSink(BRENNIC_LOG_ERROR, message))
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, "%s\n", message);
}

// For messages from strips, which still need their log line; run calls keepError alone.
bool JpegEncoderHelper::failLibjpegError(const char* message) noexcept {
  logLibjpegLine(message);
  return keepError(message);
}

// The text is an argument to "%s", so percent signs in it print as they are. Returning false lets
// callers write `return fail(...)`.
bool JpegEncoderHelper::fail(const char* message) noexcept {
  if (!toSink(BRENNIC_LOG_ERROR, message))
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, "%s", message);
  return keepError(message);
}

// The fixed lines are logged as their own format, without arguments.
bool JpegEncoderHelper::failRefusedBatch() noexcept {
  if (!toSink(BRENNIC_LOG_ERROR, kRefusedBatch))
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, kRefusedBatch);
  return keepError(kRefusedBatch);
}

bool JpegEncoderHelper::failMissingImage() noexcept {
  if (!toSink(BRENNIC_LOG_ERROR, kMissingImage))
    __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, kMissingImage);
  return keepError(kMissingImage);
}

bool JpegEncoderHelper::keepError(const char* message) noexcept {
  char* const kept = state_->errorText;
  // The first error wins, so a follow-up failure cannot hide its cause; the slot opens again when
  // a new call blanks it. Text longer than kErrorTextSize - 1 characters is cut.
  if (kept[0] == '\0') std::snprintf(kept, detail::EncoderState::kErrorTextSize, "%s", message);
  return false;
}

void JpegEncoderHelper::logSuccess(int width, int height) const {
  const int frameSize = frameSizeForLog(width, height);
  const size_t streamSize = state_->stream.size();
  // Without a sink the logger formats the line itself; a sink takes finished text, so the line is
  // built in a local buffer that lasts only for the call.
  if (logSink_ == nullptr) {
    __brennic_log_print(BRENNIC_LOG_INFO, nullptr, kSuccessFormat, frameSize, width, height,
                        streamSize);
    return;
  }
  char line[kSuccessLineSize];
  std::snprintf(line, sizeof line, kSuccessFormat, frameSize, width, height, streamSize);
  logSink_(logContext_, BRENNIC_LOG_INFO, line);
}

void JpegEncoderHelper::setLogSink(LogSink sink, void* context) noexcept {
  logSink_ = sink;
  // A null sink drops the context too and brings back the platform log. Otherwise the pointer is
  // held as given and must stay valid while the sink is set.
  logContext_ = sink != nullptr ? context : nullptr;
}

// Returns whether a sink took the line; on false the caller prints it to the platform log. Since
// this is noexcept, an exception from the sink would end the program here, while logSuccess lets
// one through.
bool JpegEncoderHelper::toSink(int priority, const char* line) const noexcept {
  if (logSink_ == nullptr) return false;
  logSink_(logContext_, priority, line);
  return true;
}

}  // namespace tamsel
}  // namespace brennic
