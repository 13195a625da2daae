// tamseljpegenc pushed single buffers through a harness: every output is
// compared byte for byte with compressFrame()'s stream for the same planes
// and options.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gst_test_support.h"

namespace tamsel_gst_test {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::SampleRange;
using brennic::tamsel::Subsampling;

// ---- The planes of a buffer as the library's factories describe them

const uint8_t* planeData(const uint8_t* data, const GstVideoInfo& info, int plane) {
  // The offset comes from the info passed in, so the same builders work for GStreamer's own layout
  // and for the padded one.
  return data + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
}
ptrdiff_t planeStride(const GstVideoInfo& info, int plane) {
  return GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
}

// Three planes of their own; the chroma ones at `cbPlane` and `crPlane`.
Frame planar(FrameFormat format, const uint8_t* data, const GstVideoInfo& info, int cbPlane,
             int crPlane) {
  // Filled field by field, which lets the caller say which plane holds Cb. The range is left alone
  // here; expectedStream() sets it for every kind of frame.
  Frame frame;
  frame.format = format;
  frame.width = GST_VIDEO_INFO_WIDTH(&info);
  frame.height = GST_VIDEO_INFO_HEIGHT(&info);
  frame.y = {planeData(data, info, 0), planeStride(info, 0), 1};
  frame.cb = {planeData(data, info, cbPlane), planeStride(info, cbPlane), 1};
  frame.cr = {planeData(data, info, crPlane), planeStride(info, crPlane), 1};
  return frame;
}

using SemiPlanarFactory = Frame (*)(const void*, ptrdiff_t, const void*, ptrdiff_t, int, int);
// Plane 1 holds both chroma components interleaved. Whether Cb or Cr comes first is settled by the
// factory chosen, as with nv12 and nv21.
Frame semiPlanar(SemiPlanarFactory factory, const uint8_t* data, const GstVideoInfo& info) {
  return factory(planeData(data, info, 0), planeStride(info, 0), planeData(data, info, 1),
                 planeStride(info, 1), GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

using PackedFactory = Frame (*)(const void*, int, int, ptrdiff_t);
// Everything lies in plane 0, so one pointer and one stride describe the frame; the factory fixes
// the order of the bytes.
Frame packed(PackedFactory factory, const uint8_t* data, const GstVideoInfo& info) {
  return factory(planeData(data, info, 0), GST_VIDEO_INFO_WIDTH(&info),
                 GST_VIDEO_INFO_HEIGHT(&info), planeStride(info, 0));
}

Frame rgb(PixelOrder order, const uint8_t* data, const GstVideoInfo& info) {
  return Frame::rgb(planeData(data, info, 0), GST_VIDEO_INFO_WIDTH(&info),
                    GST_VIDEO_INFO_HEIGHT(&info), planeStride(info, 0), order);
}

using FrameBuilder = std::function<Frame(const uint8_t*, const GstVideoInfo&)>;

// Pairs a format with a function that describes its planes to the library without going through
// the element's own mapping, so a wrong mapping there shows up as a different stream.
struct FormatCase {
  GstVideoFormat format;
  FrameBuilder build;
};

// The four helpers from here bind what sets one format apart and leave the data and info for
// later, when a buffer has been mapped.
FrameBuilder rgbIn(PixelOrder order) {
  return [order](const uint8_t* data, const GstVideoInfo& info) { return rgb(order, data, info); };
}
// Captures by value, since the returned function outlives this call's parameters.
FrameBuilder planarIn(FrameFormat format, int cbPlane, int crPlane) {
  return [=](const uint8_t* data, const GstVideoInfo& info) {
    return planar(format, data, info, cbPlane, crPlane);
  };
}
FrameBuilder semiPlanarIn(SemiPlanarFactory factory) {
  return [factory](const uint8_t* data, const GstVideoInfo& info) {
    return semiPlanar(factory, data, info);
  };
}
FrameBuilder packedIn(PackedFactory factory) {
  return [factory](const uint8_t* data, const GstVideoInfo& info) {
    return packed(factory, data, info);
  };
}

// Supplies both the test parameters and the lookup in formatCase(), so a new row is tested in both
// layouts at once: 22 rows give 44 cases. The two numbers of a planar row are the Cb and Cr
// planes, 1 and 2 for I420 but 2 and 1 for YV12. Formats with a padding byte use the same order as
// their alpha twins, as RGBx and RGBA do.
const FormatCase kFormats[] = {
    {GST_VIDEO_FORMAT_GRAY8,
     [](const uint8_t* data, const GstVideoInfo& info) {
       return Frame::grey(planeData(data, info, 0), GST_VIDEO_INFO_WIDTH(&info),
                          GST_VIDEO_INFO_HEIGHT(&info), planeStride(info, 0));
     }},
    {GST_VIDEO_FORMAT_I420, planarIn(FrameFormat::kYuv420, 1, 2)},
    {GST_VIDEO_FORMAT_YV12, planarIn(FrameFormat::kYuv420, 2, 1)},
    {GST_VIDEO_FORMAT_NV12, semiPlanarIn(&Frame::nv12)},
    {GST_VIDEO_FORMAT_NV21, semiPlanarIn(&Frame::nv21)},
    {GST_VIDEO_FORMAT_Y42B, planarIn(FrameFormat::kYuv422, 1, 2)},
    {GST_VIDEO_FORMAT_Y444, planarIn(FrameFormat::kYuv444, 1, 2)},
    {GST_VIDEO_FORMAT_NV16, semiPlanarIn(&Frame::nv16)},
    {GST_VIDEO_FORMAT_NV24, semiPlanarIn(&Frame::nv24)},
    {GST_VIDEO_FORMAT_YUY2, packedIn(&Frame::yuyv)},
    {GST_VIDEO_FORMAT_UYVY, packedIn(&Frame::uyvy)},
    {GST_VIDEO_FORMAT_YVYU, packedIn(&Frame::yvyu)},
    {GST_VIDEO_FORMAT_RGB, rgbIn(PixelOrder::kRgb)},
    {GST_VIDEO_FORMAT_BGR, rgbIn(PixelOrder::kBgr)},
    {GST_VIDEO_FORMAT_RGBx, rgbIn(PixelOrder::kRgba)},
    {GST_VIDEO_FORMAT_BGRx, rgbIn(PixelOrder::kBgra)},
    {GST_VIDEO_FORMAT_xRGB, rgbIn(PixelOrder::kArgb)},
    {GST_VIDEO_FORMAT_xBGR, rgbIn(PixelOrder::kAbgr)},
    {GST_VIDEO_FORMAT_RGBA, rgbIn(PixelOrder::kRgba)},
    {GST_VIDEO_FORMAT_BGRA, rgbIn(PixelOrder::kBgra)},
    {GST_VIDEO_FORMAT_ARGB, rgbIn(PixelOrder::kArgb)},
    {GST_VIDEO_FORMAT_ABGR, rgbIn(PixelOrder::kAbgr)},
};

const FormatCase& formatCase(GstVideoFormat format) {
  for (const FormatCase& c : kFormats) {
    if (c.format == format) return c;
  }
  // Marks the test as failed but does not stop it, so a row still has to be returned for the
  // caller to go on with.
  ADD_FAILURE() << "no case for " << gst_video_format_to_string(format);
  return kFormats[0];
}

// ---- Buffers as upstream hands them over

// GStreamer's own layout, or planes further apart than it lays them out
// (rows 20 bytes longer, 7 bytes between planes), said by a GstVideoMeta.
enum class Layout { kDefault, kPaddedMeta };

// Aggregate of the two things a test needs: info describes where the planes really lie, and the
// buffer is one reference that has to be pushed or unreffed.
struct PlacedBuffer {
  GstVideoInfo info;  // the offsets and strides the buffer's planes lie at
  GstBuffer* buffer;  // owned by the caller
};

// A full-range frame of `format`, every byte of the buffer patterned.
PlacedBuffer placedBuffer(GstVideoFormat format, int width, int height, Layout layout,
                          unsigned seed = 1) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  // GStreamer's default for YUV formats is the limited range. Saying full range here puts it into
  // the caps and matches expectedStream()'s default.
  info.colorimetry.range = GST_VIDEO_COLOR_RANGE_0_255;
  info.fps_n = 30;
  if (layout == Layout::kDefault) return {info, patternedBuffer(info, seed)};
  // Only strides, offsets and size change in the copy; format and dimensions stay, so the caps
  // made from it look like those of an unpadded frame.
  GstVideoInfo padded = info;
  gsize offset = 0;
  const int planes = GST_VIDEO_INFO_N_PLANES(&info);
  for (int p = 0; p < planes; ++p) {
    // The next plane's offset, or the total size for the last plane, marks where this one ends.
    // That gives the row count as laid out, including rounding and subsampling, which the frame
    // height would not.
    const gsize end = p + 1 < planes ? info.offset[p + 1] : info.size;
    const gsize rows = (end - info.offset[p]) / info.stride[p];
    padded.stride[p] = info.stride[p] + 20;
    // For I420 at 37x21 the default strides are 40, 20 and 20 with 22, 11 and 11 rows. Padded,
    // luma starts at 7 with stride 60 and ends at 1327, the next plane starts at 1334 with stride
    // 40 and ends at 1774, and the last runs from 1781 to 2221.
    padded.offset[p] = offset + 7;
    offset = padded.offset[p] + rows * padded.stride[p];
  }
  // Offset has reached the end of the last padded row, so this is the size that covers all planes.
  padded.size = offset;
  GstBuffer* buffer = patternedBuffer(padded, seed);
  // Caps cannot carry strides or offsets, so this meta is the element's only word of the padding.
  // Without it the planes would be read at GStreamer's default places.
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, format, width, height, planes,
                                 padded.offset, padded.stride);
  return {padded, buffer};
}

// The caps that describe `info`'s frames.
void setCaps(const Harness& harness, const GstVideoInfo& info) {
  // The harness takes over the caps returned here, so nothing is left to unref.
  gst_harness_set_src_caps(harness.get(), gst_video_info_to_caps(&info));
}

// compressFrame()'s stream for the planes of `placed` as `format` lays them out.
Bytes expectedStream(const PlacedBuffer& placed, const EncodeOptions& options,
                     SampleRange range = SampleRange::kFull) {
  GstMapInfo map;
  gst_buffer_map(placed.buffer, &map, GST_MAP_READ);
  // The frame points into the mapped memory, so it has to be encoded before the unmap below; the
  // stream returned is kept in Bytes of its own.
  Frame frame = formatCase(GST_VIDEO_INFO_FORMAT(&placed.info)).build(map.data, placed.info);
  // Set after building, because the builders take no range.
  frame.range = range;
  Bytes stream = libraryStream(frame, options);
  gst_buffer_unmap(placed.buffer, &map);
  return stream;
}

// Pushes the buffer (taking it) and gives what came out.
Bytes encoded(const Harness& harness, GstBuffer* buffer) {
  // The harness takes the buffer whatever the result, so a test that needs it again pushes an
  // extra reference. The check is non-fatal and the pull below runs even after a failed push.
  EXPECT_EQ(gst_harness_push(harness.get(), buffer), GST_FLOW_OK);
  return pullBytes(harness);
}

// ---- Every format, in both layouts

struct FormatLayoutCase {
  GstVideoFormat format;
  Layout layout;
};
// Gives each parameter a readable form, for example I420 or I420PaddedMeta.
std::ostream& operator<<(std::ostream& out, const FormatLayoutCase& c) {
  return out << gst_video_format_to_string(c.format)
             << (c.layout == Layout::kDefault ? "" : "PaddedMeta");
}
std::vector<FormatLayoutCase> everyFormatAndLayout() {
  std::vector<FormatLayoutCase> cases;
  for (const FormatCase& c : kFormats) {
    for (const Layout layout : {Layout::kDefault, Layout::kPaddedMeta}) {
      cases.push_back({c.format, layout});
    }
  }
  return cases;
}

class Formats : public ::testing::TestWithParam<FormatLayoutCase> {};

TEST_P(Formats, EncodeAsTheLibraryDoesTheSamePlanes) {
  // Fatal, so a format that the element's caps lack is reported as such and not as a failed
  // negotiation further on.
  ASSERT_TRUE(elementOffers(GetParam().format));
  // 37x21 is odd both ways, so subsampled chroma has to round up and the right and bottom blocks
  // are partial. 64x48 divides evenly into 16x16 blocks, 4 by 3.
  for (const auto& size : {std::make_pair(37, 21), std::make_pair(64, 48)}) {
    SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
    Harness harness;
    const PlacedBuffer placed =
        placedBuffer(GetParam().format, size.first, size.second, GetParam().layout);
    setCaps(harness, placed.info);
    // Worked out before the push, which gives the buffer away.
    const Bytes expected = expectedStream(placed, elementDefaults());
    // Two empty results would compare equal, so an empty reference stream has to end the test
    // here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(encoded(harness, placed.buffer), expected);
  }
}
INSTANTIATE_TEST_SUITE_P(Every, Formats, ::testing::ValuesIn(everyFormatAndLayout()),
                         caseName<FormatLayoutCase>);

// ---- The range the caps' colorimetry names

struct RangeCase {
  const char* name;
  GstVideoFormat format;
  const char* colorimetry;  // null: none in the caps, GStreamer's default for the format
  SampleRange range;
};
std::ostream& operator<<(std::ostream& out, const RangeCase& c) { return out << c.name; }

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, FollowTheColorimetry) {
  const RangeCase& c = GetParam();
  // The info says full range, so the caps made from it would carry that; the branches below
  // overwrite the field or take it out.
  PlacedBuffer placed = placedBuffer(c.format, 33, 17, Layout::kDefault);
  GstCaps* caps = gst_video_info_to_caps(&placed.info);
  if (c.colorimetry != nullptr) {
    // The caps are new and have a single owner, so they may still be modified; once handed to the
    // harness they may not.
    gst_caps_set_simple(caps, "colorimetry", G_TYPE_STRING, c.colorimetry, nullptr);
  } else {
    // With the field gone, GStreamer fills in its default for the format when it parses the caps,
    // which the table expects to be limited for I420 and full for GRAY8.
    gst_structure_remove_field(gst_caps_get_structure(caps, 0), "colorimetry");
  }
  Harness harness;
  gst_harness_set_src_caps(harness.get(), caps);
  // The compiler may evaluate the two arguments in either order. Pushing an extra reference keeps
  // the buffer alive for expectedStream() even if the push happens first.
  EXPECT_EQ(encoded(harness, gst_buffer_ref(placed.buffer)),
            expectedStream(placed, elementDefaults(), c.range));
  gst_buffer_unref(placed.buffer);
}
INSTANTIATE_TEST_SUITE_P(
    Table, Ranges,
    ::testing::Values(
        RangeCase{"I420Bt601", GST_VIDEO_FORMAT_I420, "bt601", SampleRange::kLimited},
        RangeCase{"I420Bt709", GST_VIDEO_FORMAT_I420, "bt709", SampleRange::kLimited},
        RangeCase{"I420FullRange", GST_VIDEO_FORMAT_I420, "1:4:0:0", SampleRange::kFull},
        RangeCase{"I420Unsaid", GST_VIDEO_FORMAT_I420, nullptr, SampleRange::kLimited},
        RangeCase{"NV21FullRange", GST_VIDEO_FORMAT_NV21, "1:4:0:0", SampleRange::kFull},
        RangeCase{"Gray8Unsaid", GST_VIDEO_FORMAT_GRAY8, nullptr, SampleRange::kFull},
        RangeCase{"Gray8Limited", GST_VIDEO_FORMAT_GRAY8, "2:0:0:0", SampleRange::kLimited}),
    caseName<RangeCase>);

