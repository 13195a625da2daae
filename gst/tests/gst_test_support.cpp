/*
 * Wraps GstHarness so that the messages an element posts land on a bus the test can read, turns
 * buffers into byte vectors that compare directly, and starts GStreamer for the test executable. A
 * test pushes frames through a Harness, takes the output with pullBytes() and can set it against
 * libraryStream(), which encodes a frame without GStreamer. The GStreamer helpers rely on main()
 * having run gst_init() first.
 */
#include "gst_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace tamsel_gst_test {

Harness::Harness(const char* element) : Harness(gst_harness_new(element)) {}

Harness Harness::parse(const char* description) {
  return Harness(gst_harness_new_parse(description));
}

Harness::Harness(GstHarness* harness) : harness_(harness), bus_(gst_bus_new()) {
  // The element takes its own reference to the bus, so bus_ stays this object's to release in the
  // destructor.
  gst_element_set_bus(harness_->element, bus_);
}

Harness::Harness(Harness&& other) noexcept : harness_(other.harness_), bus_(other.bus_) {
  // A null harness_ makes the destructor return early, so the harness is torn down and the bus
  // released once, by the new owner.
  other.harness_ = nullptr;
  other.bus_ = nullptr;
}

Harness::~Harness() {
  if (harness_ == nullptr) return;
  gst_harness_teardown(harness_);
  gst_object_unref(bus_);
}

std::string Harness::postedError() const {
  // Does not wait, and drops messages queued ahead of the error. The error is consumed too, so a
  // second call reports the next one.
  GstMessage* message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR);
  if (message == nullptr) return "";
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error->message;
  g_error_free(error);
  gst_message_unref(message);
  return text;
}

Bytes bytesOf(GstBuffer* buffer) {
  Bytes bytes(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  return bytes;
}

Bytes pullBytes(const Harness& harness) {
  // Returns at once when nothing is queued, where gst_harness_pull() would wait.
  GstBuffer* buffer = gst_harness_try_pull(harness.get());
  if (buffer == nullptr) return {};
  Bytes bytes = bytesOf(buffer);
  gst_buffer_unref(buffer);
  return bytes;
}

Bytes libraryStream(const brennic::tamsel::Frame& frame,
                    const brennic::tamsel::EncodeOptions& options) {
  brennic::tamsel::JpegEncoderHelper encoder;
  if (!encoder.compressFrame(frame, options)) return {};
  const auto* data = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  // Copied out while the encoder, a local, still exists.
  return Bytes(data, data + encoder.getCompressedImageSize());
}

brennic::tamsel::EncodeOptions elementDefaults() {
  brennic::tamsel::EncodeOptions options;
  options.quality = 85;
  return options;
}

bool elementOffers(GstVideoFormat format) {
  GstElement* element = gst_element_factory_make("tamseljpegenc", nullptr);
  GstPad* sink = gst_element_get_static_pad(element, "sink");
  GstCaps* offered = gst_pad_get_pad_template_caps(sink);
  // Only the format is fixed, so the template's sizes and frame rates do not affect the answer.
  GstCaps* asked = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                       gst_video_format_to_string(format), nullptr);
  const bool offers = gst_caps_can_intersect(offered, asked);
  gst_caps_unref(asked);
  gst_caps_unref(offered);
  gst_object_unref(sink);
  gst_object_unref(element);
  return offers;
}

GstBuffer* patternedBuffer(const GstVideoInfo& info, unsigned seed) {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  std::mt19937 random(seed);
  // Keeps the low 8 bits of each draw: 0x12345678 gives 0x78. The standard fixes mt19937's
  // sequence, so a seed gives the same bytes on every run.
  for (gsize i = 0; i < map.size; ++i) map.data[i] = static_cast<uint8_t>(random());
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

}  // namespace tamsel_gst_test

// GStreamer is set up once, before any test runs: it finds the plugin in
// the build tree and keeps a registry of the tests' own, out of the user's
// cache, unless the environment says otherwise. Plugins are scanned in this
// process, so that a sanitized plugin is loaded by the sanitized executable
// that expects it. Listing the tests needs no plugin.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The final 0 keeps a value already set. These must precede gst_init(), which reads them while
  // loading the registry.
  setenv("GST_PLUGIN_PATH", TAMSEL_GST_PLUGIN_DIR, 0);
  setenv("GST_REGISTRY", TAMSEL_GST_TEST_REGISTRY, 0);
  setenv("GST_REGISTRY_FORK", "no", 0);
  gst_init(&argc, &argv);
  GstElementFactory* factory = gst_element_factory_find("tamseljpegenc");
  if (factory == nullptr) {
    fprintf(stderr, "tamseljpegenc is not found in %s\n", getenv("GST_PLUGIN_PATH"));
    return 1;
  }
  gst_object_unref(factory);
  return RUN_ALL_TESTS();
}
