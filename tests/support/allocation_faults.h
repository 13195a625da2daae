// Makes a chosen heap allocation fail, and counts the live heap: the test
// binary replaces malloc's family and the global operator new, which the
// library's, libjpeg's and the standard library's allocations all reach.
#ifndef TAMSEL_TESTS_ALLOCATION_FAULTS_H_
#define TAMSEL_TESTS_ALLOCATION_FAULTS_H_

#include <cstddef>

namespace tamsel_test {

class AllocationFaults {
 public:
  // Counts allocations on this thread (or, with allThreads, on every
  // thread) from now on; the `failing`-th one (from 1) fails: malloc and
  // realloc return null, operator new throws std::bad_alloc. 0 fails none
  // and only counts. One object at a time may count on every thread.
  explicit AllocationFaults(size_t failing, bool allThreads = false);
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  size_t allocations() const;  // made (or refused) since construction
  // False where the build cannot replace the allocator (sanitizers).
  static bool available();
};

// Bytes of heap in use, counted exactly over malloc and operator new alike:
// libjpeg's memory as well as the library's. -1 where the count is not kept.
long long liveHeapBytes();

// Whether a sanitizer runs this binary: it holds freed memory back, so that
// resident memory says nothing about leaks.
bool builtWithSanitizer();

// Keeps the test's own bookkeeping (such as captured log lines) out of the
// count on this thread while alive.
class UncountedAllocations {
 public:
  UncountedAllocations();
  ~UncountedAllocations();
  UncountedAllocations(const UncountedAllocations&) = delete;
  UncountedAllocations& operator=(const UncountedAllocations&) = delete;
};

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_ALLOCATION_FAULTS_H_
