// libFuzzer target for the classic calls, compressImage() and encode():
// fuzzed sizes (small ones, and the bad values that matter: zero, negative,
// over libjpeg's limit, INT_MAX), quality, kind, ICC payload and samples, the
// frame exactly as long as the call reads and flush against an unreadable
// page, and an allocation failure at an allocation the input picks. A good
// call must write libjpeg's own stream byte for byte; a refused one returns
// false, logs one error and leaves no stream; after an injected failure the
// same object encodes the same frame again.
#include <tamsel/jpeg_encoder_helper.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_builders.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "guarded_bytes.h"
#include "reference_encoder.h"

namespace {

using brennic::tamsel::JpegEncoderHelper;
using tamsel_fuzz::check;

constexpr int kMaxFuzzedSide = 300;   // keeps one input fast
constexpr int kMostAllocations = 32;  // an encode makes about ten
constexpr unsigned kMaxRawApp2 = 65533;
const int kOddDimensions[] = {0, -1, -16, 65500, 65501, 70000, INT_MAX, INT_MIN};
const int kOddQualities[] = {INT_MIN, -1, 0, 101, INT_MAX};

struct Call {
  bool singleChannel;
  bool direct;  // encode() instead of compressImage()
  bool nullImage;
  int width;
  int height;
  int quality;
  const void* profile;
  unsigned profileSize;
};

bool run(JpegEncoderHelper& encoder, const Call& call, const void* image) {
  const void* pixels = call.nullImage ? nullptr : image;
  return call.direct ? encoder.encode(pixels, call.width, call.height, call.quality, call.profile,
                                      call.profileSize, call.singleChannel)
                     : encoder.compressImage(pixels, call.width, call.height, call.quality,
                                             call.profile, call.profileSize, call.singleChannel);
}

std::vector<uint8_t> streamOf(const JpegEncoderHelper& encoder) {
  const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
  return std::vector<uint8_t>(stream, stream + encoder.getCompressedImageSize());
}

void checkRefused(const JpegEncoderHelper& encoder) {
  const tamsel_fuzz::LogCounts lines = tamsel_fuzz::logCounts();
  check(encoder.getCompressedImageSize() == 0, "a refused call left a stream");
  check(lines.errors >= 1 && lines.others == 0, "a refused call logged no error, or more");
}

void checkWritten(const JpegEncoderHelper& encoder, const Call& call,
                  const std::vector<uint8_t>& expected) {
  const tamsel_fuzz::LogCounts lines = tamsel_fuzz::logCounts();
  check(lines.errors == 0 && lines.others == (call.direct ? 0 : 1), "a good call's log lines");
  check(streamOf(encoder) == expected, "the stream differs from libjpeg's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JpegEncoderHelper reused;
  tamsel_fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.byte();
  const uint8_t more = input.byte();
  Call call{};
  call.singleChannel = input.bit(flags, 0);
  call.direct = input.bit(flags, 1);
  const bool withIcc = input.bit(flags, 2);
  call.nullImage = (flags & 0x38) == 0x38;
  const bool fresh = input.bit(flags, 6);
  const bool oddSize = input.bit(flags, 7);
  const auto flush =
      input.bit(more, 0) ? tamsel_support::Flush::kLow : tamsel_support::Flush::kHigh;
  const bool injectFailure = input.bit(more, 1);

  call.width = 1 + input.word() % kMaxFuzzedSide;
  call.height = 1 + input.word() % kMaxFuzzedSide;
  if (oddSize) {
    const uint8_t pick = input.byte();
    // An odd value on one side; the other small, so a valid 65500 stays cheap.
    (pick & 1 ? call.width : call.height) = kOddDimensions[(pick >> 1) % 8];
    (pick & 1 ? call.height : call.width) = 1 + (pick >> 4) % 4;
  }
  const uint8_t qualityByte = input.byte();
  call.quality = qualityByte >= 0xF0 ? kOddQualities[qualityByte % 5] : qualityByte % 101;
  const unsigned iccSize = input.word();
  const size_t failing = injectFailure ? 1 + input.byte() % kMostAllocations : 0;
  const std::vector<uint8_t> icc = input.fill(withIcc ? iccSize : 0);
  call.profile = withIcc ? (icc.empty() ? data : icc.data()) : nullptr;
  call.profileSize = withIcc ? iccSize : (flags & 0x20 ? iccSize : 0);

  // Exactly the bytes the call reads of a frame of this size and kind, or a
  // few for a size that must be refused before anything is read.
  const bool sane =
      call.width > 0 && call.height > 0 && call.width <= 65500 && call.height <= 65500;
  const size_t frameBytes =
      sane ? tamsel_support::classicFrameBytes(call.width, call.height, call.singleChannel) : 16;
  const std::vector<uint8_t> frame = input.fill(frameBytes);
  tamsel_support::GuardedBytes guarded(frameBytes, flush);
  std::memcpy(guarded.data(), frame.data(), frameBytes);

  const bool payloadFits = call.profile == nullptr || call.profileSize <= kMaxRawApp2;
  const bool valid = sane && !call.nullImage && payloadFits;
  std::vector<uint8_t> expected;
  if (valid) {
    const bool withProfile = call.profile != nullptr && call.profileSize != 0;
    const auto* profile = static_cast<const uint8_t*>(call.profile);
    expected = tamsel_support::referenceStream(
        frame.data(), call.width, call.height, call.quality,
        withProfile ? std::vector<uint8_t>(profile, profile + call.profileSize)
                    : std::vector<uint8_t>{},
        call.singleChannel);
  }

  std::unique_ptr<JpegEncoderHelper> own;
  if (fresh) own = std::make_unique<JpegEncoderHelper>();
  JpegEncoderHelper& encoder = fresh ? *own : reused;
  tamsel_fuzz::resetLogCounts();
  const auto [outcome, struck] =
      tamsel_fuzz::attemptFailing(failing, [&] { return run(encoder, call, guarded.data()); });
  if (outcome == tamsel_fuzz::Outcome::kRefused) {
    checkRefused(encoder);
    check(!valid || struck, "a good call failed");
  }
  if (outcome != tamsel_fuzz::Outcome::kDone) {
    if (!valid || !struck) return 0;
    // The object survives the failure: the same call now succeeds.
    tamsel_fuzz::resetLogCounts();
    check(run(encoder, call, guarded.data()), "the call failed again without an injected failure");
  }
  check(valid, "a bad call succeeded");
  checkWritten(encoder, call, expected);
  return 0;
}