// ---- Properties

struct PropertyCase {
  // States one setting twice, as property text for the element and as a change to the library's
  // options. The test holds only if both sides mean the same.
  const char* name;
  std::vector<std::pair<const char*, const char*>> properties;  // as gst-launch-1.0 sets them
  std::function<void(EncodeOptions&)> change;                   // to the element's defaults
};
std::ostream& operator<<(std::ostream& out, const PropertyCase& c) { return out << c.name; }

void setProperties(GstElement* element, const PropertyCase& c) {
  for (const auto& property : c.properties) {
    // Parses the text into the property's type, so the enum nicknames such as "fast" and "gray"
    // are tested along with the values.
    gst_util_set_object_arg(G_OBJECT(element), property.first, property.second);
  }
}
EncodeOptions optionsOf(const PropertyCase& c) {
  // Starts from the element's defaults, so a case names only what it changes.
  EncodeOptions options = elementDefaults();
  c.change(options);
  return options;
}

class Properties : public ::testing::TestWithParam<PropertyCase> {};

// Large enough for strips on several threads.
constexpr int kStripWidth = 512, kStripHeight = 288;

TEST_P(Properties, GiveTheLibrarysStreamForTheirOptions) {
  Harness harness;
  // Set before caps or buffers arrive, so the first frame already uses them. Changes in mid-stream
  // are tested by PropertyChanges.
  setProperties(harness.element(), GetParam());
  // At 4:2:0 an MCU is 16x16, so 512x288 has 18 rows of 32 MCUs: enough to divide among four
  // threads, and a restart every 3 rows makes 6 intervals.
  const PlacedBuffer placed =
      placedBuffer(GST_VIDEO_FORMAT_I420, kStripWidth, kStripHeight, Layout::kDefault);
  setCaps(harness, placed.info);
  const Bytes expected = expectedStream(placed, optionsOf(GetParam()));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(encoded(harness, placed.buffer), expected);
}

