/*
 * Turns a fatal libjpeg error into a false return from runGuarded(). The error exit logs and
 * stores the message, sets `failed` and jumps to the recovery point that runGuarded() set; from
 * then on that manager refuses further guarded calls.
 */
#include "recoverable_errors.h"

#include <jerror.h>

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

[[noreturn]] void recoverFromError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<RecoverableErrorManager*>(cinfo->err);
  (*cinfo->err->output_message)(cinfo);
  (*cinfo->err->format_message)(cinfo, errors->message);
  errors->failed = true;
  std::longjmp(errors->recoveryPoint, 1);
}

}  // namespace

void installRecoverableErrors(jpeg_compress_struct* cinfo, RecoverableErrorManager* errors,
                              void (*outputMessage)(j_common_ptr)) {
  // jpeg_std_error() fills in every hook, so ours must be set after it.
  cinfo->err = jpeg_std_error(&errors->manager);
  errors->manager.output_message = outputMessage;
  errors->manager.error_exit = recoverFromError;
}

RecoverableErrorManager* recoverableErrorsOf(j_common_ptr cinfo) {
  // Our error_exit serves as the type tag: only then is cinfo->err known to head a
  // RecoverableErrorManager, which makes the cast valid.
  if (cinfo->err == nullptr || cinfo->err->error_exit != recoverFromError) return nullptr;
  return reinterpret_cast<RecoverableErrorManager*>(cinfo->err);
}

// Kept out of line: the frame that calls setjmp must hold nothing that a jump
// back into it could leave half-done.
__attribute__((noinline)) bool runGuarded(j_common_ptr cinfo, GuardedCall call, void* context) {
  RecoverableErrorManager* errors = recoverableErrorsOf(cinfo);
  if (errors == nullptr) {
    call(context);
    return true;
  }
  if (errors->failed) return false;
  // setjmp gives 0 when first called and 1 when recoverFromError() jumps back here.
  if (setjmp(errors->recoveryPoint) != 0) return false;
  call(context);
  return true;
}

void keepCurrentException(j_compress_ptr cinfo) noexcept {
  if (RecoverableErrorManager* errors =
          recoverableErrorsOf(reinterpret_cast<j_common_ptr>(cinfo))) {
    errors->pendingException = std::current_exception();
  }
}

void raiseOutOfMemory(j_compress_ptr cinfo) { ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0); }

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
