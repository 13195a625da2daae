/*
 * Turns Python keyword arguments into the library's EncodeOptions. readOptions() walks the dict
 * and gives each value to a converter for its kind, which raises a Python exception on a bad one.
 * The sample range is returned, not stored, because its default depends on the caller. ICC and
 * EXIF pointers refer to buffers kept in request.held, so the request has to live until the encode
 * ends.
 */
#include "options.h"

#include <climits>
#include <string>

namespace tamsel_python {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::SampleRange;
using brennic::tamsel::Subsampling;

const char* const kOptionsDoc = R"(
Options, as keywords:
  quality       libjpeg's 0..100 scale (clamped to 1..100), baseline tables; default 95
  accurate_dct  the accurate integer DCT (False: the fast one); default True
  optimize      Huffman tables optimised for this frame; default False
  restart_rows  a restart marker every N MCU rows, 0 for none; default 0
  icc_profile   bytes-like: an ICC profile, written as ICC_PROFILE APP2 chunks
  exif          bytes-like: an EXIF payload, with or without its "Exif\0\0"
  threads       1: encode on the calling thread; N: up to N threads; 0: one per core.
                Any value but 1 puts a restart marker every MCU row (or every
                restart_rows) and gives the same stream for every such value
  subsampling   the JPEG's sampling: "frame" (the frame's own; 4:2:0 for RGB),
                "444", "422", "440", "420" or "gray"; coarser than the frame only
  range         "full" (JPEG's own range, the default for arrays) or "limited"
                (studio range, converted to full range)
The GIL is released for the whole encode. Raises ValueError for a bad array,
tamsel.Error with the library's message when the encode fails, MemoryError when
memory runs out.)";

namespace {

// The upper bound is INT_MAX, so the cast cannot cut off bits; threads=-1 raises ValueError
// against the minimum of 0.
int intOption(const std::string& name, py::handle value, int minimum) {
  return static_cast<int>(integerArgument(name, value, minimum, INT_MAX));
}

bool flagOption(const std::string& name, py::handle value) {
  // Python's bool is a subclass of int, so plain integers pass as well: optimize=2 reads as true.
  // None and numpy.bool_ values are not ints and raise TypeError.
  if (!PyLong_Check(value.ptr())) wrongType(name, "a bool", value);
  return PyObject_IsTrue(value.ptr()) == 1;
}

// A contiguous bytes-like payload, or none for None.
void payloadOption(Request& request, const std::string& name, py::handle value, const void** data,
                   size_t* size) {
  if (value.is_none()) return;
  HeldBuffer held;
  // PyBUF_SIMPLE asks for contiguous bytes, so a stepped view such as memoryview(data)[::2] ends
  // in the TypeError.
  if (!held.acquire(value, PyBUF_SIMPLE)) {
    wrongType(name, "bytes-like (bytes, bytearray, a contiguous memoryview) or None", value);
  }
  *data = held.view().buf;
  *size = static_cast<size_t>(held.view().len);
  // Moving the holder leaves the stored pointer valid: it points at the exporter's memory, not
  // into the holder.
  request.held.push_back(std::move(held));
}

// A name and the value it stands for.
template <typename Value>
struct Named {
  // namedArgument() compares this field with the caller's text exactly, so 'Gray' is refused where
  // 'gray' matches.
  const char* name;
  Value value;
};

Subsampling subsamplingOption(py::handle value) {
  static constexpr Named<Subsampling> kNames[] = {
      {"frame", Subsampling::kFrame}, {"444", Subsampling::k444}, {"422", Subsampling::k422},
      {"440", Subsampling::k440},     {"420", Subsampling::k420}, {"gray", Subsampling::kGrey}};
  return namedArgument("subsampling", value, kNames,
                       "'frame', '444', '422', '440', '420' or 'gray'")
      .value;
}

SampleRange rangeOption(py::handle value) {
  static constexpr Named<SampleRange> kNames[] = {{"full", SampleRange::kFull},
                                                  {"limited", SampleRange::kLimited}};
  return namedArgument("range", value, kNames, "'full' or 'limited'").value;
}

}  // namespace

std::optional<SampleRange> readOptions(Request& request, int quality, const py::dict& keywords) {
  EncodeOptions& options = request.options;
  options.quality = quality;
  std::optional<SampleRange> range;
  for (const auto& item : keywords) {
    const std::string name = py::str(item.first);
    const py::handle value = item.second;
    if (name == "accurate_dct") {
      options.accurateDct = flagOption(name, value);
    } else if (name == "optimize") {
      options.optimizeHuffman = flagOption(name, value);
    } else if (name == "restart_rows") {
      options.restartRows = intOption(name, value, 0);
    } else if (name == "threads") {
      options.threads = intOption(name, value, 0);
    } else if (name == "icc_profile") {
      payloadOption(request, name, value, &options.iccProfile, &options.iccProfileSize);
    } else if (name == "exif") {
      payloadOption(request, name, value, &options.exif, &options.exifSize);
    } else if (name == "subsampling") {
      options.subsampling = subsamplingOption(value);
    } else if (name == "range") {
      // None counts as not given, so the caller's default applies; subsampling has no such case,
      // and None raises TypeError there.
      if (!value.is_none()) range = rangeOption(value);
    } else {
      // colorspace and width end up here too when given to a function that does not take them out
      // first, such as encode_gray.
      throw py::type_error("unexpected keyword argument '" + name +
                           "'; the options are accurate_dct, optimize, restart_rows, "
                           "icc_profile, exif, threads, subsampling and range");
    }
  }
  return range;
}

}  // namespace tamsel_python
