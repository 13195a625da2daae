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

// A request for each input kind: its arrays or frame, then the options.
Request grey(py::handle plane, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeGrey(request, plane);
  request.frame.range = tamsel_python::readOptions(request, quality, keywords)
                            .value_or(brennic::tamsel::SampleRange::kFull);
  return request;
}

Request yuv420(py::handle y, py::handle u, py::handle v, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeYuv420(request, y, u, v);
  request.frame.range = tamsel_python::readOptions(request, quality, keywords)
                            .value_or(brennic::tamsel::SampleRange::kFull);
  return request;
}

Request interleaved(py::handle y, py::handle chroma, const char* name, bool crFirst, int quality,
                    const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeInterleaved(request, y, chroma, name, crFirst);
  request.frame.range = tamsel_python::readOptions(request, quality, keywords)
                            .value_or(brennic::tamsel::SampleRange::kFull);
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

}  // namespace

PYBIND11_MODULE(tamsel, module) {
  module.doc() =
      "Raw frames to baseline JPEG: numpy planes (grey, I420, NV12, NV21) and PyAV "
      "VideoFrames, read in place, encoded with the GIL released.";
  module.attr("__version__") = TAMSEL_VERSION;
  py::register_exception<tamsel_python::EncodeError>(module, "Error");
  tamsel_python::defineStreamView(module);

  const auto quality = "quality"_a = kDefaultQuality;
  module.def(
      "encode_gray",
      [](py::handle plane, int q, py::kwargs kw) { return encodeOnce(grey(plane, q, kw)); },
      "plane"_a, quality, doc(kGreyDoc).c_str());
  module.def(
      "encode_yuv420",
      [](py::handle y, py::handle u, py::handle v, int q, py::kwargs kw) {
        return encodeOnce(yuv420(y, u, v, q, kw));
      },
      "y"_a, "u"_a, "v"_a, quality, doc(kYuv420Doc).c_str());
  module.def(
      "encode_nv12",
      [](py::handle y, py::handle uv, int q, py::kwargs kw) {
        return encodeOnce(nv12(y, uv, q, kw));
      },
      "y"_a, "uv"_a, quality, doc(kNv12Doc).c_str());
  module.def(
      "encode_nv21",
      [](py::handle y, py::handle vu, int q, py::kwargs kw) {
        return encodeOnce(nv21(y, vu, q, kw));
      },
      "y"_a, "vu"_a, quality, doc(kNv21Doc).c_str());
  module.def(
      "encode_av_frame",
      [](py::handle frame, int q, py::kwargs kw) { return encodeOnce(avFrame(frame, q, kw)); },
      "frame"_a, quality, doc(kAvFrameDoc).c_str());

  py::class_<Encoder> encoder(module, "Encoder",
                              "Encodes frame after frame, reusing its buffers. The encode_* "
                              "methods take what the module's functions take.");
  encoder.def(py::init<>());
  encoder
      .def(
          "encode_gray",
          [](Encoder& e, py::handle plane, int q, py::kwargs kw) {
            return e.encodeToBytes(grey(plane, q, kw));
          },
          "plane"_a, quality, kGreyDoc)
      .def(
          "encode_gray_view",
          [](Encoder& e, py::handle plane, int q, py::kwargs kw) {
            return e.encodeToView(grey(plane, q, kw));
          },
          "plane"_a, quality, kViewNote)
      .def(
          "encode_yuv420",
          [](Encoder& e, py::handle y, py::handle u, py::handle v, int q, py::kwargs kw) {
            return e.encodeToBytes(yuv420(y, u, v, q, kw));
          },
          "y"_a, "u"_a, "v"_a, quality, kYuv420Doc)
      .def(
          "encode_yuv420_view",
          [](Encoder& e, py::handle y, py::handle u, py::handle v, int q, py::kwargs kw) {
            return e.encodeToView(yuv420(y, u, v, q, kw));
          },
          "y"_a, "u"_a, "v"_a, quality, kViewNote)
      .def(
          "encode_nv12",
          [](Encoder& e, py::handle y, py::handle uv, int q, py::kwargs kw) {
            return e.encodeToBytes(nv12(y, uv, q, kw));
          },
          "y"_a, "uv"_a, quality, kNv12Doc)
      .def(
          "encode_nv12_view",
          [](Encoder& e, py::handle y, py::handle uv, int q, py::kwargs kw) {
            return e.encodeToView(nv12(y, uv, q, kw));
          },
          "y"_a, "uv"_a, quality, kViewNote)
      .def(
          "encode_nv21",
          [](Encoder& e, py::handle y, py::handle vu, int q, py::kwargs kw) {
            return e.encodeToBytes(nv21(y, vu, q, kw));
          },
          "y"_a, "vu"_a, quality, kNv21Doc)
      .def(
          "encode_nv21_view",
          [](Encoder& e, py::handle y, py::handle vu, int q, py::kwargs kw) {
            return e.encodeToView(nv21(y, vu, q, kw));
          },
          "y"_a, "vu"_a, quality, kViewNote)
      .def(
          "encode_av_frame",
          [](Encoder& e, py::handle frame, int q, py::kwargs kw) {
            return e.encodeToBytes(avFrame(frame, q, kw));
          },
          "frame"_a, quality, kAvFrameDoc)
      .def(
          "encode_av_frame_view",
          [](Encoder& e, py::handle frame, int q, py::kwargs kw) {
            return e.encodeToView(avFrame(frame, q, kw));
          },
          "frame"_a, quality, kViewNote);
}
