#include "allocation_faults.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Sanitizers bring their own allocator: no heap count under any, and
// ThreadSanitizer's operator new cannot be replaced either.
#if defined(__SANITIZE_ADDRESS__)
#define TAMSEL_TEST_NO_HEAP_COUNT
#elif defined(__SANITIZE_THREAD__)
#define TAMSEL_TEST_NO_HEAP_COUNT
#define TAMSEL_TEST_NO_FAULTS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMSEL_TEST_NO_HEAP_COUNT
#elif __has_feature(thread_sanitizer)
#define TAMSEL_TEST_NO_HEAP_COUNT
#define TAMSEL_TEST_NO_FAULTS
#endif
#endif

namespace tamsel_test {
namespace {

std::atomic<bool> counting{false};
std::atomic<size_t> counted{0};
std::atomic<size_t> failAt{0};
thread_local int uncountedDepth = 0;

}  // namespace

AllocationFaults::AllocationFaults(size_t failing) {
  counted = 0;
  failAt = failing;
  counting = true;
}

AllocationFaults::~AllocationFaults() { counting = false; }

size_t AllocationFaults::allocations() const { return counted; }

bool AllocationFaults::available() {
#ifdef TAMSEL_TEST_NO_FAULTS
  return false;
#else
  return true;
#endif
}

UncountedAllocations::UncountedAllocations() { ++uncountedDepth; }

UncountedAllocations::~UncountedAllocations() { --uncountedDepth; }

bool countsAllocation() { return counting && uncountedDepth == 0; }

}  // namespace tamsel_test

#ifndef TAMSEL_TEST_NO_FAULTS
void* operator new(std::size_t size) {
  using namespace tamsel_test;
  if (countsAllocation() && ++counted == failAt) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

// The heap count: this binary's malloc family forwards to glibc's own and
// keeps the usable size of every live block. Sanitizers replace the
// allocator themselves, so they get none of this.

#ifdef TAMSEL_TEST_NO_HEAP_COUNT
bool tamsel_test::builtWithSanitizer() { return true; }
long long tamsel_test::liveHeapBytes() { return -1; }
#else
namespace {
std::atomic<long long> heapBytes{0};
}

bool tamsel_test::builtWithSanitizer() { return false; }
long long tamsel_test::liveHeapBytes() { return heapBytes; }

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

static void* counted(void* block) {
  if (block != nullptr) heapBytes += malloc_usable_size(block);
  return block;
}

void* malloc(size_t size) { return counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void free(void* block) {
  if (block != nullptr) heapBytes -= malloc_usable_size(block);
  __libc_free(block);
}
void* realloc(void* block, size_t size) {
  const size_t before = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved != nullptr || size == 0) heapBytes -= before;
  return counted(moved);
}
void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
}
#endif