// The Defaults row sets nothing, and so checks that an untouched element encodes with the options
// elementDefaults() gives. The rows are used twice: on a new element each, and in turn on one
// playing element.
const PropertyCase kPropertyCases[] = {
    {"Defaults", {}, [](EncodeOptions&) {}},
    {"Quality0", {{"quality", "0"}}, [](EncodeOptions& o) { o.quality = 0; }},
    {"Quality100", {{"quality", "100"}}, [](EncodeOptions& o) { o.quality = 100; }},
    {"FastDct", {{"dct", "fast"}}, [](EncodeOptions& o) { o.accurateDct = false; }},
    {"Optimize", {{"optimize", "true"}}, [](EncodeOptions& o) { o.optimizeHuffman = true; }},
    {"RestartRows3", {{"restart-rows", "3"}}, [](EncodeOptions& o) { o.restartRows = 3; }},
    {"Threads4", {{"threads", "4"}}, [](EncodeOptions& o) { o.threads = 4; }},
    {"ThreadsPerCoreRestartRows2",
     {{"threads", "0"}, {"restart-rows", "2"}},
     [](EncodeOptions& o) {
       // Threads at 0 means one per core, so the stream must not depend on how many cores the
       // machine has.
       o.threads = 0;
       o.restartRows = 2;
     }},
    {"Subsampling420",
     {{"subsampling", "420"}},
     [](EncodeOptions& o) { o.subsampling = Subsampling::k420; }},
    {"SubsamplingGray",
     {{"subsampling", "gray"}},
     [](EncodeOptions& o) { o.subsampling = Subsampling::kGrey; }},
    {"Everything",
     {{"quality", "60"},
      {"dct", "fast"},
      {"optimize", "true"},
      {"restart-rows", "1"},
      {"subsampling", "frame"}},
     [](EncodeOptions& o) {
       // Four changes for five properties: subsampling is set to "frame", the default, so the
       // options need no change for it. Threads stay at 1.
       o.quality = 60;
       o.accurateDct = false;
       o.optimizeHuffman = true;
       o.restartRows = 1;
     }},
};
INSTANTIATE_TEST_SUITE_P(Table, Properties, ::testing::ValuesIn(kPropertyCases),
                         caseName<PropertyCase>);

