/*
 * Describes the samples of Python buffer objects as the planes of request.frame, in place. Each
 * describe function holds the argument's buffer view, checks element type and shape, and turns
 * shape and strides into planes through describePlane, which refuses layouts the library cannot
 * read. The views move into request.held, because the planes point straight into their memory.
 * Format, width and height go into the frame before planeOf is asked for a chroma size, since it
 * reads them from there. A refused argument leaves as a Python exception, possibly with the
 * request half filled.
 */
#include "arrays.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace tamsel_python {

using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::Plane;
using brennic::tamsel::PlaneSize;

const char* const kDefaultColorspace = "RGB";

// A failed request clears Python's pending error and returns false, so that the caller can raise
// its own message naming the argument. view_ changes only on success.
bool HeldBuffer::acquire(py::handle object, int flags) {
  // The struct lives on the heap because its shape and strides may point into the struct itself,
  // as PyBuffer_FillInfo sets them; its address has to survive the move into request.held.
  auto view = std::make_unique<Py_buffer>();
  if (PyObject_GetBuffer(object.ptr(), view.get(), flags) != 0) {
    PyErr_Clear();
    return false;
  }
  view_ = std::move(view);
  return true;
}

// Does not return: callers go on after a refusing branch as if the check had passed.
void badArgument(const std::string& name, const std::string& what) {
  throw py::value_error(name + ": " + what);
}

std::string typeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

void wrongType(const std::string& name, const char* expected, py::handle value) {
  throw py::type_error(name + " must be " + expected + ", got " + typeName(value));
}

