// What the element's tests share: GStreamer set up for them, the
// library's own stream for a frame, and buffers' bytes.
#ifndef TAMSEL_GST_TESTS_GST_TEST_SUPPORT_H_
#define TAMSEL_GST_TESTS_GST_TEST_SUPPORT_H_

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tamsel/jpeg_encoder_helper.h"

namespace tamsel_gst_test {

using Bytes = std::vector<uint8_t>;

// A harness around one element; its own bus receives the element's messages.
class Harness {
 public:
  explicit Harness(const char* element = "tamseljpegenc");
  // A harness around a bin described as gst-launch-1.0 does.
  static Harness parse(const char* description);
  Harness(Harness&& other) noexcept;
  ~Harness();
  GstHarness* operator->() const { return harness_; }
  GstHarness* get() const { return harness_; }
  GstElement* element() const { return harness_->element; }
  // The text of the first error the element posted; "" when there was none.
  std::string postedError() const;

 private:
  explicit Harness(GstHarness* harness);
  GstHarness* harness_;
  GstBus* bus_;
};

// The bytes of `buffer`, which the caller keeps.
Bytes bytesOf(GstBuffer* buffer);
// The next buffer the harness's sink holds, taken and read; empty when none.
Bytes pullBytes(const Harness& harness);

// compressFrame()'s stream for the frame; empty when it fails.
Bytes libraryStream(const brennic::tamsel::Frame& frame,
                    const brennic::tamsel::EncodeOptions& options);
// The library's options for the element's defaults: quality 85, the rest the library's own.
brennic::tamsel::EncodeOptions elementDefaults();

// Whether the element's sink caps take `format`.
bool elementOffers(GstVideoFormat format);

// A buffer of info.size bytes, every byte from `seed` (padding included), no meta.
GstBuffer* patternedBuffer(const GstVideoInfo& info, unsigned seed);

// A parameterised test's name: its case as gtest prints it (its operator<<).
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return ::testing::PrintToString(info.param);
}

}  // namespace tamsel_gst_test

#endif  // TAMSEL_GST_TESTS_GST_TEST_SUPPORT_H_
