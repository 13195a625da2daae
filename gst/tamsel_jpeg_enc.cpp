/*
 * Turns raw video frames into JPEGs as a GstVideoEncoder subclass, with the base class driving the
 * order of calls. start() makes the library's encoder, setFormat() keeps the input's description
 * with its format mapping, and handleFrame() maps, encodes and finishes one frame at a time until
 * stop() drops all of it. The settings are the shared state: properties write them under the
 * object lock, and each frame works from one copy taken at its start. A frame that cannot be
 * encoded posts an element error, is finished without output and returns GST_FLOW_ERROR.
 */
#include "tamsel_jpeg_enc.h"

#include <gst/video/video.h>

#include <new>

#include "tamsel/jpeg_encoder_helper.h"
#include "video_formats.h"

// Filled in by tamsel_jpeg_enc_register(), which therefore has to run before an element logs.
GST_DEBUG_CATEGORY_STATIC(tamsel_jpeg_enc_debug);
#define GST_CAT_DEFAULT tamsel_jpeg_enc_debug

namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::Subsampling;

// GObject reserves property id 0, so kPropertyNone takes it and the real ids run from 1 (quality)
// to 7 (snapshot).
enum Property {
  kPropertyNone,
  kPropertyQuality,
  kPropertyDct,
  kPropertyOptimize,
  kPropertyRestartRows,
  kPropertyThreads,
  kPropertySubsampling,
  kPropertySnapshot,
};

// These numbers are also the values of the registered enum type, so setProperty() can cast
// straight back to Dct.
enum Dct { kDctAccurate, kDctFast };

// The defaults: jpegenc's quality, the library's own for the rest.
constexpr int kDefaultQuality = 85;
constexpr Dct kDefaultDct = kDctAccurate;
constexpr int kDefaultRestartRows = 0;
// One thread by default, because any other number puts restart markers into the stream.
constexpr int kDefaultThreads = 1;
constexpr Subsampling kDefaultSubsampling = Subsampling::kFrame;
// The library's error priority; its other lines are info.
constexpr int kErrorPriority = 6;
// libjpeg's restart_in_rows is 16 bits wide.
constexpr int kLargestRestartRows = 65535;

// What the properties say, read by each frame as it starts.
struct Settings {
  int quality;
  Dct dct;
  gboolean optimize;
  int restartRows;
  int threads;
  Subsampling subsampling;
  gboolean snapshot;
};

