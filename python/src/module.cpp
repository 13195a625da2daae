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

using brennic::tamsel::FrameFormat;
using tamsel_python::PackedOrder;

// The options for arrays, whose range is full unless the caller says otherwise.
void readArrayOptions(Request& request, int quality, const py::dict& keywords) {
  // An absent range and range=None both come back empty, so array input without a stated range is
  // encoded as full.
  request.frame.range = tamsel_python::readOptions(request, quality, keywords)
                            .value_or(brennic::tamsel::SampleRange::kFull);
}

// The keyword `name` of a call that takes one beyond the options: its value
// (None when not given), the other keywords left in `options`.
py::object takeKeyword(const py::kwargs& keywords, const char* name, py::dict* options) {
  *options = py::reinterpret_steal<py::dict>(PyDict_Copy(keywords.ptr()));
  if (!*options) throw py::error_already_set();
  // The pop works on the copy, so the caller's keywords stay whole, and it has to happen before
  // readOptions(), which raises TypeError for a name outside its own list. With colorspace='BGR'
  // and optimize=True, the result is 'BGR' and options keeps just optimize.
  return options->attr("pop")(name, py::none());
}

// A request for each input kind: its arrays or frame, then the options.
Request grey(py::handle plane, int quality, const py::kwargs& keywords) {
  // The array is described before the options are read, so when both are wrong the error raised is
  // the array's. The same order holds in the other request makers.
  Request request;
  tamsel_python::describeGrey(request, plane);
  readArrayOptions(request, quality, keywords);
  return request;
}

Request image(py::handle pixels, int quality, const py::kwargs& keywords) {
  py::dict options;
  py::object colorspace = takeKeyword(keywords, "colorspace", &options);
  // colorspace=None means the same as leaving it out; describeImage() is handed the default as a
  // str in either case.
  if (colorspace.is_none()) colorspace = py::str(tamsel_python::kDefaultColorspace);
  Request request;
  tamsel_python::describeImage(request, pixels, colorspace);
  readArrayOptions(request, quality, options);
  return request;
}

// The format is a template argument rather than a parameter, so planar<FrameFormat::kYuv420> and
// its siblings have the signature defineKind() calls: the Python inputs, then quality and
// keywords.
template <FrameFormat format>
Request planar(py::handle y, py::handle u, py::handle v, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describePlanar(request, format, y, u, v);
  readArrayOptions(request, quality, keywords);
  return request;
}

// Common path of the four semi-planar layouts, which differ in chroma format, in the Python name
// of the chroma argument and in the order of each pair. crFirst is true for V before U, as nv21
// passes it.
Request interleaved(FrameFormat format, py::handle y, py::handle chroma, const char* name,
                    bool crFirst, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeInterleaved(request, format, y, chroma, name, crFirst);
  readArrayOptions(request, quality, keywords);
  return request;
}

// A y of 5 rows and 7 columns goes with uv of (3, 4, 2) or (3, 8): both dimensions are halved and
// rounded up.
Request nv12(py::handle y, py::handle uv, int quality, const py::kwargs& keywords) {
  return interleaved(FrameFormat::kYuv420, y, uv, "uv", false, quality, keywords);
}

Request nv21(py::handle y, py::handle vu, int quality, const py::kwargs& keywords) {
  return interleaved(FrameFormat::kYuv420, y, vu, "vu", true, quality, keywords);
}

Request nv16(py::handle y, py::handle uv, int quality, const py::kwargs& keywords) {
  return interleaved(FrameFormat::kYuv422, y, uv, "uv", false, quality, keywords);
}

Request nv24(py::handle y, py::handle uv, int quality, const py::kwargs& keywords) {
  return interleaved(FrameFormat::kYuv444, y, uv, "uv", false, quality, keywords);
}

// width is taken out before the rest is read as options, since readOptions() does not know it. For
// an array of 8 pixels a row, width=7 drops the last pixel and width=8 keeps the whole row; None
// is passed on when the caller gave no width.
Request packed422(const PackedOrder& order, py::handle pixels, int quality,
                  const py::kwargs& keywords) {
  py::dict options;
  const py::object width = takeKeyword(keywords, "width", &options);
  Request request;
  tamsel_python::describePacked422(request, order, pixels, width);
  readArrayOptions(request, quality, options);
  return request;
}

// The numbers are the byte offsets of the first Y, of U and of V in a four-byte pixel pair: Y0 U
// Y1 V puts them at 0, 1 and 3. The second Y lies two bytes after the first.
Request yuyv(py::handle pixels, int quality, const py::kwargs& keywords) {
  return packed422(PackedOrder{0, 1, 3}, pixels, quality, keywords);
}

