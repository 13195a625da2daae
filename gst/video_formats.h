// Which raw video formats the element takes, and the library's frame format
// for each: the one table behind the sink caps and the frame mapping.
#ifndef TAMSEL_GST_VIDEO_FORMATS_H_
#define TAMSEL_GST_VIDEO_FORMATS_H_

#include <gst/gst.h>
#include <gst/video/video.h>

#include "tamsel/frame.h"

namespace tamsel_gst {

struct VideoFormatMapping {
  GstVideoFormat video;
  brennic::tamsel::FrameFormat frame;
};

// The frame format of `format`; null for a format the element does not offer.
const VideoFormatMapping* offeredMapping(GstVideoFormat format);

// The sink caps: every offered format at 1 to 65500 pixels a side, any frame rate.
// The caller owns the caps.
GstCaps* offeredCaps();

// The library's description of a mapped frame: each component's first
// sample, row stride and pixel stride as GStreamer's frame gives them (so
// rows padded by upstream or described by a GstVideoMeta are read in place),
// and the range that the caps' colorimetry names.
brennic::tamsel::Frame frameOf(const GstVideoFrame& video, brennic::tamsel::FrameFormat format);

}  // namespace tamsel_gst

#endif  // TAMSEL_GST_VIDEO_FORMATS_H_
