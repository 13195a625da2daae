// Growth of the output vector.
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "tamsel/jpeg_encoder_helper.h"

namespace brennic {
namespace tamsel {
namespace detail {

void ByteBuffer::resize(size_t size) {
  if (size <= capacity_) {
    size_ = size;
    return;
  }
  if (size > static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max())) {
    throw std::length_error("the JPEG output would exceed the largest possible buffer");
  }
  // Doubling keeps the total of any copies made by realloc below twice the final size.
  const size_t doubled = capacity_ > std::numeric_limits<size_t>::max() / 2 ? size : 2 * capacity_;
  size_t capacity = doubled > size ? doubled : size;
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
