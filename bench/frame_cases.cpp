// frame/...: frames as cameras and decoders hand them over, through
// compressFrame() on one reused object (L), against the floor (F, see
// methods.h), TurboJPEG (T) and libyuv. q95; synthetic frames.
#include <libyuv.h>

#include <cstring>
#include <memory>

#include "cases.h"
#include "methods.h"
#include "reference_encoder.h"

namespace tamsel_bench {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::SampleRange;

// Passed to the floor and TurboJPEG. The l() methods pass only EncodeOptions, which leave quality
// at its default here, so that default has to match for a fair comparison.
constexpr int kQuality = 95;
constexpr int kRowPadding = 128;  // bytes past each row in the padded layouts

// One synthetic frame of even size in every layout a case needs.
struct Layouts {
  BenchFrame packed;             // I420; for even sizes also TurboJPEG's layout
  std::vector<uint8_t> nv12;     // Y, then interleaved U/V
  std::vector<uint8_t> nv21;     // Y, then interleaved V/U
  std::vector<uint8_t> padded;   // Y, U, V with rows kRowPadding bytes longer
  // Scratch space that libyuvThenT() overwrites on each call, allocated beforehand so that the
  // timed code does no allocation for it.
  std::vector<uint8_t> split;    // libyuv's NV12ToI420 output
  std::vector<uint8_t> widened;  // the packed planes taken as studio range, in full range
  int width() const { return packed.width; }
  int height() const { return packed.height; }
  size_t luma() const { return size_t(width()) * height(); }
  // Halved without rounding up, which is right only for even sizes; all sizes used below are even.
  int chromaWidth() const { return width() / 2; }
  int chromaHeight() const { return height() / 2; }
};

// Derives each layout from one packed frame, so the methods of a case see the same picture. All of
// this happens before any method runs.
std::shared_ptr<Layouts> makeLayouts(int width, int height) {
  auto p = std::make_shared<Layouts>();
  p->packed = syntheticFrame(width, height);
  const size_t luma = p->luma(), chroma = size_t(p->chromaWidth()) * p->chromaHeight();
  // Copies the three planes in one go, which relies on Y, U and V lying back to back in the packed
  // frame. The chroma part is overwritten by the interleaving loop below.
  p->nv12.assign(p->packed.y(), p->packed.y() + luma + 2 * chroma);
  p->nv21 = p->nv12;
  // Copied for its size; the contents are replaced by the first NV12ToI420 call.
  p->split = p->nv12;
  // Writes both interleaved orders at once: U first in nv12, V first in nv21.
  for (size_t i = 0; i < chroma; ++i) {
    p->nv12[luma + 2 * i] = p->nv21[luma + 2 * i + 1] = p->packed.u()[i];
    p->nv12[luma + 2 * i + 1] = p->nv21[luma + 2 * i] = p->packed.v()[i];
  }
  p->widened.assign(p->packed.y(), p->packed.y() + luma + 2 * chroma);
  // The flag tells chroma from luma: indices from `luma` on belong to U and V, which use a
  // different scale from Y in studio range.
  for (size_t i = 0; i < p->widened.size(); ++i) {
    p->widened[i] = tamsel_support::limitedToFull(p->widened[i], i >= luma);
  }
  // Selected by c > 0. For 1920x1080 the strides are 2048 and 1088, so U starts at byte 2211840
  // and V at 2799360.
  const int strides[] = {width + kRowPadding, p->chromaWidth() + kRowPadding};
  p->padded.resize(size_t(strides[0]) * height + 2 * size_t(strides[1]) * p->chromaHeight());
  size_t at = 0;
  for (int c = 0; c < 3; ++c) {
    const int w = c == 0 ? width : p->chromaWidth(), h = c == 0 ? height : p->chromaHeight();
    const uint8_t* source = c == 0 ? p->packed.y() : c == 1 ? p->packed.u() : p->packed.v();
    for (int y = 0; y < h; ++y)
      std::memcpy(&p->padded[at + size_t(y) * strides[c > 0]], source + size_t(y) * w, w);
    at += size_t(strides[c > 0]) * h;
  }
  return p;
}

// Describes the padded buffer without copying it, so the Layouts must outlive the Frame. The plane
// offsets repeat the arithmetic of makeLayouts() and must change together with it.
Frame paddedFrame(const Layouts& p, bool grey) {
  const ptrdiff_t lumaStride = p.width() + kRowPadding;
  const ptrdiff_t chromaStride = p.chromaWidth() + kRowPadding;
  if (grey) return Frame::grey(p.padded.data(), p.width(), p.height(), lumaStride);
  // Taken for its format and size; all three planes are replaced below.
  Frame frame = Frame::i420(p.packed.y(), p.width(), p.height());
  const uint8_t* cb = p.padded.data() + lumaStride * p.height();
  frame.y = {p.padded.data(), lumaStride, 1};
  frame.cb = {cb, chromaStride, 1};
  frame.cr = {cb + chromaStride * p.chromaHeight(), chromaStride, 1};
  return frame;
}

// The objects of one size's cases, kept between calls as a host would.
struct Encoders {
  // Set by the case before any method is made, since l(), f(), t() and libyuvThenT() each copy
  // this pointer.
  std::shared_ptr<Layouts> frame;
  std::shared_ptr<JpegEncoderHelper> library = std::make_shared<JpegEncoderHelper>();
  std::shared_ptr<Floor> floor = std::make_shared<Floor>();
  std::shared_ptr<TurboJpeg> turbo = std::make_shared<TurboJpeg>();