// Registers the enum on first use and returns the same type afterwards. g_once_init_enter lets one
// thread through while type is still 0, since a type name can be registered only once in a
// process.
GType dctType() {
  static GType type = 0;
  // Static because GLib keeps the pointer instead of copying the table; the row with null names
  // ends it.
  static const GEnumValue values[] = {
      {kDctAccurate, "The accurate integer DCT", "accurate"},
      {kDctFast, "The fast integer DCT, less accurate", "fast"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("TamselJpegEncDct", values));
  return type;
}

GType subsamplingType() {
  static GType type = 0;
  // The values are the library's own Subsampling numbers, so both directions are plain casts. The
  // last column is what a pipeline description writes, as in subsampling=420.
  static const GEnumValue values[] = {
      {static_cast<int>(Subsampling::kFrame), "As the frame (RGB: 4:2:0)", "frame"},
      {static_cast<int>(Subsampling::k444), "4:4:4", "444"},
      {static_cast<int>(Subsampling::k422), "4:2:2", "422"},
      {static_cast<int>(Subsampling::k440), "4:4:0", "440"},
      {static_cast<int>(Subsampling::k420), "4:2:0", "420"},
      {static_cast<int>(Subsampling::kGrey), "Luma only, one component", "gray"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) {
    g_once_init_leave(&type, g_enum_register_static("TamselJpegEncSubsampling", values));
  }
  return type;
}

}  // namespace

// GObject allocates this zero-filled and runs no C++ constructors or destructors on it, so the
// members are plain data and raw pointers, released by hand in stop() and finalize(). The parent
// instance has to come first.
struct _TamselJpegEnc {
  GstVideoEncoder parent;
  Settings settings;  // under the object lock
  // The streaming thread's own: made by start(), gone with stop().
  JpegEncoderHelper* encoder;
  // A reference of the element's own, taken in setFormat(). It and mapping are set and cleared
  // together, so the two describe the same caps.
  GstVideoCodecState* inputState;
  const tamsel_gst::VideoFormatMapping* mapping;
};

G_DEFINE_TYPE(TamselJpegEnc, tamsel_jpeg_enc, GST_TYPE_VIDEO_ENCODER)

namespace {

// Carries over each setting except snapshot, which concerns the stream and is acted on in
// handleFrame().
EncodeOptions optionsOf(const Settings& settings) {
  EncodeOptions options;
  options.quality = settings.quality;
  options.accurateDct = settings.dct == kDctAccurate;
  options.optimizeHuffman = settings.optimize;
  options.restartRows = settings.restartRows;
  options.threads = settings.threads;
  options.subsampling = settings.subsampling;
  return options;
}

// Copies under the lock and returns the copy, so a frame sees one consistent set and the lock is
// not held while it encodes.
Settings currentSettings(TamselJpegEnc* self) {
  GST_OBJECT_LOCK(self);
  const Settings settings = self->settings;
  GST_OBJECT_UNLOCK(self);
  return settings;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(object);
  GST_OBJECT_LOCK(self);
  Settings& settings = self->settings;
  // GObject has already fitted the value to the property's param spec, so the cases store it
  // without a range check and the enum casts meet registered values only.
  switch (id) {
    case kPropertyQuality:
      settings.quality = g_value_get_int(value);
      break;
    case kPropertyDct:
      settings.dct = static_cast<Dct>(g_value_get_enum(value));
      break;
    case kPropertyOptimize:
      settings.optimize = g_value_get_boolean(value);
      break;
    case kPropertyRestartRows:
      settings.restartRows = g_value_get_int(value);
      break;
    case kPropertyThreads:
      settings.threads = g_value_get_int(value);
      break;
    case kPropertySubsampling:
      settings.subsampling = static_cast<Subsampling>(g_value_get_enum(value));
      break;
    case kPropertySnapshot:
      settings.snapshot = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
  GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(object);
  // The copy is taken first, so the switch below runs without the lock.
  const Settings settings = currentSettings(self);
  switch (id) {
    case kPropertyQuality:
      g_value_set_int(value, settings.quality);
      break;
    case kPropertyDct:
      g_value_set_enum(value, settings.dct);
      break;
    case kPropertyOptimize:
      g_value_set_boolean(value, settings.optimize);
      break;
    case kPropertyRestartRows:
      g_value_set_int(value, settings.restartRows);
      break;
    case kPropertyThreads:
      g_value_set_int(value, settings.threads);
      break;
    case kPropertySubsampling:
      g_value_set_enum(value, static_cast<int>(settings.subsampling));
      break;
    case kPropertySnapshot:
      g_value_set_boolean(value, settings.snapshot);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void forgetInputState(TamselJpegEnc* self) {
  // g_clear_pointer does nothing on null, so this may run before caps have come or twice in a row,
  // as it does when finalize() follows stop().
  g_clear_pointer(&self->inputState, gst_video_codec_state_unref);
  self->mapping = nullptr;
}

// The library's lines for `element`, in its debug category: priority 6 as
// an error, anything else as info.
void logLibraryLine(void* element, int priority, const char* line) {
  // The line goes through "%s", so a percent sign in it is printed and not read as a format.
  GST_CAT_LEVEL_LOG(GST_CAT_DEFAULT, priority == kErrorPriority ? GST_LEVEL_ERROR : GST_LEVEL_INFO,
                    static_cast<GstElement*>(element), "%s", line);
}

gboolean start(GstVideoEncoder* encoder) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(encoder);
  // The nothrow form gives null when the allocation fails, which becomes an element error and a
  // refused start.
  self->encoder = new (std::nothrow) JpegEncoderHelper();
  if (self->encoder == nullptr) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Out of memory for the encoder."), (nullptr));
    return FALSE;
  }
  // self is handed over as a bare pointer. It outlives the encoder, because stop() and finalize()
  // delete the encoder while the element still exists.
  self->encoder->setLogSink(logLibraryLine, self);
  return TRUE;
}

gboolean stop(GstVideoEncoder* encoder) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(encoder);
  delete self->encoder;  // joins the encoder's workers, if it started any
  self->encoder = nullptr;
  forgetInputState(self);
  return TRUE;
}

// New input caps, at the start or in mid-stream: the output caps follow
// (size, frame rate and pixel aspect ratio from the input) and are
// negotiated downstream again.
gboolean setFormat(GstVideoEncoder* encoder, GstVideoCodecState* state) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(encoder);
  const tamsel_gst::VideoFormatMapping* mapping =
      tamsel_gst::offeredMapping(GST_VIDEO_INFO_FORMAT(&state->info));
  // Refused before anything is changed, so the earlier state and mapping stay as a matching pair.
  if (mapping == nullptr) return FALSE;
  forgetInputState(self);
  // The caller keeps its own reference to state, so the element takes another to use it in later
  // frames.
  self->inputState = gst_video_codec_state_ref(state);
  self->mapping = mapping;
  GstVideoCodecState* output =
      gst_video_encoder_set_output_state(encoder, gst_caps_new_empty_simple("image/jpeg"), state);
  // The call returns a reference for the caller; the base class holds its own, so this one is
  // dropped at once.
  gst_video_codec_state_unref(output);
  return gst_video_encoder_negotiate(encoder);
}

// Upstream may describe padded rows and planes with a GstVideoMeta: they are
// read in place as it says.
gboolean proposeAllocation(GstVideoEncoder* encoder, GstQuery* query) {
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  // Chains up so that the base class still adds its own answer to the query.
  return GST_VIDEO_ENCODER_CLASS(tamsel_jpeg_enc_parent_class)->propose_allocation(encoder, query);
}

// Encodes the mapped frame; false (with the element error posted) when the
// library refuses it or memory runs out.
bool encode(TamselJpegEnc* self, const GstVideoFrame& video, const EncodeOptions& options) {
  // GStreamer calls in from C code, which an exception must not unwind through, so std::bad_alloc
  // is turned into an element error here.
  try {
    if (self->encoder->compressFrame(tamsel_gst::frameOf(video, self->mapping->frame), options)) {
      return true;
    }
    GST_ELEMENT_ERROR(self, STREAM, ENCODE, ("%s", self->encoder->lastError()), (nullptr));
  } catch (const std::bad_alloc&) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Out of memory while encoding a frame."), (nullptr));
  }
  return false;
}

