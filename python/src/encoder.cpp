/*
 * Runs a request through a JPEG encoder and gives its stream back to Python, copied into bytes or
 * exposed in place. An Encoder call picks an idle helper in take(), fills it in encodeWith(), then
 * copies the stream or wraps the helper in a StreamView under a memoryview. The shared_ptr's use
 * count is the busy mark: a running call or a live view holds a second reference.
 */
#include "encoder.h"

#include <new>

#include "log_capture.h"

namespace tamsel_python {

using brennic::tamsel::JpegEncoderHelper;

namespace {

// What a memoryview from Encoder refers to: the stream, held with its encoder.
struct StreamView {
  std::shared_ptr<const JpegEncoderHelper> owner;
};

}  // namespace

void encodeWith(JpegEncoderHelper& helper, const Request& request) {
  LogCapture capture;
  bool ok = false;
  {
    py::gil_scoped_release release;
    ok = helper.compressFrame(request.frame, request.options);
  }
  // Runs before the failure check, so a refused encode's lines reach logging too, and after the
  // inner block, since it needs the GIL back.
  capture.forward();
  if (!ok) throw EncodeError(helper.lastError());
}

py::bytes streamBytes(const JpegEncoderHelper& helper) {
  return py::bytes(static_cast<const char*>(helper.getCompressedImagePtr()),
                   helper.getCompressedImageSize());
}

std::shared_ptr<JpegEncoderHelper> Encoder::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& helper : kept_) {
    // Copies are made only here, under the lock, so an unused one stays unused.
    if (helper.use_count() == 1) return helper;
  }
  auto helper = std::make_shared<JpegEncoderHelper>();
  // With both kept helpers busy, a third is left out and freed when its call or view ends.
  if (kept_.size() < kKept) kept_.push_back(helper);
  return helper;
}

py::bytes Encoder::encodeToBytes(const Request& request) {
  const auto helper = take();
  encodeWith(*helper, request);
  return streamBytes(*helper);
}

py::memoryview Encoder::encodeToView(const Request& request) {
  auto helper = take();
  encodeWith(*helper, request);
  // Moving leaves the holder with this call's only reference, so a kept helper turns idle again
  // when the view goes.
  py::object holder = py::cast(StreamView{std::move(helper)});
  PyObject* view = PyMemoryView_FromObject(holder.ptr());
  if (view == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::memoryview>(view);
}

void defineStreamView(py::module_& module) {
  py::class_<StreamView>(module, "_Stream", py::buffer_protocol(),
                         "A stream of a tamsel.Encoder, kept for as long as a memoryview "
                         "refers to it.")
      .def_buffer([](const StreamView& view) {
        const JpegEncoderHelper& helper = *view.owner;
        return py::buffer_info(const_cast<void*>(helper.getCompressedImagePtr()), 1, "B",
                               static_cast<ssize_t>(helper.getCompressedImageSize()),
                               /*readonly=*/true);
      });
}

}  // namespace tamsel_python