TEST(PropertyChanges, ApplyFromTheNextFrame) {
  Harness harness;
  const PlacedBuffer first = placedBuffer(GST_VIDEO_FORMAT_NV12, 40, 30, Layout::kDefault, 1);
  // A different seed from the first buffer's, so a stream left over from the first frame would not
  // match.
  const PlacedBuffer second = placedBuffer(GST_VIDEO_FORMAT_NV12, 40, 30, Layout::kDefault, 2);
  setCaps(harness, first.info);
  gst_harness_play(harness.get());
  // Taken before the push, because the first buffer is given away without an extra reference.
  const Bytes expectedFirst = expectedStream(first, elementDefaults());
  EXPECT_EQ(encoded(harness, first.buffer), expectedFirst);
  for (const PropertyCase& c : kPropertyCases) {
    SCOPED_TRACE(c.name);
    // The element is already playing and has encoded a frame, so these values can only arrive
    // through the copy handleFrame() takes for each frame.
    setProperties(harness.element(), c);
    EXPECT_EQ(encoded(harness, gst_buffer_ref(second.buffer)),
              expectedStream(second, optionsOf(c)));
    // Puts back what the cases change, so that one case does not leak into the next. Snapshot is
    // left out because no case sets it. The values go through varargs, so each must have its
    // property's C type.
    g_object_set(harness.element(), "quality", 85, "dct", 0, "optimize", FALSE, "restart-rows", 0,
                 "threads", 1, "subsampling", 0, nullptr);
  }
  // Releases the test's own reference; the loop pushed an extra one each time.
  gst_buffer_unref(second.buffer);
}