// In U Y0 V Y1 the first Y is at 1, U at 0 and V at 2.
Request uyvy(py::handle pixels, int quality, const py::kwargs& keywords) {
  return packed422(PackedOrder{1, 0, 2}, pixels, quality, keywords);
}

Request avFrame(py::handle frame, int quality, const py::kwargs& keywords) {
  Request request;
  tamsel_python::describeAvFrame(request, frame);
  // describeAvFrame() has set the range from the pixel format, so it is overwritten only by a
  // range the caller gave. readArrayOptions() would not do here: its full default would replace
  // the limited range of a yuv420p frame.
  const auto range = tamsel_python::readOptions(request, quality, keywords);
  if (range) request.frame.range = *range;
  return request;
}

// The helper lives for this call alone, so its stream has to be copied into bytes before the
// return; a memoryview onto it would outlive the memory it refers to.
py::bytes encodeOnce(const Request& request) {
  brennic::tamsel::JpegEncoderHelper helper;
  tamsel_python::encodeWith(helper, request);
  return tamsel_python::streamBytes(helper);
}

std::string doc(const char* summary) { return std::string(summary) + tamsel_python::kOptionsDoc; }

const char* const kImageDoc =
    "encode(image, quality=95, colorspace='RGB', **options) -> bytes\n\n"
    "A JPEG of an (h, w, 3) or (h, w, 4) uint8 array of pixels of any strides, read in place,\n"
    "its channels in colorspace's order: 'RGB', 'BGR', 'RGBA', 'BGRA', 'ARGB', 'ABGR', 'RGBX',\n"
    "'BGRX', 'XRGB' or 'XBGR' (the A or X channel is never read). An (h, w) or (h, w, 1)\n"
    "array is grey ('GRAY', or the default). libjpeg converts RGB to YCbCr and samples it as\n"
    "subsampling says (4:2:0 by default, or 'gray'). RGB is always full range.\n";
const char* const kGreyDoc =
    "encode_gray(plane, quality=95, **options) -> bytes\n\n"
    "A one-component greyscale JPEG of a 2-D uint8 array (rows, columns) of any strides,\n"
    "read in place.\n";
const char* const kYuv420Doc =
    "encode_yuv420(y, u, v, quality=95, **options) -> bytes\n\n"
    "A YCbCr 4:2:0 JPEG of three 2-D uint8 arrays of any strides, read in place: y of\n"
    "(h, w), u and v of (ceil(h/2), ceil(w/2)).\n";
const char* const kYuv422Doc =
    "encode_yuv422(y, u, v, quality=95, **options) -> bytes\n\n"
    "As encode_yuv420, 4:2:2: u and v of (h, ceil(w/2)).\n";
const char* const kYuv440Doc =
    "encode_yuv440(y, u, v, quality=95, **options) -> bytes\n\n"
    "As encode_yuv420, 4:4:0: u and v of (ceil(h/2), w).\n";
const char* const kYuv444Doc =
    "encode_yuv444(y, u, v, quality=95, **options) -> bytes\n\n"
    "As encode_yuv420, 4:4:4: u and v of (h, w).\n";
const char* const kNv12Doc =
    "encode_nv12(y, uv, quality=95, **options) -> bytes\n\n"
    "As encode_yuv420, with the chroma in one array of interleaved pairs, U first, of shape\n"
    "(ceil(h/2), ceil(w/2), 2) or (ceil(h/2), 2*ceil(w/2)).\n";
const char* const kNv21Doc =
    "encode_nv21(y, vu, quality=95, **options) -> bytes\n\n"
    "As encode_nv12, with V first in each pair.\n";
const char* const kNv16Doc =
    "encode_nv16(y, uv, quality=95, **options) -> bytes\n\n"
    "As encode_nv12, 4:2:2: uv of (h, ceil(w/2), 2) or (h, 2*ceil(w/2)).\n";
const char* const kNv24Doc =
    "encode_nv24(y, uv, quality=95, **options) -> bytes\n\n"
    "As encode_nv12, 4:4:4: uv of (h, w, 2) or (h, 2*w).\n";
const char* const kYuyvDoc =
    "encode_yuyv(image, quality=95, width=None, **options) -> bytes\n\n"
    "A YCbCr 4:2:2 JPEG of packed 4:2:2 rows, Y0 U Y1 V, read in place: a uint8 array of\n"
    "(h, w, 2) or (h, 2*w) of any strides, holding whole pixel pairs (w even). width\n"
    "(w or w - 1) leaves out the last pixel of each row, for an odd width.\n";