  // Makes a method out of a frame description. The members are copied to locals first because
  // capturing them directly would capture `this`, and the Encoders object is gone once the case
  // has been built.
  std::function<size_t()> l(Frame described, EncodeOptions options = {}) const {
    auto encoder = library;
    // Not read in the closure: it keeps the samples alive, as `described` only points at them.
    auto keep = frame;
    return [encoder, keep, described, options] {
      encoder->compressFrame(described, options);
      return encoder->getCompressedImageSize();
    };
  }
  // Same ownership as l(). The frame must have pixel stride 1, or Floor::encode() throws.
  std::function<size_t()> f(Frame described, bool accurateDct) const {
    auto hand = floor;
    auto keep = frame;
    return [hand, keep, described, accurateDct] {
      return hand->encode(described, kQuality, accurateDct);
    };
  }
  // TurboJPEG on the packed planes, accurate DCT (compressFrame's default).
  std::function<size_t()> t() const {
    auto tj = turbo;
    auto p = frame;
    return [tj, p] {
      // encodeI420() assumes tight rows with chroma rounded up, which equals the packed layout
      // because the sizes are even.
      const uint8_t* planes[] = {p->packed.y(), p->packed.u(), p->packed.v()};
      return tj->encodeI420(planes, p->width(), p->height(), kQuality, true);
    };
  }
  // libyuv's NV12ToI420, then TurboJPEG: what a host without compressFrame writes.
  std::function<size_t()> libyuvThenT() const {
    auto tj = turbo;
    auto p = frame;
    return [tj, p] {
      // U and V follow the luma in split, as in the packed frame, so both TurboJPEG methods read
      // the same plane layout.
      uint8_t* u = p->split.data() + p->luma();
      uint8_t* v = u + size_t(p->chromaWidth()) * p->chromaHeight();
      libyuv::NV12ToI420(p->nv12.data(), p->width(), p->nv12.data() + p->luma(),
                         2 * p->chromaWidth(), p->split.data(), p->width(), u, p->chromaWidth(), v,
                         p->chromaWidth(), p->width(), p->height());
      const uint8_t* planes[] = {p->split.data(), u, v};
      return tj->encodeI420(planes, p->width(), p->height(), kQuality, true);
    };
  }
};

// Adds five cases for one size. Each holds a function that builds its methods, so adding a case
// allocates no frame yet.
void addCases(std::vector<Case>& cases, int width, int height) {
  const std::string size = sizeName(width, height);
  // Turns a function of Encoders into a deferred case. Each call makes fresh encoder objects and a
  // fresh frame, so cases share no state. The local `e` ends with the call, but the returned
  // methods hold their own references to what they use.
  const auto with = [width, height](auto build) {
    return [width, height, build] {
      Encoders e;
      e.frame = makeLayouts(width, height);
      return build(e);
    };
  };
  const auto i420 = [](const Encoders& e) {
    return Frame::i420(e.frame->packed.y(), e.frame->width(), e.frame->height());
  };
  // The same picture in three layouts through the library, next to the route of splitting first
  // and then encoding planes.
  cases.push_back({"frame/interleaved chroma/" + size, with([i420](const Encoders& e) {
                     const Layouts& p = *e.frame;
                     return std::vector<Method>{
                         {"L I420", e.l(i420(e))},
                         {"L NV12", e.l(Frame::nv12(p.nv12.data(), 0, p.nv12.data() + p.luma(), 0,
                                                    p.width(), p.height()))},
                         {"L NV21", e.l(Frame::nv21(p.nv21.data(), 0, p.nv21.data() + p.luma(), 0,
                                                    p.width(), p.height()))},
                         {"libyuv NV12ToI420 + T", e.libyuvThenT()}};
                   })});
  // The packed library method shows what the row padding alone costs, and TurboJPEG is given the
  // packed planes only.
  cases.push_back({"frame/padded rows/" + size, with([i420](const Encoders& e) {
                     return std::vector<Method>{
                         {"F padded I420", e.f(paddedFrame(*e.frame, false), true)},
                         {"L padded I420", e.l(paddedFrame(*e.frame, false))},
                         {"L packed I420", e.l(i420(e))},
                         {"T packed I420", e.t()}};
                   })});
  cases.push_back({"frame/padded grey rows/" + size, with([](const Encoders& e) {
                     const Layouts& p = *e.frame;
                     return std::vector<Method>{
                         {"F padded grey", e.f(paddedFrame(p, true), true)},
                         {"L padded grey", e.l(paddedFrame(p, true))},
                         {"L packed grey", e.l(Frame::grey(p.packed.y(), p.width(), p.height()))}};
                   })});
  cases.push_back({"frame/sample range/" + size, with([i420](const Encoders& e) {
                     // Keeps the bytes and changes only the tag, so the difference to the full
                     // range method is the work done for the conversion.
                     Frame limited = i420(e);
                     limited.range = SampleRange::kLimited;
                     // The same samples already widened: the same stream, without the conversion.
                     const Frame widened =
                         Frame::i420(e.frame->widened.data(), e.frame->width(), e.frame->height());
                     return std::vector<Method>{{"L full range", e.l(i420(e))},
                                                {"L limited range", e.l(limited)},
                                                {"L widened, full range", e.l(widened)}};
                   })});
  // Library and floor each run with both transforms, so the gain from the fast one can be compared
  // between them.
  cases.push_back({"frame/DCT/" + size, with([i420](const Encoders& e) {
                     EncodeOptions fast;
                     fast.accurateDct = false;
                     return std::vector<Method>{{"L accurate DCT", e.l(i420(e))},
                                                {"L fast DCT", e.l(i420(e), fast)},
                                                {"F accurate DCT", e.f(i420(e), true)},
                                                {"F fast DCT", e.f(i420(e), false)}};
                   })});
}

}  // namespace

// A quick run leaves out the 4032x3024 frames and has 6 cases instead of 11.
std::vector<Case> frameCases(bool quick) {
  std::vector<Case> cases;
  addCases(cases, 1920, 1080);
  if (!quick) addCases(cases, 4032, 3024);
  // A width that is not a multiple of 8: whole-block rows are built with the
  // edge repeated, as TurboJPEG does.
  const int width = 1366, height = 768;
  // Whole blocks of 8 take 1368 luma and 688 chroma samples per row here, so 2 luma and 5 chroma
  // samples are repeats of the last one.
  cases.push_back({"frame/edge replication/" + sizeName(width, height), [=] {
                     Encoders e;
                     e.frame = makeLayouts(width, height);
                     return std::vector<Method>{
                         {"T I420", e.t()},
                         {"L I420", e.l(Frame::i420(e.frame->packed.y(), width, height))}};
                   }});
  return cases;
}

}  // namespace tamsel_bench