// ---- Caps, stream events and misuse

TEST(CapsChange, RenegotiatesAndEncodesTheNewFormat) {
  // One harness for both formats, so the second pass goes through setFormat() again with a state
  // and mapping already stored.
  Harness harness;
  const PlacedBuffer grey = placedBuffer(GST_VIDEO_FORMAT_GRAY8, 31, 9, Layout::kDefault);
  // Differs from the first in format, size and layout, so anything kept from the grey frame would
  // show in the stream or in the output caps.
  const PlacedBuffer nv21 = placedBuffer(GST_VIDEO_FORMAT_NV21, 45, 27, Layout::kPaddedMeta);
  for (const PlacedBuffer* placed : {&grey, &nv21}) {
    setCaps(harness, placed->info);
    const Bytes expected = expectedStream(*placed, elementDefaults());
    EXPECT_EQ(encoded(harness, placed->buffer), expected);
    // Read after the encoded frame was pulled, when the output caps must have reached the sink
    // pad. The call returns a reference, dropped at the end of the pass.
    GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
    ASSERT_NE(caps, nullptr);
    const GstStructure* jpeg = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    EXPECT_TRUE(gst_structure_has_name(jpeg, "image/jpeg"));
    EXPECT_TRUE(gst_structure_get_int(jpeg, "width", &width));
    EXPECT_TRUE(gst_structure_get_int(jpeg, "height", &height));
    // The second pass has to read 45x27 here and not the 31x9 of the first.
    EXPECT_EQ(width, GST_VIDEO_INFO_WIDTH(&placed->info));
    EXPECT_EQ(height, GST_VIDEO_INFO_HEIGHT(&placed->info));
    gst_caps_unref(caps);
  }
}

