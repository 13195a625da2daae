#include "allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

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

UncountedAllocations::UncountedAllocations() { ++uncountedDepth; }

UncountedAllocations::~UncountedAllocations() { --uncountedDepth; }

bool countsAllocation() { return counting && uncountedDepth == 0; }

}  // namespace tamsel_test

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
