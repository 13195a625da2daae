// One encode as the module hands it to the library: the frame description,
// the options, and the Python buffers they point into.
#ifndef TAMSEL_PYTHON_REQUEST_H_
#define TAMSEL_PYTHON_REQUEST_H_

#include <pybind11/pybind11.h>

#include <vector>

#include "tamsel/frame.h"

namespace tamsel_python {

namespace py = pybind11;

// A buffer exported by a Python object. While it is held the object stays
// alive and cannot be resized (numpy, bytearray and PyAV refuse while a
// buffer is exported), so the memory stays valid with the GIL released.
// Acquired and released with the GIL held.
class HeldBuffer {
 public:
  HeldBuffer() = default;
  HeldBuffer(HeldBuffer&& other) noexcept : view_(other.view_) { other.view_.obj = nullptr; }
  HeldBuffer& operator=(HeldBuffer&&) = delete;
  HeldBuffer(const HeldBuffer&) = delete;
  ~HeldBuffer() {
    if (view_.obj != nullptr) PyBuffer_Release(&view_);
  }

  // Exports `object`'s buffer with PyBUF_* `flags`. False, with no Python
  // error left set, when the object has no such buffer.
  bool acquire(py::handle object, int flags);
  const Py_buffer& view() const { return view_; }

 private:
  Py_buffer view_{};
};

struct Request {
  brennic::tamsel::Frame frame;
  brennic::tamsel::EncodeOptions options;
  std::vector<HeldBuffer> held;  // every buffer frame and options point into
};

// Raises ValueError "NAME: WHAT", naming the argument at fault.
[[noreturn]] void badArgument(const std::string& name, const std::string& what);

// The Python type name of `object`, for messages.
std::string typeName(py::handle object);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_REQUEST_H_