// Counts the EOS events the harness's sink received, taking every event.
int eosEvents(const Harness& harness) {
  int count = 0;
  // Pulling removes the events, so a later call counts only what arrived since. The loop ends at
  // null, when the queue is empty.
  while (GstEvent* event = gst_harness_try_pull_event(harness.get())) {
    // The comparison adds 1 for an EOS and 0 for other events, such as caps and segment.
    count += GST_EVENT_TYPE(event) == GST_EVENT_EOS;
    gst_event_unref(event);
  }
  return count;
}

TEST(StreamEvents, EosPassesEveryFrameAndAFlushLetsTheStreamStartAgain) {
  Harness harness;
  std::vector<PlacedBuffer> frames;
  for (unsigned seed = 1; seed <= 3; ++seed) {
    frames.push_back(placedBuffer(GST_VIDEO_FORMAT_I420, 23, 19, Layout::kDefault, seed));
  }
  setCaps(harness, frames[0].info);
  for (const PlacedBuffer& frame : frames) {
    // Extra references again: the originals are needed below for the expected streams, and
    // frames[1] is pushed a second time after the flush.
    EXPECT_EQ(gst_harness_push(harness.get(), gst_buffer_ref(frame.buffer)), GST_FLOW_OK);
  }
  // Sent before anything is pulled, so the three JPEGs have to be queued ahead of it in the order
  // they were pushed.
  EXPECT_TRUE(gst_harness_push_event(harness.get(), gst_event_new_eos()));
  for (const PlacedBuffer& frame : frames) {
    EXPECT_EQ(pullBytes(harness), expectedStream(frame, elementDefaults()));
  }
  // Three were pulled, so an empty queue shows that the EOS brought out no extra buffer.
  EXPECT_EQ(gst_harness_buffers_in_queue(harness.get()), 0u);
  EXPECT_EQ(eosEvents(harness), 1);

  EXPECT_TRUE(gst_harness_push_event(harness.get(), gst_event_new_flush_start()));
  // TRUE also resets the running time, so a new segment has to follow before the next buffer. The
  // caps are not sent again.
  EXPECT_TRUE(gst_harness_push_event(harness.get(), gst_event_new_flush_stop(TRUE)));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  EXPECT_TRUE(gst_harness_push_event(harness.get(), gst_event_new_segment(&segment)));
  // A frame that gets through shows that the earlier EOS no longer blocks the stream.
  EXPECT_EQ(encoded(harness, gst_buffer_ref(frames[1].buffer)),
            expectedStream(frames[1], elementDefaults()));
  for (const PlacedBuffer& frame : frames) gst_buffer_unref(frame.buffer);
}

