// The encoder's output vector and scratch rows.
#ifndef TAMSEL_SRC_BYTE_BUFFER_H_
#define TAMSEL_SRC_BYTE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace brennic {
namespace tamsel {
namespace detail {

// The output vector of JpegEncoderHelper: a growable, contiguous run of bytes
// (start, size, capacity). Unlike std::vector it leaves the bytes it grows by
// uninitialised, since libjpeg writes every byte of an output window before
// it becomes part of the stream, and it grows with realloc, which can move a
// large block by remapping its pages instead of copying them.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    swap(other);
    return *this;
  }
  ~ByteBuffer() { std::free(data_); }

  uint8_t* data() noexcept { return data_; }
  const uint8_t* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  // Size 0; the storage stays.
  void clear() noexcept { size_ = 0; }
  // Sets the size; bytes beyond the old size are uninitialised. Throws
  // std::bad_alloc and leaves the buffer as it was when the storage cannot grow.
  void resize(size_t size);

 private:
  void swap(ByteBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_BYTE_BUFFER_H_
