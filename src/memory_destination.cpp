// The libjpeg destination that writes the stream straight into a ByteBuffer
// (the encoder's stream, or a strip's own buffer).
//
// The vector itself is libjpeg's output buffer: one chunk when compression
// starts, one more chunk each time libjpeg fills the window, trimmed to the
// bytes written at the end. Its start and size are read afresh in every
// callback, since a growth may move the storage.
#include "memory_destination.h"

#include <new>

#include "encoder_state.h"
#include "tamsel/jpeg_encoder_helper.h"

namespace brennic {
namespace tamsel {
namespace {

constexpr size_t kOutputChunkSize = 16384;

struct EncoderDestination {
  jpeg_destination_mgr manager;  // first: cinfo->dest addresses the whole record
  detail::ByteBuffer* bytes;     // not owned; outlives the compress object
};

static_assert(std::is_same<boolean, int>::value,
              "emptyOutputBuffer is declared to return int, libjpeg's boolean");

EncoderDestination* destinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<EncoderDestination*>(cinfo->dest);
}

}  // namespace

void detail::setBufferDestination(j_compress_ptr cinfo, ByteBuffer& bytes) {
  auto* destination = static_cast<EncoderDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(EncoderDestination)));
  destination->manager.init_destination = JpegEncoderHelper::initDestination;
  destination->manager.empty_output_buffer = JpegEncoderHelper::emptyOutputBuffer;
  destination->manager.term_destination = JpegEncoderHelper::terminateDestination;
  destination->bytes = &bytes;
  cinfo->dest = &destination->manager;
}

void JpegEncoderHelper::setJpegDestination(jpeg_compress_struct* cinfo) {
  detail::setBufferDestination(cinfo, state().stream);
}

// A failed resize leaves the vector as it was; the exception is kept for the
// caller of encode() and libjpeg is told through its own error path, so that
// nothing unwinds through libjpeg's frames.
void JpegEncoderHelper::initDestination(jpeg_compress_struct* cinfo) {
  EncoderDestination* destination = destinationOf(cinfo);
  auto& bytes = *destination->bytes;
  try {
    bytes.resize(kOutputChunkSize);
  } catch (...) {
    detail::keepCurrentException(cinfo);
    destination->manager.next_output_byte = nullptr;
    destination->manager.free_in_buffer = 0;
  }
  if (bytes.size() != kOutputChunkSize) {
    detail::raiseOutOfMemory(cinfo);
    return;
  }
  destination->manager.next_output_byte = bytes.data();
  destination->manager.free_in_buffer = bytes.size();
}

int JpegEncoderHelper::emptyOutputBuffer(jpeg_compress_struct* cinfo) {
  EncoderDestination* destination = destinationOf(cinfo);
  auto& bytes = *destination->bytes;
  const size_t written = bytes.size();
  try {
    bytes.resize(written + kOutputChunkSize);
  } catch (...) {
    detail::keepCurrentException(cinfo);
  }
  if (bytes.size() == written) {
    detail::raiseOutOfMemory(cinfo);
    return FALSE;  // only reached when a host's error_exit returns: libjpeg then stops
  }
  destination->manager.next_output_byte = bytes.data() + written;
  destination->manager.free_in_buffer = kOutputChunkSize;
  return TRUE;
}

void JpegEncoderHelper::terminateDestination(jpeg_compress_struct* cinfo) {
  EncoderDestination* destination = destinationOf(cinfo);
  auto& bytes = *destination->bytes;
  bytes.resize(bytes.size() - destination->manager.free_in_buffer);
}

}  // namespace tamsel
}  // namespace brennic
