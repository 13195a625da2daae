// Memory whose first or last byte touches an unreadable page, so that a read
// before or past it faults.
#ifndef TAMSEL_TESTS_GUARDED_BYTES_H_
#define TAMSEL_TESTS_GUARDED_BYTES_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tamsel_test {

// Fills every byte that a test does not set.
constexpr uint8_t kJunk = 0xA5;

// `size` bytes flush against an unreadable page: the first byte right after
// one (Flush::kLow) or the last byte right before one (Flush::kHigh).
enum class Flush { kLow, kHigh };
class GuardedBytes {
 public:
  GuardedBytes(size_t size, Flush flush) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page;
    length_ = (pages + 2) * page;
    mapping_ = static_cast<uint8_t*>(
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (mapping_ == MAP_FAILED) std::abort();
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + (pages + 1) * page, page, PROT_NONE);
    data_ = flush == Flush::kLow ? mapping_ + page : mapping_ + (pages + 1) * page - size;
    std::memset(data_, kJunk, size);
  }
  ~GuardedBytes() { munmap(mapping_, length_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* data() { return data_; }

 private:
  uint8_t* mapping_;
  uint8_t* data_;
  size_t length_;
};

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_GUARDED_BYTES_H_