const char* const kUyvyDoc =
    "encode_uyvy(image, quality=95, width=None, **options) -> bytes\n\n"
    "As encode_yuyv, with the bytes U Y0 V Y1.\n";
const char* const kAvFrameDoc =
    "encode_av_frame(frame, quality=95, **options) -> bytes\n\n"
    "A JPEG of a PyAV VideoFrame, read in place from its planes, in yuv420p, yuv422p,\n"
    "yuv440p, yuv444p (and their yuvj forms), nv12, nv21, nv16, nv24, yuyv422, uyvy422,\n"
    "rgb24, bgr24, rgba, bgra, argb, abgr, rgb0, bgr0 or gray. range defaults to the\n"
    "format's: full for the yuvj formats, gray and RGB, limited for the others.\n";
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
  // Arguments is an empty tag from which Inputs is deduced, giving the lambdas one py::handle per
  // Python input. names must hold as many entries as Inputs, because pybind11 checks the
  // annotations against the parameters: Three() goes with "y"_a, "u"_a, "v"_a.
  const auto quality = "quality"_a = kDefaultQuality;
  // The Request that make returns is a temporary living until the encode has finished, so its held
  // buffers back the pointers used without the GIL and are released once the GIL is held again.
  // The strings built for these calls are temporaries too; pybind11 copies names and docstrings as
  // it registers them.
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
                // The view refers to the encoder's stream, not to the input, so the input buffers
                // are let go when the call returns even though the view lives on.
                return e.encodeToView(make(inputs..., q, kw));
              },
              names..., quality, kViewNote);
}

}  // namespace

PYBIND11_MODULE(tamsel, module) {
  module.doc() =
      "Raw frames to baseline JPEG: numpy images (RGB, BGR, with or without alpha, grey) and "
      "planes (YUV 4:2:0, 4:2:2, 4:4:0, 4:4:4, semi-planar, packed 4:2:2) and PyAV "
      "VideoFrames, read in place, encoded with the GIL released.";
  module.attr("__version__") = TAMSEL_VERSION;
  // An EncodeError leaving a bound function is turned into tamsel.Error, which derives from
  // Python's Exception since no other base is given.
  py::register_exception<tamsel_python::EncodeError>(module, "Error");
  // Without this registration py::cast in encodeToView() could not wrap a StreamView, and the
  // _view methods would fail when called.
  tamsel_python::defineStreamView(module);

  py::class_<Encoder> encoder(module, "Encoder",
                              "Encodes frame after frame, reusing its buffers. The encode_* "
                              "methods take what the module's functions take.");
  encoder.def(py::init<>());
  using One = Arguments<py::handle>;
  using Two = Arguments<py::handle, py::handle>;
  using Three = Arguments<py::handle, py::handle, py::handle>;
  defineKind(module, encoder, "encode", kImageDoc, One(), image, "image"_a);
  defineKind(module, encoder, "encode_gray", kGreyDoc, One(), grey, "plane"_a);
  defineKind(module, encoder, "encode_yuv420", kYuv420Doc, Three(), planar<FrameFormat::kYuv420>,
             "y"_a, "u"_a, "v"_a);
  defineKind(module, encoder, "encode_yuv422", kYuv422Doc, Three(), planar<FrameFormat::kYuv422>,
             "y"_a, "u"_a, "v"_a);
  defineKind(module, encoder, "encode_yuv440", kYuv440Doc, Three(), planar<FrameFormat::kYuv440>,
             "y"_a, "u"_a, "v"_a);
  defineKind(module, encoder, "encode_yuv444", kYuv444Doc, Three(), planar<FrameFormat::kYuv444>,
             "y"_a, "u"_a, "v"_a);
  defineKind(module, encoder, "encode_nv12", kNv12Doc, Two(), nv12, "y"_a, "uv"_a);
  defineKind(module, encoder, "encode_nv21", kNv21Doc, Two(), nv21, "y"_a, "vu"_a);
  defineKind(module, encoder, "encode_nv16", kNv16Doc, Two(), nv16, "y"_a, "uv"_a);
  defineKind(module, encoder, "encode_nv24", kNv24Doc, Two(), nv24, "y"_a, "uv"_a);
  defineKind(module, encoder, "encode_yuyv", kYuyvDoc, One(), yuyv, "image"_a);
  defineKind(module, encoder, "encode_uyvy", kUyvyDoc, One(), uyvy, "image"_a);
  defineKind(module, encoder, "encode_av_frame", kAvFrameDoc, One(), avFrame, "frame"_a);
}
