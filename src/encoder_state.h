// What a JpegEncoderHelper keeps from call to call, out of the public
// header so that it can change without changing the object's layout.
#ifndef TAMSEL_SRC_ENCODER_STATE_H_
#define TAMSEL_SRC_ENCODER_STATE_H_

#include <cstddef>
#include <memory>

#include "byte_buffer.h"
#include "strip_encoder.h"

namespace brennic {
namespace tamsel {
namespace detail {

struct EncoderState {
  static constexpr size_t kErrorTextSize = 256;

  // The stream, as one contiguous vector of bytes that libjpeg writes into.
  ByteBuffer stream;
  // The feeders' batch rows, kept from call to call.
  ByteBuffer feederScratch;
  // The workers and per-strip state of encodes in strips: made by the first
  // one, kept for the next, its threads joined with the object.
  std::unique_ptr<StripEncoder> strips;
  char errorText[kErrorTextSize] = {};
};

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_ENCODER_STATE_H_
