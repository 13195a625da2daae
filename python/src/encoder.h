// Encoding a request with the GIL released, and the Encoder class.
#ifndef TAMSEL_PYTHON_ENCODER_H_
#define TAMSEL_PYTHON_ENCODER_H_

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "request.h"
#include "tamsel/jpeg_encoder_helper.h"

namespace tamsel_python {

// An encode the library refused; raised in Python as tamsel.Error with the
// library's message.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes `request` into `helper`'s stream with the GIL released. Throws
// EncodeError when the library fails, std::bad_alloc (MemoryError) when
// memory runs out.
void encodeWith(brennic::tamsel::JpegEncoderHelper& helper, const Request& request);

// The stream of `helper` as a new bytes object.
py::bytes streamBytes(const brennic::tamsel::JpegEncoderHelper& helper);

// tamsel.Encoder: encoders kept from call to call, so that their buffers are
// reused. Normally one serves every call. A stream handed out as a
// memoryview keeps its encoder, and so stays valid, for as long as the view
// lives; a call meanwhile takes another encoder. Calls from several threads
// at once each take their own, so nothing is shared during an encode.
class Encoder {
 public:
  py::bytes encodeToBytes(const Request& request);
  py::memoryview encodeToView(const Request& request);

 private:
  // An encoder that no call and no view is using.
  std::shared_ptr<brennic::tamsel::JpegEncoderHelper> take();

  // At most this many are kept: one for a loop of bytes, two for a loop of views.
  static constexpr size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::shared_ptr<brennic::tamsel::JpegEncoderHelper>> kept_;
};

// Registers tamsel.Encoder's stream holder, the object behind its memoryviews.
void defineStreamView(py::module_& module);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_ENCODER_H_