TEST(Snapshot, EncodesOneFrameThenEndsTheStream) {
  Harness harness;
  g_object_set(harness.element(), "snapshot", TRUE, nullptr);
  const PlacedBuffer first = placedBuffer(GST_VIDEO_FORMAT_NV12, 30, 20, Layout::kDefault, 1);
  const PlacedBuffer second = placedBuffer(GST_VIDEO_FORMAT_NV12, 30, 20, Layout::kDefault, 2);
  setCaps(harness, first.info);
  const Bytes expected = expectedStream(first, elementDefaults());
  // The push reports EOS although its frame was encoded: the element returns GST_FLOW_EOS after
  // delivering the JPEG, which is pulled next.
  EXPECT_EQ(gst_harness_push(harness.get(), first.buffer), GST_FLOW_EOS);
  EXPECT_EQ(pullBytes(harness), expected);
  // The test sends no EOS itself, so this one comes from the element.
  EXPECT_EQ(eosEvents(harness), 1);
  // Any result but OK will do here; what matters is that the second frame is not taken and, as the
  // next check shows, leaves no output.
  EXPECT_NE(gst_harness_push(harness.get(), second.buffer), GST_FLOW_OK);
  EXPECT_EQ(gst_harness_buffers_in_queue(harness.get()), 0u);
}

struct BadCapsCase {
  const char* name;
  const char* caps;
};
std::ostream& operator<<(std::ostream& out, const BadCapsCase& c) { return out << c.name; }

class BadCaps : public ::testing::TestWithParam<BadCapsCase> {};

