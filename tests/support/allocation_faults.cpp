/*
 * Puts a counting layer between the program's heap calls and glibc. The replaced allocation
 * functions first ask failThisAllocation() whether to refuse, then forward to the __libc_
 * functions and add the block's usable size to heapBytes, which free takes off again.
 * AllocationFaults holds no data itself: its constructor arms either this thread's counters or the
 * atomics shared by all threads, and its destructor disarms them. Under a sanitizer the
 * replacements are left out and the queries return fixed answers.
 */
#include "allocation_faults.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <new>

// Sanitizers bring their own allocator, which cannot be replaced.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMSEL_TEST_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMSEL_TEST_SANITIZED
#endif
#endif

namespace tamsel_test {
namespace {

thread_local bool counting = false;
thread_local size_t counted = 0;
thread_local size_t failAt = 0;
// A depth rather than a flag, so that nested UncountedAllocations objects keep counting off until
// the outermost one is gone.
thread_local int uncountedDepth = 0;
// The count on every thread, for allocations made by the library's workers.
std::atomic<bool> countingEverywhere{false};
std::atomic<size_t> countedEverywhere{0};
std::atomic<size_t> failEverywhereAt{0};

}  // namespace

// True when this allocation is the one to fail.
bool failThisAllocation() {
  if (uncountedDepth > 0) return false;
  if (countingEverywhere.load()) return ++countedEverywhere == failEverywhereAt.load();
  if (!counting) return false;
  // The count is raised before it is compared, so with failAt 2 the first allocation gives 1 and
  // passes, the second gives 2 and fails, and later ones pass again. A failAt of 0 is never
  // matched.
  return ++counted == failAt;
}

AllocationFaults::AllocationFaults(size_t failing, bool allThreads) {
  if (allThreads) {
    countedEverywhere = 0;
    failEverywhereAt = failing;
    // Switched on last: other threads may be allocating already and must find the count and the
    // limit set.
    countingEverywhere = true;
    return;
  }
  counted = 0;
  failAt = failing;
  counting = true;
}

AllocationFaults::~AllocationFaults() {
  counting = false;
  countingEverywhere = false;
}

size_t AllocationFaults::allocations() const {
  return countingEverywhere ? countedEverywhere.load() : counted;
}

UncountedAllocations::UncountedAllocations() { ++uncountedDepth; }

UncountedAllocations::~UncountedAllocations() { --uncountedDepth; }

#ifndef TAMSEL_TEST_SANITIZED
std::atomic<long long> heapBytes{0};
#endif

#ifdef TAMSEL_TEST_SANITIZED
bool AllocationFaults::available() { return false; }
long long liveHeapBytes() { return -1; }
bool builtWithSanitizer() { return true; }
#else
bool AllocationFaults::available() { return true; }
long long liveHeapBytes() { return heapBytes; }
bool builtWithSanitizer() { return false; }
#endif

}  // namespace tamsel_test

#ifndef TAMSEL_TEST_SANITIZED
// malloc's family forwards to glibc's own, keeping the usable size of every
// live block and failing the chosen allocation.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

static void* tracked(void* block) {
  if (block != nullptr) tamsel_test::heapBytes += malloc_usable_size(block);
  return block;
}

static bool refused() {
  if (!tamsel_test::failThisAllocation()) return false;
  errno = ENOMEM;
  return true;
}

void* malloc(size_t size) { return refused() ? nullptr : tracked(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) {
  return refused() ? nullptr : tracked(__libc_calloc(count, size));
}
void free(void* block) {
  // The size has to be read while the block is still allocated.
  if (block != nullptr) tamsel_test::heapBytes -= malloc_usable_size(block);
  __libc_free(block);
}
void* realloc(void* block, size_t size) {
  if (refused()) return nullptr;
  const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  // A realloc that fails leaves the old block alive, so its bytes stay counted. With size 0 a null
  // result means that the block was freed, so they come off.
  if (moved != nullptr || size == 0) tamsel_test::heapBytes -= before;
  return tracked(moved);
}
void* memalign(size_t alignment, size_t size) {
  return refused() ? nullptr : tracked(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  // The error goes back as the return value, and *out is left as it was.
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
}

// operator new on top of the malloc above, so that both count once.
void* operator new(std::size_t size) {
  // Zero bytes are asked for as one, so that null can only mean failure.
  if (void* block = malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
#endif
