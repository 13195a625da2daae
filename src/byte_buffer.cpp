// Growth of the output vector.
#include "byte_buffer.h"

#include <new>

namespace brennic {
namespace tamsel {
namespace detail {

void ByteBuffer::resize(size_t size) {
  if (size <= capacity_) {
    size_ = size;
    return;
  }
  // Doubling keeps the total of any copies made by realloc below twice the final size.
  size_t capacity = 2 * capacity_ > size ? 2 * capacity_ : size;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr && capacity > size) {
    capacity = size;  // the doubling may be what does not fit
    grown = std::realloc(data_, capacity);
  }
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(grown);
  capacity_ = capacity;
  size_ = size;
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
