#include "fuzz_support.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace tamsel_fuzz {
namespace {

std::atomic<int> errorLines{0};
std::atomic<int> otherLines{0};

std::atomic<bool> injecting{false};
std::atomic<size_t> counted{0};
std::atomic<size_t> failAt{0};
std::atomic<bool> refusedOne{false};
// Whether this thread runs the program's code yet: a new thread's first
// allocations are the sanitizer runtime's own start-up (pthread_getattr_np),
// which aborts on a refusal, where the program would see pthread_create fail.
thread_local bool inProgramCode = false;

bool refuseThisAllocation() {
  if (!injecting.load(std::memory_order_relaxed) || !inProgramCode) return false;
  if (++counted != failAt.load()) return false;
  refusedOne = true;
  errno = ENOMEM;
  return true;
}

}  // namespace

LogCounts logCounts() { return {errorLines.load(), otherLines.load()}; }

void resetLogCounts() { errorLines = otherLines = 0; }

InjectedAllocationFailure::InjectedAllocationFailure(size_t failing) {
  inProgramCode = true;
  counted = 0;
  refusedOne = false;
  failAt = failing;
  injecting = failing != 0;
}

InjectedAllocationFailure::~InjectedAllocationFailure() { injecting = false; }

bool InjectedAllocationFailure::struck() const { return refusedOne.load(); }

}  // namespace tamsel_fuzz

extern "C" int __brennic_log_print(int priority, const char*, const char*, ...) {
  ++(priority == 6 ? tamsel_fuzz::errorLines : tamsel_fuzz::otherLines);
  return 0;
}

// malloc's family forwards to the allocator underneath: AddressSanitizer's
// (its interceptors are weak, so these take their place) or glibc's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMSEL_FUZZ_ASAN
#endif
#endif
extern "C" {
#ifdef TAMSEL_FUZZ_ASAN
void* __interceptor_malloc(size_t);
void* __interceptor_calloc(size_t, size_t);
void* __interceptor_realloc(void*, size_t);
int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
#define TAMSEL_REAL(name) __interceptor_##name
#else
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
#define TAMSEL_REAL(name) __libc_##name
#endif

void* malloc(size_t size) {
  return tamsel_fuzz::refuseThisAllocation() ? nullptr : TAMSEL_REAL(malloc)(size);
}
void* calloc(size_t count, size_t size) {
  return tamsel_fuzz::refuseThisAllocation() ? nullptr : TAMSEL_REAL(calloc)(count, size);
}
void* realloc(void* block, size_t size) {
  return tamsel_fuzz::refuseThisAllocation() ? nullptr : TAMSEL_REAL(realloc)(block, size);
}

// Every thread starts in startInProgramCode, which marks it, once the
// runtime has set it up, as running the program's code.
struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

static void* startInProgramCode(void* context) {
  const ThreadStart start = *static_cast<ThreadStart*>(context);
  free(context);
  tamsel_fuzz::inProgramCode = true;
  return start.routine(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument) {
#ifdef TAMSEL_FUZZ_ASAN
  static const auto create = __interceptor_pthread_create;
#else
  static const auto create =
      reinterpret_cast<decltype(&pthread_create)>(dlsym(RTLD_NEXT, "pthread_create"));
#endif
  // Not an injected failure: the runtime's pthread_create allocates nothing of the program's.
  auto* start = static_cast<ThreadStart*>(TAMSEL_REAL(malloc)(sizeof(ThreadStart)));
  if (start == nullptr) return EAGAIN;
  *start = {routine, argument};
  const int created = create(thread, attributes, startInProgramCode, start);
  if (created != 0) free(start);
  return created;
}
}

// operator new on the malloc above, every unaligned form, so that new and
// delete always pair as malloc and free do (the aligned forms stay the
// runtime's, pairing with its own aligned delete).
void* operator new(std::size_t size) {
  if (void* block = malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
