// PyAV VideoFrames described as the library's frames, in place.
#ifndef TAMSEL_PYTHON_AV_FRAME_H_
#define TAMSEL_PYTHON_AV_FRAME_H_

#include "request.h"

namespace tamsel_python {

// Describes `frame` (an av.VideoFrame in yuv420p, yuvj420p, nv12, nv21 or
// gray) over its planes' buffers, kept in request.held. The sample range is
// the format's: full for yuvj420p and gray, limited for the others. Raises
// ValueError naming "frame" (or its plane) for anything else.
void describeAvFrame(Request& request, py::handle frame);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_AV_FRAME_H_