// Finishing hands the frame back to the base class, which would otherwise keep it as pending. The
// frame belongs to the base class afterwards, so callers return at once and do not touch it.
GstFlowReturn failFrame(TamselJpegEnc* self, GstVideoCodecFrame* frame) {
  gst_video_encoder_finish_frame(GST_VIDEO_ENCODER(self), frame);  // no output: dropped
  return GST_FLOW_ERROR;
}

GstFlowReturn handleFrame(GstVideoEncoder* encoder, GstVideoCodecFrame* frame) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(encoder);
  // One copy serves the whole frame: the options and the snapshot test below cannot disagree if a
  // property changes in between.
  const Settings settings = currentSettings(self);
  GstVideoFrame video;
  // The mapping takes offsets and strides from the buffer's GstVideoMeta if it has one, otherwise
  // from the negotiated info. It fails when the buffer is too small for them.
  if (!gst_video_frame_map(&video, &self->inputState->info, frame->input_buffer, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                      ("The input buffer of %" G_GSIZE_FORMAT " bytes does not hold a frame of "
                       "the negotiated format.",
                       gst_buffer_get_size(frame->input_buffer)),
                      (nullptr));
    return failFrame(self, frame);
  }
  const bool encoded = encode(self, video, optionsOf(settings));
  // Unmapped before the result is looked at, so success and failure both release the input; the
  // JPEG is read from the encoder, not from these planes.
  gst_video_frame_unmap(&video);
  if (!encoded) return failFrame(self, frame);

  const size_t size = self->encoder->getCompressedImageSize();
  frame->output_buffer = gst_video_encoder_allocate_output_buffer(encoder, size);
  if (frame->output_buffer == nullptr) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("No output buffer for the JPEG."), (nullptr));
    return failFrame(self, frame);
  }
  // Copies the stream out of the encoder, which is used again for the next frame while downstream
  // may still hold this buffer.
  gst_buffer_fill(frame->output_buffer, 0, self->encoder->getCompressedImagePtr(), size);
  // Each JPEG decodes without its neighbours, so every frame is a sync point.
  GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
  const GstFlowReturn result = gst_video_encoder_finish_frame(encoder, frame);
  // Only a frame that downstream took counts as the snapshot; any other result goes back unchanged
  // and no EOS is pushed.
  if (!settings.snapshot || result != GST_FLOW_OK) return result;
  // One frame was asked for: the stream ends behind it.
  gst_pad_push_event(GST_VIDEO_ENCODER_SRC_PAD(encoder), gst_event_new_eos());
  // Tells upstream to stop sending, to match the EOS event just pushed downstream.
  return GST_FLOW_EOS;
}