TEST_P(BadCaps, AreRefusedAndNothingIsEncoded) {
  Harness harness;
  gst_harness_set_src_caps_str(harness.get(), GetParam().caps);
  // The caps fail first, so the buffer's 4096 bytes are never measured against a format. TooWide
  // is one pixel over the 65500 that the element's source template allows.
  EXPECT_EQ(gst_harness_push(harness.get(), gst_buffer_new_allocate(nullptr, 4096, nullptr)),
            GST_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(gst_harness_buffers_in_queue(harness.get()), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Table, BadCaps,
    ::testing::Values(
        BadCapsCase{"UnknownFormat", "video/x-raw,format=v210,width=16,height=16,framerate=0/1"},
        BadCapsCase{"TooWide", "video/x-raw,format=I420,width=65501,height=16,framerate=0/1"},
        BadCapsCase{"NotRawVideo", "image/jpeg,width=16,height=16,framerate=0/1"},
        BadCapsCase{"AudioCaps", "audio/x-raw,format=S16LE,rate=48000,channels=2"}),
    caseName<BadCapsCase>);

TEST(Misuse, ABufferShorterThanItsCapsIsAnElementError) {
  Harness harness;
  const PlacedBuffer placed = placedBuffer(GST_VIDEO_FORMAT_I420, 64, 48, Layout::kDefault);
  setCaps(harness, placed.info);
  // Only the info was wanted, for the caps; the buffer with enough bytes is not pushed.
  gst_buffer_unref(placed.buffer);
  // I420 at 64x48 takes 3072 + 768 + 768 = 4608 bytes, so a buffer of 100 cannot be mapped as a
  // frame and handleFrame() stops before encoding.
  EXPECT_EQ(gst_harness_push(harness.get(), gst_buffer_new_allocate(nullptr, 100, nullptr)),
            GST_FLOW_ERROR);
  // The 100 in the message is the size of the buffer received, not the size that was needed.
  EXPECT_EQ(harness.postedError(),
            "The input buffer of 100 bytes does not hold a frame of the negotiated format.");
  EXPECT_EQ(gst_harness_buffers_in_queue(harness.get()), 0u);
}

// The library refuses a sampling finer than the frame's; the element says so
// in its error and passes nothing on.
TEST(Misuse, AFrameTheLibraryRefusesIsAnElementErrorWithItsMessage) {
  Harness harness;
  // Set before the caps: asks for 4:4:4 output from a 4:2:0 frame.
  g_object_set(harness.element(), "subsampling", static_cast<int>(Subsampling::k444), nullptr);
  const PlacedBuffer placed = placedBuffer(GST_VIDEO_FORMAT_I420, 32, 16, Layout::kDefault);
  GstMapInfo map;
  // The direct call below reads the planes through this mapping, so it has to finish before the
  // unmap. The same buffer is pushed to the element afterwards.
  gst_buffer_map(placed.buffer, &map, GST_MAP_READ);
  EncodeOptions options = elementDefaults();
  options.subsampling = Subsampling::k444;
  // Runs the same refusal without the element, to learn the library's message instead of writing
  // it out here. The object has to live until lastError() is compared.
  brennic::tamsel::JpegEncoderHelper library;
  const bool accepted = library.compressFrame(
      formatCase(GST_VIDEO_FORMAT_I420).build(map.data, placed.info), options);
  gst_buffer_unmap(placed.buffer, &map);
  // If the library took the frame there would be no message to compare, so the test ends here.
  ASSERT_FALSE(accepted);
  setCaps(harness, placed.info);
  EXPECT_EQ(gst_harness_push(harness.get(), placed.buffer), GST_FLOW_ERROR);
  EXPECT_EQ(harness.postedError(), library.lastError());
  EXPECT_EQ(gst_harness_buffers_in_queue(harness.get()), 0u);
}

// ---- Log lines

struct CapturedLine {
  // Level and text are kept apart, so a test can check how a priority was translated as well as
  // what was said.
  GstDebugLevel level;
  std::string text;
};
std::vector<CapturedLine> capturedLines;

void captureLine(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                 GObject*, GstDebugMessage* message, gpointer) {
  // GStreamer calls a log function for the lines of every category, so those of the base class and
  // the core are dropped here.
  if (std::string(gst_debug_category_get_name(category)) != "tamseljpegenc") return;
  // The message's text belongs to GStreamer and is valid only during this call; storing it in a
  // std::string copies it.
  capturedLines.push_back({level, gst_debug_message_get(message)});
}

TEST(LogLines, ReachTheElementsDebugCategory) {
  gst_debug_set_active(TRUE);
  // The library's ordinary lines arrive at info level, so a stricter threshold would drop them
  // before captureLine() sees them.
  gst_debug_set_threshold_for_name("tamseljpegenc", GST_LEVEL_INFO);
  gst_debug_add_log_function(captureLine, nullptr, nullptr);
  {
    // In a scope of its own, so the element is gone before the log function is removed.
    Harness harness;
    const PlacedBuffer placed = placedBuffer(GST_VIDEO_FORMAT_NV12, 30, 20, Layout::kDefault);
    setCaps(harness, placed.info);
    // The line quotes the size of the JPEG, so the size of the pulled output is kept to build the
    // expected text.
    const size_t size = encoded(harness, placed.buffer).size();
    // Fatal because the checks below index the first entry. It also pins the library to one line
    // for a frame that succeeds.
    ASSERT_EQ(capturedLines.size(), 1u);
    EXPECT_EQ(capturedLines[0].level, GST_LEVEL_INFO);
    // 900 matches 30 x 20 luma samples plus 15 x 10 for each of the two chroma components, 600 +
    // 300, and not the size of the buffer, whose rows are padded to 32 bytes.
    EXPECT_EQ(capturedLines[0].text,
              "Compressed JPEG: 900[30x20] -> " + std::to_string(size) + " bytes");
  }
  // Undone together with the threshold, so tests that run later do not add to capturedLines.
  gst_debug_remove_log_function(captureLine);
  gst_debug_set_threshold_for_name("tamseljpegenc", GST_LEVEL_NONE);
}

}  // namespace
}  // namespace tamsel_gst_test
