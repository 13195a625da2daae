// The encoder object, the one-shot encode call around libjpeg and its settings.
#include "tamsel/jpeg_encoder_helper.h"

#include <brennic/log.h>

#include <climits>
#include <exception>

#include "recoverable_errors.h"
#include "row_batches.h"

namespace brennic {
namespace tamsel {
namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;

// The libjpeg state of one encode. Its destruction releases the compress
// object on every way out of encode(), exceptions included.
class CompressSession {
 public:
  CompressSession() {
    detail::installRecoverableErrors(&cinfo_, &errors_, JpegEncoderHelper::outputErrorMessage);
  }
  ~CompressSession() { jpeg_destroy_compress(&cinfo_); }
  CompressSession(const CompressSession&) = delete;
  CompressSession& operator=(const CompressSession&) = delete;

  j_compress_ptr cinfo() { return &cinfo_; }
  bool failed() const { return errors_.failed; }
  std::exception_ptr takePendingException() { return std::move(errors_.pendingException); }

 private:
  detail::RecoverableErrorManager errors_;
  jpeg_compress_struct cinfo_{};  // zeroed, so that destroying it is safe even if creation failed
};

struct EncodeRequest {
  const uint8_t* image;
  int width;
  int height;
  int quality;
  const void* iccProfile;
  unsigned int iccProfileSize;
  bool singleChannel;
};

// Runs one compression from creation to destruction of its compress object.
// An exception caught inside a libjpeg callback is handed out in `pending`.
bool runCompression(JpegEncoderHelper& encoder, const EncodeRequest& request,
                    std::exception_ptr& pending) {
  CompressSession session;
  j_compress_ptr cinfo = session.cinfo();
  bool ok = detail::callGuarded(cinfo, [&] {
    jpeg_create_compress(cinfo);
    encoder.setJpegDestination(cinfo);
    encoder.setJpegCompressStruct(request.width, request.height, request.quality, cinfo,
                                  request.singleChannel);
    jpeg_start_compress(cinfo, TRUE);
    if (request.iccProfile != nullptr && request.iccProfileSize != 0) {
      jpeg_write_marker(cinfo, kIccMarker, static_cast<const JOCTET*>(request.iccProfile),
                        request.iccProfileSize);
    }
  });
  ok = ok && encoder.compress(cinfo, request.image, request.singleChannel);
  // Finished whatever the feeder's result, unless a fatal error already ended
  // the compression; an image left incomplete is such an error.
  if (!session.failed())
    ok = detail::callGuarded(cinfo, [&] { jpeg_finish_compress(cinfo); }) && ok;
  pending = session.takePendingException();
  return ok;
}

// Empties the stream when the call that owns it does not succeed, so that a
// failure is never mistaken for a JPEG.
class ClearUnlessKept {
 public:
  explicit ClearUnlessKept(detail::ByteBuffer& bytes) : bytes_(bytes) {}
  ~ClearUnlessKept() {
    if (!kept_) bytes_.clear();
  }
  ClearUnlessKept(const ClearUnlessKept&) = delete;
  ClearUnlessKept& operator=(const ClearUnlessKept&) = delete;
  void keep() { kept_ = true; }

 private:
  detail::ByteBuffer& bytes_;
  bool kept_ = false;
};

// The size of a 4:2:0 frame at 12 bits per pixel, as the success line reports
// it; saturated where it leaves the range of int.
int frameSizeForLog(int width, int height) {
  const long long size = static_cast<long long>(width) * height * 12 / 8;
  if (size > INT_MAX) return INT_MAX;
  if (size < INT_MIN) return INT_MIN;
  return static_cast<int>(size);
}

}  // namespace

JpegEncoderHelper::JpegEncoderHelper() = default;

JpegEncoderHelper::~JpegEncoderHelper() = default;

bool JpegEncoderHelper::compressImage(const void* image, int width, int height, int quality,
                                      const void* iccProfile, unsigned int iccProfileSize,
                                      bool singleChannel) {
  encodedBytes.clear();
  if (!encode(image, width, height, quality, iccProfile, iccProfileSize, singleChannel)) {
    return false;
  }
  __brennic_log_print(BRENNIC_LOG_INFO, nullptr, "Compressed JPEG: %d[%dx%d] -> %zu bytes",
                      frameSizeForLog(width, height), width, height, encodedBytes.size());
  return true;
}

void* JpegEncoderHelper::getCompressedImagePtr() { return encodedBytes.data(); }

size_t JpegEncoderHelper::getCompressedImageSize() { return encodedBytes.size(); }

bool JpegEncoderHelper::encode(const void* image, int width, int height, int quality,
                               const void* iccProfile, unsigned int iccProfileSize,
                               bool singleChannel) {
  ClearUnlessKept output(encodedBytes);
  if (image == nullptr) return detail::reportMissingImage();
  const EncodeRequest request{static_cast<const uint8_t*>(image),
                              width,
                              height,
                              quality,
                              iccProfile,
                              iccProfileSize,
                              singleChannel};
  std::exception_ptr pending;
  const bool ok = runCompression(*this, request, pending);
  if (pending) std::rethrow_exception(pending);
  if (ok) output.keep();
  return ok;
}

void JpegEncoderHelper::setJpegCompressStruct(int width, int height, int quality,
                                              jpeg_compress_struct* cinfo, bool singleChannel) {
  const J_COLOR_SPACE colorSpace = singleChannel ? JCS_GRAYSCALE : JCS_YCbCr;
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = singleChannel ? 1 : 3;
  cinfo->in_color_space = colorSpace;
  // jpeg_set_defaults() resets what follows it, and jpeg_set_colorspace() the sampling.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_set_colorspace(cinfo, colorSpace);
  cinfo->raw_data_in = TRUE;
  cinfo->dct_method = JDCT_IFAST;
  if (!singleChannel) {
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int component = 1; component < 3; ++component) {
      cinfo->comp_info[component].h_samp_factor = 1;
      cinfo->comp_info[component].v_samp_factor = 1;
    }
  }
}

bool JpegEncoderHelper::compress(jpeg_compress_struct* cinfo, const uint8_t* image,
                                 bool singleChannel) {
  return singleChannel ? compressSingleChannel(cinfo, image) : compressYuv(cinfo, image);
}

void JpegEncoderHelper::outputErrorMessage(jpeg_common_struct* cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  __brennic_log_print(BRENNIC_LOG_ERROR, nullptr, "%s\n", message);
}

}  // namespace tamsel
}  // namespace brennic
