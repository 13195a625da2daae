// formats/...: the layouts beyond 4:2:0 through compressFrame() on one reused
// object (L), against what a host would pick instead: TurboJPEG from YUV
// planes at the same sampling, tjCompress2 from packed pixels, libyuv's
// unpacking before TurboJPEG, and libjpeg's own scanline path. The
// photograph, q95, accurate DCT on every side.
//
// formats/threads/...: one frame in strips beside the machine's ceiling
// measured in the same rounds: N one-thread encodes at once, each of its
// own copy on its own object.
#include <libyuv.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "cases.h"
#include "methods.h"
#include "strip_layout.h"

namespace tamsel_bench {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Subsampling;

constexpr int kQuality = 95;

// One photograph in every layout the cases read.
struct Layouts {
  // Planes lie back to back without row padding: each planar vector holds Y, U, V in turn, and
  // nv16 and nv24 hold Y and then the U, V pairs. The offsets computed by the method builders
  // below rely on this.
  int width = 0, height = 0;
  std::vector<uint8_t> i422, i444, nv16, nv24, yuyv, uyvy;
  std::vector<uint8_t> rgb, bgr, rgba, bgra;  // byte order in memory

  size_t luma() const { return size_t(width) * height; }
  // Needs an even width to agree with the plane size of luma() / 2 used for 4:2:2. At 1920x1080
  // both 960 * 1080 and 2073600 / 2 give 1036800.
  int halfWidth() const { return width / 2; }
};

// Interleaves two planes of `count` samples into pairs, first then second.
void interleave(const uint8_t* first, const uint8_t* second, size_t count, uint8_t* pairs) {
  // `pairs` must have room for 2 * count bytes and must not overlap the sources.
  for (size_t i = 0; i < count; ++i) {
    pairs[2 * i] = first[i];
    pairs[2 * i + 1] = second[i];
  }
}

// Derives every layout from one 4:2:0 frame, so all methods of a case encode the same picture. The
// 4:4:4 and RGB forms therefore carry no finer chroma than 4:2:0 does. An unreadable photograph
// throws from photo().
std::shared_ptr<const Layouts> makeLayouts(int width, int height) {
  const BenchFrame frame = photo(width, height);
  auto p = std::make_shared<Layouts>();
  p->width = width;
  p->height = height;
  const size_t luma = p->luma(), half = luma / 2;
  const int cw = width / 2;
  p->i422.resize(luma + 2 * half);
  p->i444.resize(3 * luma);
  // Luma is copied as it is; each chroma plane keeps its width and grows to full height.
  libyuv::I420ToI422(frame.y(), width, frame.u(), cw, frame.v(), cw, p->i422.data(), width,
                     p->i422.data() + luma, cw, p->i422.data() + luma + half, cw, width, height);
  libyuv::I420ToI444(frame.y(), width, frame.u(), cw, frame.v(), cw, p->i444.data(), width,
                     p->i444.data() + luma, width, p->i444.data() + 2 * luma, width, width, height);
  // The assign copies Y, and the resize keeps it while adding luma more bytes, exactly the room
  // that `half` pairs take.
  p->nv16.assign(p->i422.begin(), p->i422.begin() + luma);
  p->nv16.resize(2 * luma);
  interleave(p->i422.data() + luma, p->i422.data() + luma + half, half, p->nv16.data() + luma);
  p->nv24.assign(p->i444.begin(), p->i444.begin() + luma);
  p->nv24.resize(3 * luma);
  interleave(p->i444.data() + luma, p->i444.data() + 2 * luma, luma, p->nv24.data() + luma);
  p->yuyv.resize(2 * luma);
  p->uyvy.resize(2 * luma);
  const uint8_t* u422 = p->i422.data() + luma;
  const uint8_t* v422 = u422 + half;
  libyuv::I422ToYUY2(p->i422.data(), width, u422, cw, v422, cw, p->yuyv.data(), 2 * width, width,
                     height);
  libyuv::I422ToUYVY(p->i422.data(), width, u422, cw, v422, cw, p->uyvy.data(), 2 * width, width,
                     height);
  p->rgb.resize(3 * luma);
  p->bgr.resize(3 * luma);
  p->rgba.resize(4 * luma);
  p->bgra.resize(4 * luma);
  // libyuv names formats by their little-endian words: RAW is R, G, B in
  // memory, RGB24 is B, G, R, ABGR is R, G, B, A and ARGB is B, G, R, A.
  libyuv::I420ToRAW(frame.y(), width, frame.u(), cw, frame.v(), cw, p->rgb.data(), 3 * width, width,
                    height);
  libyuv::I420ToRGB24(frame.y(), width, frame.u(), cw, frame.v(), cw, p->bgr.data(), 3 * width,
                      width, height);
  libyuv::I420ToABGR(frame.y(), width, frame.u(), cw, frame.v(), cw, p->rgba.data(), 4 * width,
                     width, height);
  libyuv::I420ToARGB(frame.y(), width, frame.u(), cw, frame.v(), cw, p->bgra.data(), 4 * width,
                     width, height);
  return p;
}

Frame i422(const Layouts& p) { return Frame::i422(p.i422.data(), p.width, p.height); }
Frame i444(const Layouts& p) { return Frame::i444(p.i444.data(), p.width, p.height); }

// compressFrame() of `frame` at `subsampling` with `threads`, on an object of its own.
std::function<size_t()> library(std::shared_ptr<const Layouts> keep, Frame frame,
                                Subsampling subsampling = Subsampling::kFrame, int threads = 1) {
  // Made once, outside the returned lambda, so repeated calls reuse the encoder and its
  // construction is not part of an encode. The lambda also holds `keep`, because `frame` was
  // described from pointers into those layouts.
  auto encoder = std::make_shared<JpegEncoderHelper>();
  EncodeOptions options;
  options.quality = kQuality;
  options.subsampling = subsampling;
  options.threads = threads;
  return [encoder, keep, frame, options] {
    // A failed encode throws instead of returning a size, so it cannot pass for a fast one.
    if (!encoder->compressFrame(frame, options)) throw std::runtime_error(encoder->lastError());
    return encoder->getCompressedImageSize();
  };
}

// TurboJPEG from the planes of `planar` (Y, U, V back to back) at `subsampling`.
std::function<size_t()> turboPlanes(std::shared_ptr<const Layouts> p,
                                    const std::vector<uint8_t> Layouts::*planar, int subsampling) {
  // `planar` is a pointer to a member, which lets one builder serve both i422 and i444. It must
  // name a vector whose chroma planes have the size that `subsampling` implies.
  auto turbo = std::make_shared<TurboJpeg>();
  return [turbo, p, planar, subsampling] {
    // Component 1 stands for either chroma plane. For 4:2:2 at 1920x1080 this gives 960 by 1080,
    // so U starts at 2073600 and V at 3110400, the offsets makeLayouts() wrote them to.
    const int chromaWidth = tjPlaneWidth(1, p->width, subsampling);
    const size_t chromaSize = size_t(chromaWidth) * tjPlaneHeight(1, p->height, subsampling);
    const uint8_t* y = ((*p).*planar).data();
    const uint8_t* planes[] = {y, y + p->luma(), y + p->luma() + chromaSize};
    const int strides[] = {p->width, chromaWidth, chromaWidth};
    return turbo->encodePlanes(planes, strides, p->width, p->height, subsampling, kQuality, true);
  };
}

// tjCompress2 from packed pixels, the handle and its buffer kept.
std::function<size_t()> turboPixels(std::shared_ptr<const Layouts> p,
                                    const std::vector<uint8_t> Layouts::*pixels, int pixelFormat,
                                    int subsampling) {
  auto turbo = std::make_shared<TurboJpeg>();
  return [turbo, p, pixels, pixelFormat, subsampling] {
    // The 0 stands in the place of tjCompress2's pitch, where it means rows packed without
    // padding.
    return turbo->encodePixels(((*p).*pixels).data(), p->width, 0, p->height, pixelFormat,
                               subsampling, kQuality, true);
  };
}

// libyuv's YUY2ToI422 into planes of its own, then TurboJPEG 4:2:2.
std::function<size_t()> unpackThenTurbo(std::shared_ptr<const Layouts> p) {
  auto turbo = std::make_shared<TurboJpeg>();
  // Allocated once at 2 * luma bytes, Y plus two half-width planes, so a call pays for unpacking
  // but not for allocation.
  auto planes = std::make_shared<std::vector<uint8_t>>(2 * p->luma());
  return [turbo, p, planes] {
    const int cw = p->halfWidth();
    uint8_t* y = planes->data();
    uint8_t* u = y + p->luma();
    uint8_t* v = u + p->luma() / 2;
    // Runs inside the lambda on purpose: the unpacking is part of what this route costs a host
    // that receives YUYV.
    libyuv::YUY2ToI422(p->yuyv.data(), 2 * p->width, y, p->width, u, cw, v, cw, p->width,
                       p->height);
    const uint8_t* split[] = {y, u, v};
    const int strides[] = {p->width, cw, cw};
    return turbo->encodePlanes(split, strides, p->width, p->height, TJSAMP_422, kQuality, true);
  };
}

// libjpeg's scanline path from the 4:4:4 planes to 4:2:0.
std::function<size_t()> scanlines444(std::shared_ptr<const Layouts> p) {
  // Kept between calls, like the encoders of the other methods, so the comparison is between
  // reused objects on both sides.
  auto encoder = std::make_shared<Scanlines444>();
  return [encoder, p] {
    const uint8_t* planes[] = {p->i444.data(), p->i444.data() + p->luma(),
                               p->i444.data() + 2 * p->luma()};
    return encoder->encode(planes, p->width, p->height, kQuality);
  };
}

// `count` one-thread encodes of `frame` at once, each on its own object and
// its own copy of the samples: what the machine gives independent work.
std::function<size_t()> ceiling(std::shared_ptr<const Layouts> p, Frame (*describe)(const Layouts&),
                                Subsampling subsampling, size_t count) {
  // `p` itself serves as the first copy, so count - 1 more are made, all of them here and not
  // during an encode. Each copy duplicates all ten vectors, 28 bytes per pixel: at 4032x3024 that
  // is about 341 MB, so the memory needed grows quickly with `count`.
  std::vector<std::shared_ptr<const Layouts>> copies{p};
  while (copies.size() < count) copies.push_back(std::make_shared<Layouts>(*p));
  std::vector<std::function<size_t()>> encodes;
  // Describes each copy afresh, so every encode reads its own samples; passing one shared frame
  // would have them all read the same memory. The thread count stays at library()'s default of 1.
  for (const auto& copy : copies) encodes.push_back(library(copy, describe(*copy), subsampling));
  return atOnce(std::move(encodes));
}

void addOneThreadCases(std::vector<Case>& cases, int width, int height) {
  const std::string size = sizeName(width, height);
  // Wraps a function from layouts to methods into one without arguments. The layouts are made only
  // when the case is built, and anew for each case, so they live no longer than the methods
  // holding them.
  const auto with = [width, height](auto build) {
    return [width, height, build] { return build(makeLayouts(width, height)); };
  };
  using P = std::shared_ptr<const Layouts>;
  // L runs on the same chroma twice, as separate planes and as pairs, so the gap between its two
  // rows is the price of the pairing.
  cases.push_back(
      {"formats/4:2:2 planes/" + size, with([](P p) {
         return std::vector<Method>{
             {"L I422", library(p, i422(*p))},
             {"L NV16", library(p, Frame::nv16(p->nv16.data(), 0, p->nv16.data() + p->luma(), 0,
                                               p->width, p->height))},
             {"TurboJPEG 4:2:2 planes", turboPlanes(p, &Layouts::i422, TJSAMP_422)}};
       })});
  cases.push_back(
      {"formats/4:4:4 planes/" + size, with([](P p) {
         return std::vector<Method>{
             {"L I444", library(p, i444(*p))},
             {"L NV24", library(p, Frame::nv24(p->nv24.data(), 0, p->nv24.data() + p->luma(), 0,
                                               p->width, p->height))},
             {"TurboJPEG 4:4:4 planes", turboPlanes(p, &Layouts::i444, TJSAMP_444)}};
       })});
  // L I422 encodes the same samples already in planes, which shows what reading the packed form
  // adds.
  cases.push_back({"formats/packed 4:2:2/" + size, with([](P p) {
                     return std::vector<Method>{
                         {"L YUYV", library(p, Frame::yuyv(p->yuyv.data(), p->width, p->height))},
                         {"L UYVY", library(p, Frame::uyvy(p->uyvy.data(), p->width, p->height))},
                         {"L I422", library(p, i422(*p))},
                         {"libyuv YUY2ToI422 + TurboJPEG", unpackThenTurbo(p)}};
                   })});
  for (const bool full : {false, true}) {
    // `target` and `tjTarget` must name the same sampling, or the two libraries would do different
    // amounts of work.
    const Subsampling target = full ? Subsampling::k444 : Subsampling::k420;
    const int tjTarget = full ? TJSAMP_444 : TJSAMP_420;
    cases.push_back(
        {std::string("formats/RGB to ") + (full ? "4:4:4/" : "4:2:0/") + size,
         with([target, tjTarget](P p) {
           // Captures by reference, which is sound because it is called only while the methods are
           // being built; library() receives copies of the pointer and the target. The order
           // passed must match the byte order of the vector.
           const auto rgb = [&](const std::vector<uint8_t>& pixels, PixelOrder order) {
             return library(p, Frame::rgb(pixels.data(), p->width, p->height, 0, order), target);
           };
           return std::vector<Method>{
               {"L RGB", rgb(p->rgb, PixelOrder::kRgb)},
               {"L BGR", rgb(p->bgr, PixelOrder::kBgr)},
               {"L RGBA", rgb(p->rgba, PixelOrder::kRgba)},
               {"L BGRA", rgb(p->bgra, PixelOrder::kBgra)},
               {"tjCompress2 RGB", turboPixels(p, &Layouts::rgb, TJPF_RGB, tjTarget)},
               {"tjCompress2 BGRA", turboPixels(p, &Layouts::bgra, TJPF_BGRA, tjTarget)}};
         })});
  }
  // Both sides start from full chroma and have to reduce it themselves, so the downsampling is
  // inside the measured work.
  cases.push_back({"formats/4:4:4 to 4:2:0/" + size, with([](P p) {
                     return std::vector<Method>{
                         {"L I444 to 4:2:0", library(p, i444(*p), Subsampling::k420)},
                         {"libjpeg scanlines YCbCr", scanlines444(p)}};
                   })});
}

// Plain functions, so that Kind can store them as pointers and ceiling() can apply them to each of
// its copies.
Frame rgbFrame(const Layouts& p) { return Frame::rgb(p.rgb.data(), p.width, p.height); }
Frame yuyvFrame(const Layouts& p) { return Frame::yuyv(p.yuyv.data(), p.width, p.height); }

// Adds one case per kind. In each, a one-thread run is the baseline, and every thread count is
// paired with a ceiling of as many independent encodes.
void addThreadCases(std::vector<Case>& cases, int width, int height) {
  struct Kind {
    const char* name;
    Frame (*describe)(const Layouts&);
    Subsampling subsampling;
  };
  for (const Kind kind : {Kind{"RGB to 4:2:0", rgbFrame, Subsampling::k420},
                          Kind{"YUYV", yuyvFrame, Subsampling::kFrame}}) {
    cases.push_back(
        {"formats/threads/" + sizeName(width, height) + "/" + kind.name, [=] {
           auto p = makeLayouts(width, height);
           const Frame frame = kind.describe(*p);
           // Read when the case is built, so the method names carry the core count of the machine
           // that runs them.
           const size_t cores = brennic::tamsel::detail::availableCores();
           std::vector<Method> methods{{"threads 1", library(p, frame, kind.subsampling)}};
           for (const size_t threads : {size_t{8}, cores}) {
             const std::string n = std::to_string(threads);
             // For the full core count the option passed is 0, while the name keeps the number.
             // With 16 cores the methods are threads 1, threads 8, ceiling 8, threads 16 and
             // ceiling 16, and only threads 16 passes 0.
             methods.push_back({"threads " + n, library(p, frame, kind.subsampling,
                                                        threads == cores ? 0 : int(threads))});
             methods.push_back(
                 {"ceiling " + n, ceiling(p, kind.describe, kind.subsampling, threads)});
           }
           return methods;
         }});
  }
}

}  // namespace

// Gives 6 one-thread cases per size and 2 thread cases, 14 in all. Quick drops the larger
// one-thread size and leaves 8, but the thread cases still run at 4032x3024.
std::vector<Case> formatCases(bool quick) {
  std::vector<Case> cases;
  addOneThreadCases(cases, 1920, 1080);
  if (!quick) addOneThreadCases(cases, 4032, 3024);
  addThreadCases(cases, 4032, 3024);
  return cases;
}

}  // namespace tamsel_bench