void finalize(GObject* object) {
  TamselJpegEnc* self = TAMSEL_JPEG_ENC(object);
  // Covers an element that is finalized without stop() having run. After stop() the pointers are
  // null and both calls do nothing.
  delete self->encoder;
  forgetInputState(self);
  // Last, because the parent's finalize ends the object whose fields are used above.
  G_OBJECT_CLASS(tamsel_jpeg_enc_parent_class)->finalize(object);
}

// Mutable while playing fits the way settings are read, once per frame. The static-strings flag
// lets GLib keep the literals without copying them.
constexpr GParamFlags kPlayingFlags = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

// The bounds given here are the range check that setProperty() relies on. The defaults only
// describe the properties: without a construct flag GObject does not apply them, so
// tamsel_jpeg_enc_init() must set the same values.
void installProperties(GObjectClass* objectClass) {
  g_object_class_install_property(
      objectClass, kPropertyQuality,
      g_param_spec_int("quality", "Quality", "libjpeg's quality scale, baseline tables", 0, 100,
                       kDefaultQuality, kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertyDct,
      g_param_spec_enum("dct", "DCT", "The forward DCT", dctType(), kDefaultDct, kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertyOptimize,
      g_param_spec_boolean("optimize", "Optimize",
                           "Huffman tables optimised for each frame (a second pass; one thread)",
                           FALSE, kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertyRestartRows,
      g_param_spec_int("restart-rows", "Restart rows",
                       "A restart marker every N MCU rows (0: none; with threads other than 1, "
                       "every MCU row)",
                       0, kLargestRestartRows, kDefaultRestartRows, kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertyThreads,
      g_param_spec_int("threads", "Threads",
                       "Threads for one frame (0: one per core); other than 1 puts restart "
                       "markers into the stream",
                       0, G_MAXINT, kDefaultThreads, kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertySubsampling,
      g_param_spec_enum("subsampling", "Subsampling",
                        "The JPEG's chroma sampling: the frame's own or a coarser one",
                        subsamplingType(), static_cast<int>(kDefaultSubsampling), kPlayingFlags));
  g_object_class_install_property(
      objectClass, kPropertySnapshot,
      g_param_spec_boolean("snapshot", "Snapshot", "Encode one frame, then end the stream", FALSE,
                           kPlayingFlags));
}

}  // namespace

static void tamsel_jpeg_enc_class_init(TamselJpegEncClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  objectClass->finalize = finalize;
  installProperties(objectClass);

  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  GstCaps* sinkCaps = tamsel_gst::offeredCaps();
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sinkCaps));
  // The pad template holds its own reference to the caps, so this one is released; the same goes
  // for srcCaps below.
  gst_caps_unref(sinkCaps);
  // 65500 is libjpeg's largest width and height. A frame rate of 0/1 stands for a variable rate or
  // a single image.
  GstCaps* srcCaps = gst_caps_from_string(
      "image/jpeg, width=(int)[1, 65500], height=(int)[1, 65500], framerate=(fraction)[0/1, "
      "MAX]");
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps));
  gst_caps_unref(srcCaps);
  gst_element_class_set_static_metadata(
      elementClass, "JPEG image encoder (tamsel)", "Codec/Encoder/Image",
      "Encodes raw video frames as baseline JPEG images, reading their planes in place",
      "The tamsel developers");

  GstVideoEncoderClass* encoderClass = GST_VIDEO_ENCODER_CLASS(klass);
  encoderClass->start = start;
  encoderClass->stop = stop;
  encoderClass->set_format = setFormat;
  encoderClass->propose_allocation = proposeAllocation;
  encoderClass->handle_frame = handleFrame;

  gst_type_mark_as_plugin_api(dctType(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(subsamplingType(), static_cast<GstPluginAPIFlags>(0));
}

static void tamsel_jpeg_enc_init(TamselJpegEnc* self) {
  // Aggregate initialisation in the order of Settings' fields, so a field added or moved there has
  // to be matched here. The instance's other members start as the zeros GObject provides.
  self->settings = {kDefaultQuality, kDefaultDct,         FALSE, kDefaultRestartRows,
                    kDefaultThreads, kDefaultSubsampling, FALSE};
}

gboolean tamsel_jpeg_enc_register(GstPlugin* plugin) {
  // Comes before the registration, so the category exists by the time an element can be made.
  GST_DEBUG_CATEGORY_INIT(tamsel_jpeg_enc_debug, "tamseljpegenc", 0,
                          "tamsel JPEG encoder and the library's log lines");
  // Secondary rank lets automatic plugging prefer an encoder of primary rank.
  return gst_element_register(plugin, "tamseljpegenc", GST_RANK_SECONDARY, TAMSEL_TYPE_JPEG_ENC);
}
