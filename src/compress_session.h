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
