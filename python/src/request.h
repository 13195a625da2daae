// One encode as the module hands it to the library: the frame description,
// the options, and the Python buffers they point into.
#ifndef TAMSEL_PYTHON_REQUEST_H_
#define TAMSEL_PYTHON_REQUEST_H_

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "tamsel/frame.h"

namespace tamsel_python {

namespace py = pybind11;

// A buffer exported by a Python object. While it is held the object stays
// alive and cannot be resized (numpy, bytearray and PyAV refuse while a
// buffer is exported), so the memory stays valid with the GIL released.
// The view keeps its address when the holder moves: bytes, bytearray and
// mmap point its shape and strides into the view itself. Acquired and
// released with the GIL held.
class HeldBuffer {
 public:
  HeldBuffer() = default;
  HeldBuffer(HeldBuffer&&) noexcept = default;
  HeldBuffer& operator=(HeldBuffer&&) = delete;
  HeldBuffer(const HeldBuffer&) = delete;
  ~HeldBuffer() {
    if (view_ != nullptr) PyBuffer_Release(view_.get());
  }

  // Exports `object`'s buffer with PyBUF_* `flags`. False, with no Python
  // error left set, when the object has no such buffer.
  bool acquire(py::handle object, int flags);
  // The exported view, its shape and strides included; valid while this
  // holder (or the one it moved to) lives. Only after acquire() succeeded.
  const Py_buffer& view() const { return *view_; }

 private:
  std::unique_ptr<Py_buffer> view_;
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

// Raises TypeError "NAME must be EXPECTED, got TYPE".
[[noreturn]] void wrongType(const std::string& name, const char* expected, py::handle value);

// An integral `value` (int, bool, numpy integers: whatever has __index__)
// from `minimum` to `maximum`. Raises TypeError "NAME must be an int, got
// TYPE" for any other type, ValueError "NAME must be from MIN to MAX, got
// VALUE" outside the range.
long long integerArgument(const std::string& name, py::handle value, long long minimum,
                          long long maximum);

// The entry of `table` (entries with a `name`) named by the str `value`.
// Raises TypeError "NAME must be EXPECTED, got TYPE" for a value that is no
// str, ValueError "NAME must be EXPECTED, got 'TEXT'" for another name.
template <typename Entry, size_t count>
const Entry& namedArgument(const std::string& name, py::handle value, const Entry (&table)[count],
                           const char* expected) {
  if (!py::isinstance<py::str>(value)) wrongType(name, expected, value);
  const std::string text = value.cast<std::string>();
  for (const Entry& entry : table) {
    if (text == entry.name) return entry;
  }
  throw py::value_error(name + " must be " + expected + ", got '" + text + "'");
}

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_REQUEST_H_
