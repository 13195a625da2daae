// What the encoder fuzzers link into their binary, where it must be to take
// the library's calls: a __brennic_log_print that counts lines instead of
// printing them, and an allocator that fails the allocation an input chooses
// (malloc's family and operator new, which the library, libjpeg and the
// standard library all reach), as libwebp's fuzzers inject their failures.
#ifndef TAMSEL_FUZZ_FUZZ_SUPPORT_H_
#define TAMSEL_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>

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

// Aborts with `what` on standard error unless `holds`: a finding.
void check(bool holds, const char* what);

}  // namespace tamsel_fuzz

#endif  // TAMSEL_FUZZ_FUZZ_SUPPORT_H_
