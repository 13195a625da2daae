// What the encoder fuzzers link into their binary, where it must be to take
// the library's calls: a __brennic_log_print that counts lines instead of
// printing them, and an allocator that fails the allocation an input chooses
// (malloc's family and operator new, which the library, libjpeg and the
// standard library all reach), as libwebp's fuzzers inject their failures.
#ifndef TAMSEL_FUZZ_FUZZ_SUPPORT_H_
#define TAMSEL_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <new>

#include "fuzz_input.h"

namespace tamsel_fuzz {

// The library's lines since the last resetLogCounts(), by priority.
struct LogCounts {
  int errors;  // priority 6
  int others;
};
LogCounts logCounts();
void resetLogCounts();

// While alive, the `failing`-th allocation (from 1) on any thread fails:
// malloc, calloc and realloc return null, operator new throws
// std::bad_alloc. 0 fails none. One at a time.
class InjectedAllocationFailure {
 public:
  explicit InjectedAllocationFailure(size_t failing);
  ~InjectedAllocationFailure();
  InjectedAllocationFailure(const InjectedAllocationFailure&) = delete;
  InjectedAllocationFailure& operator=(const InjectedAllocationFailure&) = delete;
  // Whether the chosen allocation came and was refused.
  bool struck() const;
};

// What one encoder call did under an injected failure: returned false or
// true, or threw std::bad_alloc, which only an injected failure may cause.
enum class Outcome { kRefused, kDone, kThrew };
struct Attempt {
  Outcome outcome;
  bool struck;  // the chosen allocation came and was refused
};
template <typename Call>
Attempt attemptFailing(size_t failing, Call call) {
  Attempt attempt{Outcome::kRefused, false};
  {
    const InjectedAllocationFailure failure(failing);
    try {
      attempt.outcome = call() ? Outcome::kDone : Outcome::kRefused;
    } catch (const std::bad_alloc&) {
      attempt.outcome = Outcome::kThrew;
    }
    attempt.struck = failure.struck();
  }
  check(attempt.outcome != Outcome::kThrew || attempt.struck,
        "std::bad_alloc without an allocation failure");
  return attempt;
}

}  // namespace tamsel_fuzz

#endif  // TAMSEL_FUZZ_FUZZ_SUPPORT_H_
