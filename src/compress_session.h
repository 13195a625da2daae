// The libjpeg state of one encode, released on every way out of it.
#ifndef TAMSEL_SRC_COMPRESS_SESSION_H_
#define TAMSEL_SRC_COMPRESS_SESSION_H_

#include <exception>
#include <utility>

#include "recoverable_errors.h"

namespace brennic {
namespace tamsel {
namespace detail {

// A compress object under our recoverable error manager. Its destruction
// releases the object, exceptions included; libjpeg's messages go to
// `outputMessage`.
class CompressSession {
 public:
  explicit CompressSession(void (*outputMessage)(j_common_ptr)) {
    installRecoverableErrors(&cinfo_, &errors_, outputMessage);
  }
  ~CompressSession() { jpeg_destroy_compress(&cinfo_); }
  CompressSession(const CompressSession&) = delete;
  CompressSession& operator=(const CompressSession&) = delete;

  j_compress_ptr cinfo() { return &cinfo_; }
  // Whether jpeg_create_compress has made the object (and it has not been released since).
  bool created() const { return cinfo_.global_state != 0; }
  // Destroys the object, and forgets any failure, so that it can be created
  // anew; after a failure libjpeg's state is not trusted for another image.
  void release() {
    jpeg_destroy_compress(&cinfo_);
    cinfo_ = jpeg_compress_struct{};
    errors_.failed = false;
    errors_.message[0] = '\0';
    errors_.pendingException = nullptr;
    installRecoverableErrors(&cinfo_, &errors_, errors_.manager.output_message);
  }
  bool failed() const { return errors_.failed; }
  const char* message() const { return errors_.message; }
  std::exception_ptr takePendingException() { return std::move(errors_.pendingException); }

 private:
  RecoverableErrorManager errors_;
  jpeg_compress_struct cinfo_{};  // zeroed, so that destroying it is safe even if creation failed
};

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_COMPRESS_SESSION_H_
