// encode/CONTENT/WxH/qQ/KIND: compressImage on a reused object (L) and on a
// new object per frame (L_fresh) against the floor (F), TurboJPEG (T) and
// the scanline path (S).
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "cases.h"
#include "methods.h"

namespace tamsel_bench {
namespace {

constexpr const char* kDefaultPhoto = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg";

struct FrameSize {
  int width;
  int height;
};

// 1366 is not a multiple of 16 (rows copied into a block); 1001 x 751 is odd
// both ways.
const FrameSize kSizes[] = {{640, 480}, {1366, 768}, {1920, 1080}, {4032, 3024}, {1001, 751}};
// Keeps one width that is a multiple of 16 (1920 = 120 * 16) and one that is not (1366 = 85 * 16 +
// 6).
const FrameSize kQuickSizes[] = {{1366, 768}, {1920, 1080}};
const int kQualities[] = {75, 95};

// Builds the five methods of one case around a single frame. The lambdas outlive this call, so
// they capture shared pointers by value, which keep the frame and the reused encoders alive as
// long as any method exists.
std::vector<Method> encodeMethods(bool isPhoto, FrameSize size, int quality, bool grey) {
  auto frame = std::make_shared<BenchFrame>(isPhoto ? photo(size.width, size.height)
                                                    : syntheticFrame(size.width, size.height));
  auto floor = std::make_shared<Floor>();
  auto reused = std::make_shared<brennic::tamsel::JpegEncoderHelper>();
  auto turbo = std::make_shared<TurboJpeg>();
  return {{"F", [=] { return floor->encode(*frame, quality, grey); }},
          {"L", [=] { return encodeLibrary(*reused, *frame, quality, grey); }},
          {"L_fresh",
           [=] {
             // Created inside the lambda so that each call pays for construction and destruction,
             // which L does not.
             brennic::tamsel::JpegEncoderHelper fresh;
             return encodeLibrary(fresh, *frame, quality, grey);
           }},
          {"T", [=] { return turbo->encode(*frame, quality, grey); }},
          {"S", [=] { return encodeScanlines(*frame, quality, grey); }}};
}

}  // namespace

// Turns the empty frame of a failed read into an exception, so builders never go on with a width
// of 0.
BenchFrame photo(int width, int height) {
  const char* path = std::getenv("TAMSEL_BENCH_PHOTO");
  const std::string file = path != nullptr ? path : kDefaultPhoto;
  BenchFrame frame = photoFrame(file, width, height);
  if (frame.width == 0) {
    throw std::runtime_error("cannot read " + file +
                             " (apt-get install plasma-workspace-wallpapers, or set "
                             "TAMSEL_BENCH_PHOTO to a JPEG photograph)");
  }
  return frame;
}

// Lists 2 contents x 5 sizes x 2 qualities x 2 kinds = 40 cases, or 16 when quick.
std::vector<Case> encodeCases(bool quick) {
  std::vector<Case> cases;
  std::vector<FrameSize> sizes(std::begin(kSizes), std::end(kSizes));
  if (quick) sizes.assign(std::begin(kQuickSizes), std::end(kQuickSizes));
  for (const bool isPhoto : {true, false}) {
    for (const FrameSize size : sizes) {
      for (const int quality : kQualities) {
        for (const bool grey : {false, true}) {
          // The lambda holds only parameters; the frame is made, and the photograph read, when it
          // is called, so listing the cases stays cheap.
          cases.push_back({std::string("encode/") + (isPhoto ? "photo/" : "synthetic/") +
                               sizeName(size.width, size.height) + "/q" + std::to_string(quality) +
                               (grey ? "/grey" : "/i420"),
                           [=] { return encodeMethods(isPhoto, size, quality, grey); }});
        }
      }
    }
  }
  return cases;
}

}  // namespace tamsel_bench
