// PyAV VideoFrames described as the library's frames, in place.
#ifndef TAMSEL_PYTHON_AV_FRAME_H_
#define TAMSEL_PYTHON_AV_FRAME_H_

#include "request.h"

namespace tamsel_python {

// Describes `frame` (an av.VideoFrame in a planar, semi-planar or packed YUV
// format, packed RGB with or without a fourth byte, or gray; the list is in
// av_frame.cpp) over its planes' buffers, kept in request.held. The sample
// range is the format's: full for the "j" formats, gray and RGB, limited
// for the other YUV ones. Raises ValueError naming "frame" (or its plane)
// for anything else.
void describeAvFrame(Request& request, py::handle frame);

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_AV_FRAME_H_