// Takes whatever has __index__, so numpy integers pass, True counts as 1 and floats raise
// TypeError. Both bounds are inclusive.
long long integerArgument(const std::string& name, py::handle value, long long minimum,
                          long long maximum) {
  if (!PyIndex_Check(value.ptr())) wrongType(name, "an int", value);
  const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  const long long result = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // -1 is a valid value as well as the error result, so only a pending exception tells them apart.
  // Overflow also gives -1 but sets no exception: 2**70 would pass for -1 without the separate
  // overflow test below.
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

// Writes the shape as Python prints a tuple: (4, 6), or (5,) with its trailing comma for one
// dimension.
std::string shapeText(const Py_ssize_t* shape, int ndim) {
  std::string text = "(";
  for (int i = 0; i < ndim; ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + (ndim == 1 ? ",)" : ")");
}

// The struct module's codes for one unsigned byte, with or without a byte order.
bool isUint8(const Py_buffer& view) {
  const char* format = view.format != nullptr ? view.format : "B";
  // strchr also finds the terminating zero, so an empty format is ruled out first, or the pointer
  // would step past its end. "<B" becomes "B" and passes; "<H" becomes "H" and is refused.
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
  // These flags ask for strides and format but neither write access nor contiguous memory, so
  // read-only arrays and slices are accepted. The number of dimensions is left to the callers,
  // which differ in what they take.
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

// Reads two entries of shape and strides, so the array must have passed holdPlane's check first.
Plane wholePlane(const Array& array, const std::string& name) {
  return describePlane(array.data, array.shape[0], array.shape[1], array.strides[0],
                       array.strides[1], name);
}

// The size of plane `component` of the request's frame, as the library reads it.
brennic::tamsel::PlaneSize planeOf(const Request& request, int component) {
  const Frame& frame = request.frame;
  return planeSize(samplingOf(frame.format), component, frame.width, frame.height);
}

std::string shapeOf(const brennic::tamsel::PlaneSize& size) {
  return "(" + std::to_string(size.height) + ", " + std::to_string(size.width) + ")";
}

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

// Twice a stride, saturated, so that a stride too long to double is still
// refused as too long.
ssize_t twice(ssize_t stride) {
  ssize_t doubled = 0;
  // Saturating keeps the sign: a huge negative stride stays negative and is refused by
  // describePlane, where a wrapped product could look like a small valid stride.
  if (__builtin_mul_overflow(stride, 2, &doubled)) return stride < 0 ? PTRDIFF_MIN : PTRDIFF_MAX;
  return doubled;
}

// The channel order of a colour image: where R, G and B lie in a pixel.
struct Colorspace {
  const char* name;
  int channels;
  // Counted in channels, not bytes; describeImage multiplies them by the channel stride. They go
  // unused for GRAY, which returns before they are read.
  int red, green, blue;
};

constexpr Colorspace kColorspaces[] = {
    {"RGB", 3, 0, 1, 2},  {"BGR", 3, 2, 1, 0},  {"RGBA", 4, 0, 1, 2}, {"BGRA", 4, 2, 1, 0},
    {"ARGB", 4, 1, 2, 3}, {"ABGR", 4, 3, 2, 1}, {"RGBX", 4, 0, 1, 2}, {"BGRX", 4, 2, 1, 0},
    {"XRGB", 4, 1, 2, 3}, {"XBGR", 4, 3, 2, 1}, {"GRAY", 1, 0, 0, 0},
};

// Kept in step with kColorspaces by hand.
const char* const kColorspaceList =
    "'RGB', 'BGR', 'RGBA', 'BGRA', 'ARGB', 'ABGR', 'RGBX', 'BGRX', 'XRGB', 'XBGR' or 'GRAY'";

// The bytes from a row's first sample to its last, inclusive; PTRDIFF_MAX
// for a row longer than memory can hold.
ssize_t rowSpan(ssize_t samples, ssize_t sampleStride) {
  ssize_t span = 0;
  // 640 samples 3 bytes apart span 639 * 3 + 1 = 1918 bytes. The second test keeps the final + 1
  // from overflowing.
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
    // Only zero is refused: a negative stride, as in image[::-1], is kept and walks the rows
    // upwards in memory.
    if (rowStride == 0) {
      badArgument(name,
                  "every row lies at one address (row stride 0, as in a broadcast array); "
                  "copy it first, e.g. numpy.ascontiguousarray");
    }
    plane.rowStride = rowStride;
  }
  if (samples > 1) {
    // Checked before the cast to int and before rowSpan, which relies on a positive stride. A
    // mirrored image[:, ::-1] fails here.
    if (sampleStride < 1 || sampleStride > INT_MAX) {
      badArgument(name, "samples along a row must lie at rising addresses (their stride is " +
                            std::to_string(sampleStride) +
                            "); copy it first, e.g. numpy.ascontiguousarray");
    }
    plane.pixelStride = static_cast<int>(sampleStride);
  }
  const ssize_t span = rowSpan(samples, plane.pixelStride);
  // For rows spanning 1918 bytes, strides of 1920 and -1920 pass and 1000 is refused. Rows of a
  // single sample need no test, as their stride is already known not to be 0.
  if (rows > 1 && samples > 1 && rowOverlaps(rowStride, span)) {
    badArgument(name, "rows overlap (row stride " + std::to_string(rowStride) + " for rows of " +
                          std::to_string(span) +
                          " bytes), as in a transposed array; copy it first, e.g. "
                          "numpy.ascontiguousarray");
  }
  return plane;
}

// Clamped rather than cast, because a size of 2^32 + 16 would wrap to 16 and pass for a small
// image.
int dimensionOf(ssize_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

void describeGrey(Request& request, py::handle plane) {
  describeLuma(request, plane, "plane", FrameFormat::kGrey);
}

void describePlanar(Request& request, FrameFormat format, py::handle y, py::handle u,
                    py::handle v) {
  describeLuma(request, y, "y", format);
  const PlaneSize size = planeOf(request, 1);
  Plane* planes[] = {&request.frame.cb, &request.frame.cr};
  const char* names[] = {"u", "v"};
  py::handle objects[] = {u, v};
  for (int i = 0; i < 2; ++i) {
    const Array chroma = holdPlane(request, objects[i], names[i]);
    // The match is exact: a larger chroma array is refused too, not cropped.
    if (chroma.shape[0] != size.height || chroma.shape[1] != size.width) {
      badArgument(names[i], chromaMismatch(chroma, shapeOf(size), request));
    }
    *planes[i] = wholePlane(chroma, names[i]);
  }
}

void describeInterleaved(Request& request, FrameFormat format, py::handle y, py::handle chroma,
                         const char* chromaName, bool crFirst) {
  describeLuma(request, y, "y", format);
  const PlaneSize size = planeOf(request, 1);
  // Held as ssize_t so that 2 * pairs below is not computed in int.
  const ssize_t rows = size.height, pairs = size.width;
  const Array c = holdArray(request, chroma, chromaName);
  // (rows, pairs, 2): the pair's second sample is one element stride away;
  // (rows, 2 * pairs): one column stride away, pairs two column strides apart.
  ssize_t pairStride = 0, secondOffset = 0;
  // Contiguous pairs give the same result in both forms: strides (8, 2, 1) yield pairStride 2 and
  // secondOffset 1, and strides (8, 1) yield twice(1) = 2 and 1.
  if (c.ndim == 3 && c.shape[0] == rows && c.shape[1] == pairs && c.shape[2] == 2) {
    pairStride = c.strides[1];
    secondOffset = c.strides[2];
  } else if (c.ndim == 2 && c.shape[0] == rows && c.shape[1] == 2 * pairs) {
    pairStride = twice(c.strides[1]);
    secondOffset = c.strides[1];
  } else {
    const std::string r = std::to_string(rows), p = std::to_string(pairs);
    badArgument(chromaName, chromaMismatch(c,
                                           "(" + r + ", " + p + ", 2) or (" + r + ", " +
                                               std::to_string(2 * pairs) + ")",
                                           request));
  }
  const Plane first = describePlane(c.data, rows, pairs, c.strides[0], pairStride, chromaName);
  // The offset may be negative, as when the last axis is reversed; it still leads to the other
  // sample of the pair.
  const Plane second =
      describePlane(c.data + secondOffset, rows, pairs, c.strides[0], pairStride, chromaName);
  request.frame.cb = crFirst ? second : first;
  request.frame.cr = crFirst ? first : second;
}

void describePacked422(Request& request, const PackedOrder& order, py::handle image,
                       py::handle width) {
  const Array a = holdArray(request, image, "image");
  // Bytes of a row as (pixels, 2) or (2 * pixels): a pixel `pixelStride`
  // bytes from the next, its second byte `byteStride` from its first.
  ssize_t pixels = 0, pixelStride = 0, byteStride = 0;
  if (a.ndim == 3 && a.shape[2] == 2) {
    pixels = a.shape[1];
    pixelStride = a.strides[1];
    byteStride = a.strides[2];
  } else if (a.ndim == 2 && a.shape[1] % 2 == 0) {
    pixels = a.shape[1] / 2;
    pixelStride = twice(a.strides[1]);
    byteStride = a.strides[1];
  } else {
    badArgument("image",
                "expected an (h, w, 2) or (h, 2*w) array of packed 4:2:2 rows, got shape " +
                    shapeText(a.shape, a.ndim));
  }
  if (pixels % 2 != 0) {
    badArgument("image", "expected whole pairs of pixels (an even w), got shape " +
                             shapeText(a.shape, a.ndim) +
                             "; for an odd width, hold the last pair whole and pass width=");
  }
  Frame& frame = request.frame;
  frame.format = FrameFormat::kYuv422;
  frame.height = dimensionOf(a.shape[0]);
  // Eight stored pixels allow a width of 7 or 8. With none stored the minimum stays 0 instead of
  // becoming -1.
  frame.width =
      width.is_none()
          ? dimensionOf(pixels)
          : static_cast<int>(integerArgument("width", width, pixels > 0 ? pixels - 1 : 0, pixels));
  // Byte `offset` of the first pair of a row, as the array lays it out.
  const auto byteAt = [&](int offset) {
    // With strides 2 and 1, offset 3 is the second byte of the second pixel: 1 * 2 + 1 * 1 = 3.
    // Going through both strides keeps this right for arrays with gaps.
    return a.data + (offset / 2) * pixelStride + (offset % 2) * byteStride;
  };
  const ssize_t rows = a.shape[0], pairs = planeOf(request, 1).width;
  frame.y = describePlane(byteAt(order.y), rows, frame.width, a.strides[0], pixelStride, "image");
  // Two pixels share one Cb and one Cr, so chroma samples lie two pixel strides apart while Y
  // samples lie one apart.
  frame.cb =
      describePlane(byteAt(order.cb), rows, pairs, a.strides[0], twice(pixelStride), "image");
  frame.cr =
      describePlane(byteAt(order.cr), rows, pairs, a.strides[0], twice(pixelStride), "image");
}

void describeImage(Request& request, py::handle image, py::handle colorspace) {
  const Colorspace& space = namedArgument("colorspace", colorspace, kColorspaces, kColorspaceList);
  const Array a = holdArray(request, image, "image");
  // Zero marks a wrong number of dimensions and fails the next check.
  const ssize_t channels = a.ndim == 2 ? 1 : a.ndim == 3 ? a.shape[2] : 0;
  if (channels != 1 && channels != 3 && channels != 4) {
    badArgument("image", "expected an (h, w), (h, w, 1), (h, w, 3) or (h, w, 4) array, got shape " +
                             shapeText(a.shape, a.ndim));
  }
  // A grey image is grey under the default colorspace too.
  const bool greyByDefault = channels == 1 && std::strcmp(space.name, kDefaultColorspace) == 0;
  // An (h, w) array passes as 'GRAY' or 'RGB' but not as 'BGR'; an (h, w, 3) array is refused as
  // 'GRAY'.
  if (channels != space.channels && !greyByDefault) {
    badArgument("image", std::string("colorspace '") + space.name + "' has " +
                             std::to_string(space.channels) + " channel" +
                             (space.channels == 1 ? "" : "s") + ", got shape " +
                             shapeText(a.shape, a.ndim));
  }
  Frame& frame = request.frame;
  frame.height = dimensionOf(a.shape[0]);
  frame.width = dimensionOf(a.shape[1]);
  if (channels == 1) {
    frame.format = FrameFormat::kGrey;
    // Serves (h, w) and (h, w, 1) alike, since strides[1] is the pixel step in both.
    frame.y = describePlane(a.data, a.shape[0], a.shape[1], a.strides[0], a.strides[1], "image");
    return;
  }
  frame.format = FrameFormat::kRgb;
  const int offsets[] = {space.red, space.green, space.blue};
  Plane* planes[] = {&frame.r, &frame.g, &frame.b};
  // The three planes share strides and differ only in start: for contiguous BGR, red begins at
  // byte 2, green at 1 and blue at 0, each stepping 3 bytes.
  for (int c = 0; c < 3; ++c) {
    *planes[c] = describePlane(a.data + offsets[c] * a.strides[2], a.shape[0], a.shape[1],
                               a.strides[0], a.strides[1], "image");
  }
}

}  // namespace tamsel_python
