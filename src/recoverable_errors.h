// libjpeg error handling that returns to the caller instead of ending the process.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours logs the message through output_message and longjmps back to the
// innermost guarded call. The setjmp lives in runGuarded(), a small frame of
// its own in its own translation unit, so a jump only ever skips libjpeg's C
// frames and trivially destructible lambdas: no C++ destructor is skipped, and
// no exception ever crosses a libjpeg frame.
#ifndef TAMSEL_SRC_RECOVERABLE_ERRORS_H_
#define TAMSEL_SRC_RECOVERABLE_ERRORS_H_

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <exception>
#include <type_traits>

namespace brennic {
namespace tamsel {
namespace detail {

struct RecoverableErrorManager {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part through cinfo->err
  std::jmp_buf recoveryPoint;
  bool failed = false;                 // a fatal libjpeg error ended the compression
  char message[JMSG_LENGTH_MAX] = {};  // that error's text
  // An exception caught inside a libjpeg callback, rethrown once libjpeg is out of the way.
  std::exception_ptr pendingException;
};

// Makes `errors` cinfo's error manager: libjpeg's standard one, with
// `outputMessage` as its output hook and our error_exit.
void installRecoverableErrors(jpeg_compress_struct* cinfo, RecoverableErrorManager* errors,
                              void (*outputMessage)(j_common_ptr));

// The manager behind cinfo->err when it was installed by installRecoverableErrors(), else null.
RecoverableErrorManager* recoverableErrorsOf(j_common_ptr cinfo);

using GuardedCall = void (*)(void* context);

// Runs call(context). Returns false when a fatal libjpeg error ended it; the
// message has then been logged and the compress object may only be destroyed.
// With a foreign error manager the call runs unguarded and the host's manager decides.
bool runGuarded(j_common_ptr cinfo, GuardedCall call, void* context);

// runGuarded() for a lambda or other callable, which must capture only references.
template <typename Call>
bool callGuarded(j_compress_ptr cinfo, Call&& call) {
  return runGuarded(
      reinterpret_cast<j_common_ptr>(cinfo),
      [](void* context) { (*static_cast<std::remove_reference_t<Call>*>(context))(); }, &call);
}

// Inside a catch block of a libjpeg callback: keeps the exception being
// handled for rethrowing once libjpeg is out of the way. With a foreign error
// manager there is nowhere to keep it and it is dropped.
void keepCurrentException(j_compress_ptr cinfo) noexcept;

// After that catch block has ended: raises libjpeg's out-of-memory error.
// Under our manager it does not return; a foreign manager's error_exit might.
void raiseOutOfMemory(j_compress_ptr cinfo);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_RECOVERABLE_ERRORS_H_
