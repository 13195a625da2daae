#include "arrays.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace tamsel_python {

using brennic::tamsel::FrameFormat;
using brennic::tamsel::Plane;

bool HeldBuffer::acquire(py::handle object, int flags) {
  auto view = std::make_unique<Py_buffer>();
  if (PyObject_GetBuffer(object.ptr(), view.get(), flags) != 0) {
    PyErr_Clear();
    return false;
  }
  view_ = std::move(view);
  return true;
}

void badArgument(const std::string& name, const std::string& what) {
  throw py::value_error(name + ": " + what);
}

std::string typeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

void wrongType(const std::string& name, const char* expected, py::handle value) {
  throw py::type_error(name + " must be " + expected + ", got " + typeName(value));
}

long long integerArgument(const std::string& name, py::handle value, long long minimum,
                          long long maximum) {
  if (!PyIndex_Check(value.ptr())) wrongType(name, "an int", value);
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long result = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (result == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0 || result < minimum || result > maximum) {
    throw py::value_error(name + " must be from " + std::to_string(minimum) + " to " +
                          std::to_string(maximum) + ", got " + py::repr(value).cast<std::string>());
  }
  return result;
}

namespace {

// What an argument's buffer gives: first sample, shape, strides in bytes.
// Shape and strides point into the view, which the request holds.
struct Array {
  const uint8_t* data;
  int ndim;
  const Py_ssize_t* shape;
  const Py_ssize_t* strides;
};

std::string shapeText(const Py_ssize_t* shape, int ndim) {
  std::string text = "(";
  for (int i = 0; i < ndim; ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + (ndim == 1 ? ",)" : ")");
}

// The struct module's codes for one unsigned byte, with or without a byte order.
bool isUint8(const Py_buffer& view) {
  const char* format = view.format != nullptr ? view.format : "B";
  if (format[0] != '\0' && std::strchr("@=<>!|", format[0]) != nullptr) ++format;
  return view.itemsize == 1 && std::strcmp(format, "B") == 0;
}

std::string elementText(py::handle object, const Py_buffer& view) {
  if (py::hasattr(object, "dtype"))
    return "dtype " + py::str(object.attr("dtype")).cast<std::string>();
  return std::string("format '") + (view.format != nullptr ? view.format : "B") + "'";
}

Array holdArray(Request& request, py::handle object, const std::string& name) {
  HeldBuffer held;
  if (!held.acquire(object, PyBUF_RECORDS_RO)) {
    badArgument(name, "expected a 2-D uint8 array, got " + typeName(object));
  }
  const Py_buffer& view = held.view();
  if (!isUint8(view)) badArgument(name, "expected uint8 samples, got " + elementText(object, view));
  Array array{static_cast<const uint8_t*>(view.buf), view.ndim, view.shape, view.strides};
  request.held.push_back(std::move(held));
  return array;
}

Array holdPlane(Request& request, py::handle object, const std::string& name) {
  Array array = holdArray(request, object, name);
  if (array.ndim != 2) {
    badArgument(name, "expected a 2-D array (rows, columns), got shape " +
                          shapeText(array.shape, array.ndim));
  }
  return array;
}

Plane wholePlane(const Array& array, const std::string& name) {
  return describePlane(array.data, array.shape[0], array.shape[1], array.strides[0],
                       array.strides[1], name);
}

ssize_t chromaSize(ssize_t luma) { return (luma + 1) / 2; }

std::string chromaMismatch(const Array& chroma, const std::string& expected,
                           const Request& request) {
  return "expected shape " + expected + " for a luma plane of " +
         std::to_string(request.frame.height) + " x " + std::to_string(request.frame.width) +
         ", got " + shapeText(chroma.shape, chroma.ndim);
}

void describeLuma(Request& request, py::handle object, const char* name, FrameFormat format) {
  const Array y = holdPlane(request, object, name);
  request.frame.format = format;
  request.frame.height = dimensionOf(y.shape[0]);
  request.frame.width = dimensionOf(y.shape[1]);
  request.frame.y = wholePlane(y, name);
}

// The bytes from a row's first sample to its last, inclusive; PTRDIFF_MAX
// for a row longer than memory can hold.
ssize_t rowSpan(ssize_t samples, ssize_t sampleStride) {
  ssize_t span = 0;
  if (__builtin_mul_overflow(samples - 1, sampleStride, &span) || span == PTRDIFF_MAX) {
    return PTRDIFF_MAX;
  }
  return span + 1;
}

// Whether rows `rowStride` bytes apart, each `span` bytes long, overlap
// (compared without negating the stride, which may be PTRDIFF_MIN).
bool rowOverlaps(ssize_t rowStride, ssize_t span) { return rowStride > -span && rowStride < span; }

}  // namespace

Plane describePlane(const uint8_t* first, ssize_t rows, ssize_t samples, ssize_t rowStride,
                    ssize_t sampleStride, const std::string& name) {
  Plane plane;
  plane.data = first;
  // A stride along a dimension of one element is never used: the library's
  // defaults stand in for whatever the array says.
  if (rows > 1) {
    if (rowStride == 0) {
      badArgument(name,
                  "every row lies at one address (row stride 0, as in a broadcast array); "
                  "copy it first, e.g. numpy.ascontiguousarray");
    }
    plane.rowStride = rowStride;
  }
  if (samples > 1) {
    if (sampleStride < 1 || sampleStride > INT_MAX) {
      badArgument(name, "samples along a row must lie at rising addresses (their stride is " +
                            std::to_string(sampleStride) +
                            "); copy it first, e.g. numpy.ascontiguousarray");
    }
    plane.pixelStride = static_cast<int>(sampleStride);
  }
  const ssize_t span = rowSpan(samples, plane.pixelStride);
  if (rows > 1 && samples > 1 && rowOverlaps(rowStride, span)) {
    badArgument(name, "rows overlap (row stride " + std::to_string(rowStride) + " for rows of " +
                          std::to_string(span) +
                          " bytes), as in a transposed array; copy it first, e.g. "
                          "numpy.ascontiguousarray");
  }
  return plane;
}

int dimensionOf(ssize_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

void describeGrey(Request& request, py::handle plane) {
  describeLuma(request, plane, "plane", FrameFormat::kGrey);
}

void describeYuv420(Request& request, py::handle y, py::handle u, py::handle v) {
  describeLuma(request, y, "y", FrameFormat::kYuv420);
  const ssize_t rows = chromaSize(request.frame.height), samples = chromaSize(request.frame.width);
  const std::string expected = "(" + std::to_string(rows) + ", " + std::to_string(samples) + ")";
  Plane* planes[] = {&request.frame.cb, &request.frame.cr};
  const char* names[] = {"u", "v"};
  py::handle objects[] = {u, v};
  for (int i = 0; i < 2; ++i) {
    const Array chroma = holdPlane(request, objects[i], names[i]);
    if (chroma.shape[0] != rows || chroma.shape[1] != samples) {
      badArgument(names[i], chromaMismatch(chroma, expected, request));
    }
    *planes[i] = wholePlane(chroma, names[i]);
  }
}

void describeInterleaved(Request& request, py::handle y, py::handle chroma, const char* chromaName,
                         bool crFirst) {
  describeLuma(request, y, "y", FrameFormat::kYuv420);
  const ssize_t rows = chromaSize(request.frame.height), pairs = chromaSize(request.frame.width);
  const Array c = holdArray(request, chroma, chromaName);
  // (rows, pairs, 2): the pair's second sample is one element stride away;
  // (rows, 2 * pairs): one column stride away, pairs two column strides apart.
  ssize_t pairStride = 0, secondOffset = 0;
  if (c.ndim == 3 && c.shape[0] == rows && c.shape[1] == pairs && c.shape[2] == 2) {
    pairStride = c.strides[1];
    secondOffset = c.strides[2];
  } else if (c.ndim == 2 && c.shape[0] == rows && c.shape[1] == 2 * pairs) {
    pairStride = 2 * c.strides[1];
    secondOffset = c.strides[1];
  } else {
    const std::string r = std::to_string(rows), p = std::to_string(pairs);
    badArgument(chromaName, chromaMismatch(c,
                                           "(" + r + ", " + p + ", 2) or (" + r + ", " +
                                               std::to_string(2 * pairs) + ")",
                                           request));
  }
  const Plane first = describePlane(c.data, rows, pairs, c.strides[0], pairStride, chromaName);
  const Plane second =
      describePlane(c.data + secondOffset, rows, pairs, c.strides[0], pairStride, chromaName);
  request.frame.cb = crFirst ? second : first;
  request.frame.cr = crFirst ? first : second;
}

}  // namespace tamsel_python
