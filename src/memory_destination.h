// The libjpeg destination that writes a stream straight into a ByteBuffer.
#ifndef TAMSEL_SRC_MEMORY_DESTINATION_H_
#define TAMSEL_SRC_MEMORY_DESTINATION_H_

#include "byte_buffer.h"
#include "recoverable_errors.h"

namespace brennic {
namespace tamsel {
namespace detail {

// Makes `bytes` the receiver of cinfo's output, from its first byte on. The
// record comes from cinfo's permanent pool and is freed with cinfo; `bytes`
// must outlive the compression. Call before jpeg_start_compress.
void setBufferDestination(j_compress_ptr cinfo, ByteBuffer& bytes);

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_MEMORY_DESTINATION_H_
