// The fuzzers' reading of their input (bytes, words and filled buffers from
// the front, zeros once it runs out, so that every input means something),
// and their findings.
#ifndef TAMSEL_FUZZ_FUZZ_INPUT_H_
#define TAMSEL_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tamsel_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  bool bit(uint8_t flags, int which) const { return (flags >> which & 1) != 0; }
  // The rest of the input, repeated to fill `bytes` (zeros if there is none).
  std::vector<uint8_t> fill(size_t bytes) const {
    std::vector<uint8_t> out(bytes, 0);
    if (at_ < size_) {
      for (size_t i = 0; i < bytes; ++i) out[i] = data_[at_ + i % (size_ - at_)];
    }
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Aborts with `what` on standard error unless `holds`: a finding.
inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace tamsel_fuzz

#endif  // TAMSEL_FUZZ_FUZZ_INPUT_H_
