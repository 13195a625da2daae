/*
 * Ties GStreamer's raw video formats to the library's frame formats through one table, which both
 * the caps and the lookup read, so a new row is offered and found together. offeredMapping() turns
 * a GStreamer format into the frame format that frameOf() needs beside the mapped video frame.
 * frameOf() copies no samples: the Frame it returns points into the mapped memory, so the mapping
 * must outlast every use of that Frame.
 */
#include "video_formats.h"

#include <iterator>

namespace tamsel_gst {
namespace {

using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::Plane;

// Components 0, 1 and 2 of every format here are Y, U, V or R, G, B, which
// is what frameOf() relies on.
constexpr VideoFormatMapping kVideoFormats[] = {
    {GST_VIDEO_FORMAT_I420, FrameFormat::kYuv420}, {GST_VIDEO_FORMAT_YV12, FrameFormat::kYuv420},
    {GST_VIDEO_FORMAT_NV12, FrameFormat::kYuv420}, {GST_VIDEO_FORMAT_NV21, FrameFormat::kYuv420},
    {GST_VIDEO_FORMAT_GRAY8, FrameFormat::kGrey},  {GST_VIDEO_FORMAT_Y42B, FrameFormat::kYuv422},
    {GST_VIDEO_FORMAT_NV16, FrameFormat::kYuv422}, {GST_VIDEO_FORMAT_YUY2, FrameFormat::kYuv422},
    {GST_VIDEO_FORMAT_UYVY, FrameFormat::kYuv422}, {GST_VIDEO_FORMAT_YVYU, FrameFormat::kYuv422},
    {GST_VIDEO_FORMAT_Y444, FrameFormat::kYuv444}, {GST_VIDEO_FORMAT_NV24, FrameFormat::kYuv444},
    {GST_VIDEO_FORMAT_RGB, FrameFormat::kRgb},     {GST_VIDEO_FORMAT_BGR, FrameFormat::kRgb},
    {GST_VIDEO_FORMAT_RGBx, FrameFormat::kRgb},    {GST_VIDEO_FORMAT_BGRx, FrameFormat::kRgb},
    {GST_VIDEO_FORMAT_xRGB, FrameFormat::kRgb},    {GST_VIDEO_FORMAT_xBGR, FrameFormat::kRgb},
    {GST_VIDEO_FORMAT_RGBA, FrameFormat::kRgb},    {GST_VIDEO_FORMAT_BGRA, FrameFormat::kRgb},
    {GST_VIDEO_FORMAT_ARGB, FrameFormat::kRgb},    {GST_VIDEO_FORMAT_ABGR, FrameFormat::kRgb},
};
// The caps list the table's formats in its order, the first the preferred one.

// libjpeg's largest image side.
constexpr int kLargestSide = 65500;

}  // namespace

// The result points into the static table, so it stays valid and is never freed.
const VideoFormatMapping* offeredMapping(GstVideoFormat format) {
  for (const VideoFormatMapping& mapping : kVideoFormats) {
    if (mapping.video == format) return &mapping;
  }
  return nullptr;
}

GstCaps* offeredCaps() {
  GValue formats = G_VALUE_INIT;
  gst_value_list_init(&formats, std::size(kVideoFormats));
  for (const VideoFormatMapping& mapping : kVideoFormats) {
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    g_value_set_static_string(&name, gst_video_format_to_string(mapping.video));
    // The list takes over the value, so `name` must not be unset here.
    gst_value_list_append_and_take_value(&formats, &name);
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", GST_TYPE_INT_RANGE, 1, kLargestSide,
                                      "height", GST_TYPE_INT_RANGE, 1, kLargestSide, "framerate",
                                      GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
  // The caps store their own copy of the list, so `formats` still has to be unset.
  gst_caps_set_value(caps, "format", &formats);
  g_value_unset(&formats);
  return caps;
}

Frame frameOf(const GstVideoFrame& video, FrameFormat format) {
  Frame frame;
  frame.format = format;
  frame.width = GST_VIDEO_FRAME_WIDTH(&video);
  frame.height = GST_VIDEO_FRAME_HEIGHT(&video);
  // Any other range, an unknown one included, keeps Frame's default of kFull.
  if (GST_VIDEO_INFO_COLORIMETRY(&video.info).range == GST_VIDEO_COLOR_RANGE_16_235) {
    frame.range = brennic::tamsel::SampleRange::kLimited;
  }
  Plane* const planes[] = {&frame.y, &frame.cb, &frame.cr};
  Plane* const rgbPlanes[] = {&frame.r, &frame.g, &frame.b};
  // Three for kRgb, so alpha, component 3 of RGBA, is never described; one for grey, which leaves
  // cb and cr null.
  const int components = brennic::tamsel::samplingOf(format).components;
  for (int c = 0; c < components; ++c) {
    Plane& plane = format == FrameFormat::kRgb ? *rgbPlanes[c] : *planes[c];
    // Component order hides the byte order: in BGRx, component 0 (R) starts at byte 2 with pixel
    // stride 4.
    plane = {GST_VIDEO_FRAME_COMP_DATA(&video, c), GST_VIDEO_FRAME_COMP_STRIDE(&video, c),
             GST_VIDEO_FRAME_COMP_PSTRIDE(&video, c)};
  }
  return frame;
}

}  // namespace tamsel_gst
