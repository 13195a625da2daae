// The tamsel Python module: numpy planes and PyAV frames to JPEG bytes.
#include <pybind11/pybind11.h>

#include <string>

#include "arrays.h"
#include "av_frame.h"
#include "encoder.h"
#include "options.h"

namespace py = pybind11;
using namespace pybind11::literals;
using tamsel_python::Encoder;
using tamsel_python::Request;

namespace {

constexpr int kDefaultQuality = 95;

// The options for arrays, whose range is full unless the caller says otherwise.
void readArrayOptions(Request& request, int quality, const py::kwargs& keywords) {
  request.frame.range = tamsel_python::readOptions(request, quality, keywords)
                            .value_or(brennic::tamsel::SampleRange::kFull);
}

// A request for each input kind: its arrays or frame, then the options.
Request grey(py::handle plane, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeGrey(request, plane);
  readArrayOptions(request, quality, keywords);
  return request;
}

Request yuv420(py::handle y, py::handle u, py::handle v, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeYuv420(request, y, u, v);
  readArrayOptions(request, quality, keywords);
  return request;
}

Request interleaved(py::handle y, py::handle chroma, const char* name, bool crFirst, int quality,
                    const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeInterleaved(request, y, chroma, name, crFirst);
  readArrayOptions(request, quality, keywords);
  return request;
}

Request nv12(py::handle y, py::handle uv, int quality, const py::kwargs& keywords) {
  return interleaved(y, uv, "uv", false, quality, keywords);
}

Request nv21(py::handle y, py::handle vu, int quality, const py::kwargs& keywords) {
  return interleaved(y, vu, "vu", true, quality, keywords);
}

Request avFrame(py::handle frame, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeAvFrame(request, frame);
  const auto range = tamsel_python::readOptions(request, quality, keywords);
  if (range) request.frame.range = *range;
  return request;
}

py::bytes encodeOnce(const Request& request) {
  brennic::tamsel::JpegEncoderHelper helper;
  tamsel_python::encodeWith(helper, request);
  return tamsel_python::streamBytes(helper);
}

std::string doc(const char* summary) { return std::string(summary) + tamsel_python::kOptionsDoc; }

const char* const kGreyDoc =
    "encode_gray(plane, quality=95, **options) -> bytes\n\n"
    "A one-component greyscale JPEG of a 2-D uint8 array (rows, columns) of any strides,\n"
    "read in place.\n";
const char* const kYuv420Doc =
    "encode_yuv420(y, u, v, quality=95, **options) -> bytes\n\n"
    "A YCbCr 4:2:0 JPEG of three 2-D uint8 arrays of any strides, read in place: y of\n"
    "(h, w), u and v of (ceil(h/2), ceil(w/2)).\n";
const char* const kNv12Doc =
    "encode_nv12(y, uv, quality=95, **options) -> bytes\n\n"
    "As encode_yuv420, with the chroma in one array of interleaved pairs, U first, of shape\n"
    "(ceil(h/2), ceil(w/2), 2) or (ceil(h/2), 2*ceil(w/2)).\n";
const char* const kNv21Doc =
    "encode_nv21(y, vu, quality=95, **options) -> bytes\n\n"
    "As encode_nv12, with V first in each pair.\n";
const char* const kAvFrameDoc =
    "encode_av_frame(frame, quality=95, **options) -> bytes\n\n"
    "A JPEG of a PyAV VideoFrame in yuv420p, yuvj420p, nv12, nv21 or gray, read in place\n"
    "from its planes. range defaults to the format's: full for yuvj420p and gray, limited\n"
    "for the others.\n";
const char* const kViewNote =
    "\nThe _view variant returns a read-only memoryview onto the Encoder's own stream\n"
    "instead of a copy; the stream stays valid for as long as the view lives.\n";

// The Python arguments of one kind of input, one py::handle each.
template <typename... Inputs>
struct Arguments {};

// Defines tamsel.NAME (bytes), Encoder.NAME (bytes) and Encoder.NAME_view
// (a memoryview) over one kind of input, described by `make`.
template <typename... Inputs, typename Make, typename... Names>
void defineKind(py::module_& module, py::class_<Encoder>& encoder, const std::string& name,
                const char* summary, Arguments<Inputs...>, Make make, Names... names) {
  const auto quality = "quality"_a = kDefaultQuality;
  module.def(
      name.c_str(),
      [make](Inputs... inputs, int q, py::kwargs kw) { return encodeOnce(make(inputs..., q, kw)); },
      names..., quality, doc(summary).c_str());
  encoder.def(
      name.c_str(),
      [make](Encoder& e, Inputs... inputs, int q, py::kwargs kw) {
        return e.encodeToBytes(make(inputs..., q, kw));
      },
      names..., quality, summary);
  encoder.def((name + "_view").c_str(),
              [make](Encoder& e, Inputs... inputs, int q, py::kwargs kw) {
                return e.encodeToView(make(inputs..., q, kw));
              },
              names..., quality, kViewNote);
}

}  // namespace

PYBIND11_MODULE(tamsel, module) {
  module.doc() =
      "Raw frames to baseline JPEG: numpy planes (grey, I420, NV12, NV21) and PyAV "
      "VideoFrames, read in place, encoded with the GIL released.";
  module.attr("__version__") = TAMSEL_VERSION;
  py::register_exception<tamsel_python::EncodeError>(module, "Error");
  tamsel_python::defineStreamView(module);

  py::class_<Encoder> encoder(module, "Encoder",
                              "Encodes frame after frame, reusing its buffers. The encode_* "
                              "methods take what the module's functions take.");
  encoder.def(py::init<>());
  using One = Arguments<py::handle>;
  using Two = Arguments<py::handle, py::handle>;
  using Three = Arguments<py::handle, py::handle, py::handle>;
  defineKind(module, encoder, "encode_gray", kGreyDoc, One(), grey, "plane"_a);
  defineKind(module, encoder, "encode_yuv420", kYuv420Doc, Three(), yuv420, "y"_a, "u"_a, "v"_a);
  defineKind(module, encoder, "encode_nv12", kNv12Doc, Two(), nv12, "y"_a, "uv"_a);
  defineKind(module, encoder, "encode_nv21", kNv21Doc, Two(), nv21, "y"_a, "vu"_a);
  defineKind(module, encoder, "encode_av_frame", kAvFrameDoc, One(), avFrame, "frame"_a);
}
