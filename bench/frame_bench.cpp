// Frames as cameras and decoders hand them over, through compressFrame():
// each case times its methods on the same frame in paired rounds (every
// method once per round, in a shuffled order) and reports the median time of
// each and the median of the per-round ratios against the case's baseline.
//
//   tamsel_frame_bench [rounds] [case-substring]
//
// The floor F is the best hand-written libjpeg loop for the same settings:
// rows straight from the planes (the edge rows repeated by pointer), the next
// batch's cache lines touched ahead as the library does, one preallocated
// output buffer.
#include <libyuv.h>
#include <tamsel/jpeg_encoder_helper.h>
#include <turbojpeg.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::JpegEncoderHelper;
using brennic::tamsel::SampleRange;

// Floor and Turbo both compress at this quality. The library calls below pass no quality of their
// own, so they run at whatever EncodeOptions defaults to, and the comparison needs the two to
// agree.
constexpr int kQuality = 95;

// Smooth gradients, mild noise and sharp edges, in every layout a case needs.
struct Planes {
  int width, height, chromaWidth, chromaHeight;
  std::vector<uint8_t> i420;    // Y, U, V tightly packed, chroma rounded up
  std::vector<uint8_t> nv12;    // Y, then interleaved U/V
  std::vector<uint8_t> nv21;    // Y, then interleaved V/U
  std::vector<uint8_t> padded;  // Y, U, V with rows kRowPadding bytes longer
  static constexpr int kRowPadding = 128;
  // Both chroma pointers are offsets into i420, so they hold only until that vector is resized.
  const uint8_t* u() const { return i420.data() + size_t(width) * height; }
  const uint8_t* v() const { return u() + size_t(chromaWidth) * chromaHeight; }
};

// Builds the I420 frame first and derives the other layouts from it, so all methods of a case
// compress the same samples and differ only in how they are laid out.
Planes makePlanes(int width, int height) {
  // Chroma dimensions round up: 1366x768 gives 683x384 chroma planes. The four vectors start empty
  // and are filled below.
  Planes p{width, height, (width + 1) / 2, (height + 1) / 2, {}, {}, {}, {}};
  const size_t luma = size_t(width) * height, chroma = size_t(p.chromaWidth) * p.chromaHeight;
  p.i420.resize(luma + 2 * chroma);
  // A fixed seed gives the same pixels on each run, so times and stream sizes can be compared
  // between runs.
  std::mt19937 noise(7);
  // The terms are a horizontal ramp, a vertical ramp up to 96, a checkerboard of 64-pixel squares
  // adding 40, and noise from 0 to 8. At 1920x1080 the sum can reach 254 + 96 + 40 + 8 = 398,
  // which the mask wraps to 142; these wraps add further hard edges.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.i420[size_t(y) * width + x] = uint8_t(
          (x * 255 / width + y * 97 / height + ((x / 64 + y / 64) % 2) * 40 + noise() % 9) & 255);
  // The index i runs on across rows, so U climbs by 3 and V by 4 per chroma row before wrapping at
  // 64. The largest value is 96 + 63 + 4 = 163, so chroma never overflows a byte.
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < chroma; ++i)
      p.i420[luma + c * chroma + i] =
          uint8_t(96 + (i * (c + 3) / p.chromaWidth) % 64 + noise() % 5);
  p.nv12.assign(p.i420.begin(), p.i420.begin() + luma);
  p.nv21 = p.nv12;
  p.nv12.resize(luma + 2 * chroma);
  p.nv21.resize(luma + 2 * chroma);
  // One pass fills both interleaved layouts: U goes to the even byte in NV12 and the odd byte in
  // NV21, and V the other way round.
  for (size_t i = 0; i < chroma; ++i) {
    p.nv12[luma + 2 * i] = p.nv21[luma + 2 * i + 1] = p.u()[i];
    p.nv12[luma + 2 * i + 1] = p.nv21[luma + 2 * i] = p.v()[i];
  }
  // Indexed by c > 0, so luma takes the first stride and both chroma planes the second. At
  // 1920x1080 these are 2048 and 1088 bytes, and the buffer holds 2048 * 1080 + 2 * 1088 * 540 =
  // 3386880 bytes.
  const int strides[] = {width + Planes::kRowPadding, p.chromaWidth + Planes::kRowPadding};
  p.padded.resize(size_t(strides[0]) * height + 2 * size_t(strides[1]) * p.chromaHeight);
  // Start of the current plane in the padded buffer. It advances by whole strides, so the last row
  // of a plane keeps its padding too; paddedFrame() relies on this when it locates the chroma
  // planes.
  size_t at = 0;
  for (int c = 0; c < 3; ++c) {
    const int w = c == 0 ? width : p.chromaWidth, h = c == 0 ? height : p.chromaHeight;
    const uint8_t* source = c == 0 ? p.i420.data() : c == 1 ? p.u() : p.v();
    for (int y = 0; y < h; ++y)
      std::memcpy(&p.padded[at + size_t(y) * strides[c > 0]], source + size_t(y) * w, w);
    at += size_t(strides[c > 0]) * h;
  }
  return p;
}

// The returned Frame points into p.padded, so the Planes object must outlive it. The strides have
// to be computed exactly as in makePlanes().
Frame paddedFrame(const Planes& p, bool grey) {
  const ptrdiff_t lumaStride = p.width + Planes::kRowPadding;
  const ptrdiff_t chromaStride = p.chromaWidth + Planes::kRowPadding;
  if (grey) return Frame::grey(p.padded.data(), p.width, p.height, lumaStride);
  // The packed description supplies the format and size; its three planes are then replaced by the
  // padded ones.
  Frame frame = Frame::i420(p.i420.data(), p.width, p.height);
  const uint8_t* cb = p.padded.data() + lumaStride * p.height;
  frame.y = {p.padded.data(), lumaStride, 1};
  frame.cb = {cb, chromaStride, 1};
  frame.cr = {cb + chromaStride * p.chromaHeight, chromaStride, 1};
  return frame;
}

// F: libjpeg's raw-data path driven by hand over planes whose rows libjpeg
// can read in place (widths a multiple of 16), into one preallocated buffer.
class Floor {
 public:
  // Sets up and tears down a libjpeg compressor on each call and keeps only the output buffer, so
  // the setup is part of the measured time. It does not look at pixelStride, so it takes planar
  // frames only, not NV12 or NV21.
  size_t encode(const Frame& frame, bool accurateDct) {
    const bool grey = frame.format == brennic::tamsel::FrameFormat::kGrey;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Sized once, from the first frame, so one Floor must serve one frame size; main() makes one
    // per size. If the buffer filled up, jpeg_mem_dest would carry on in memory it allocates
    // itself, and that would be timed as well.
    if (output_.empty()) output_.resize(size_t(frame.width) * frame.height * 2 + 65536);
    unsigned char* buffer = output_.data();
    // Carries the capacity in and the stream length out. libjpeg keeps the addresses of both
    // locals, so they must live until jpeg_finish_compress().
    unsigned long size = output_.size();
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = frame.width;
    cinfo.image_height = frame.height;
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    // The defaults depend on in_color_space, so it is set first. They also reset raw_data_in and
    // dct_method, so those two are assigned afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_set_colorspace(&cinfo, cinfo.in_color_space);
    cinfo.raw_data_in = TRUE;
    cinfo.dct_method = accurateDct ? JDCT_ISLOW : JDCT_IFAST;
    // Comes after jpeg_set_colorspace(), which writes sampling factors of its own. Grey keeps the
    // 1x1 sampling set there.
    if (!grey) {
      cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
      for (int c = 1; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    const brennic::tamsel::Plane* planes[] = {&frame.y, &frame.cb, &frame.cr};
    // jpeg_write_raw_data() takes one full row of MCUs per call: 16 luma lines with 2x2 sampling,
    // 8 for grey.
    const int lines = grey ? 8 : 16;
    JSAMPROW rows[3][16];
    JSAMPARRAY batch[] = {rows[0], rows[1], rows[2]};
    // Each call moves next_scanline on by `lines`. A 1080-line colour frame takes 68 calls, the
    // last starting at 1072 with 8 real luma rows and 8 repeats of row 1079.
    while (cinfo.next_scanline < cinfo.image_height) {
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        const int count = c == 0 ? lines : lines / 2;
        const int height = c == 0 ? frame.height : (frame.height + 1) / 2;
        const int width = c == 0 ? frame.width : (frame.width + 1) / 2;
        // Chroma has half the rows, so its position is half the luma scanline: 1072 becomes 536,
        // of a plane 540 rows high.
        const int first = int(cinfo.next_scanline) / (c == 0 ? 1 : 2);
        const auto* top = static_cast<const uint8_t*>(planes[c]->data);
        for (int i = 0; i < count; ++i)
          rows[c][i] =
              const_cast<JSAMPROW>(top + std::min(first + i, height - 1) * planes[c]->rowStride);
        // Touch the next batch as the library does.
        for (int i = count; i < 2 * count && first + i < height; ++i) {
          // The volatile read keeps the compiler from dropping a load whose value is not used.
          const volatile uint8_t* row = top + (first + i) * planes[c]->rowStride;
          for (int x = 0; x < width; x += 64) static_cast<void>(row[x]);
        }
      }
      jpeg_write_raw_data(&cinfo, batch, lines);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_finish_compress() has stored the stream length here by now.
    return size;
  }

 private:
  std::vector<unsigned char> output_;
};

// T: TurboJPEG from its own I420 planes; with libyuv's NV12ToI420 first for NV12.
class Turbo {
 public:
  // The handle is created once and reused by each encode, so its setup stays outside the timed
  // calls.
  Turbo() : handle_(tjInitCompress()) {}
  ~Turbo() { tjDestroy(handle_); }
  // Expects tightly packed planes with the dimensions of p, since the strides are taken from p
  // alone.
  size_t encode(const Planes& p, const uint8_t* const planes[3], bool accurateDct) {
    // tjBufSize() is TurboJPEG's upper bound for the stream, which TJFLAG_NOREALLOC needs the
    // buffer to cover. It is computed on the first call only, so one object serves one frame size.
    if (output_.empty()) output_.resize(tjBufSize(p.width, p.height, TJSAMP_420));
    unsigned char* buffer = output_.data();
    unsigned long size = output_.size();
    const int strides[] = {p.width, p.chromaWidth, p.chromaWidth};
    tjCompressFromYUVPlanes(handle_, const_cast<const unsigned char**>(planes), p.width, strides,
                            p.height, TJSAMP_420, &buffer, &size, kQuality,
                            TJFLAG_NOREALLOC | (accurateDct ? 0 : TJFLAG_FASTDCT));
    return size;
  }
  // The split into planes runs inside the timed call, because a caller holding NV12 would have to
  // pay for it too.
  size_t encodeNv12(const Planes& p, bool accurateDct) {
    if (split_.empty()) split_.resize(p.i420.size());
    // split_ has the same packed layout as Planes::i420, so encode() can use the same strides for
    // it.
    uint8_t* u = split_.data() + size_t(p.width) * p.height;
    uint8_t* v = u + size_t(p.chromaWidth) * p.chromaHeight;
    libyuv::NV12ToI420(p.nv12.data(), p.width, p.nv12.data() + size_t(p.width) * p.height,
                       2 * p.chromaWidth, split_.data(), p.width, u, p.chromaWidth, v,
                       p.chromaWidth, p.width, p.height);
    const uint8_t* planes[] = {split_.data(), u, v};
    return encode(p, planes, accurateDct);
  }

 private:
  tjhandle handle_;
  std::vector<unsigned char> output_;
  std::vector<uint8_t> split_;
};

struct Method {
  std::string name;
  // Does one whole encode and returns the stream size in bytes; runCase() times the complete call.
  std::function<size_t()> run;
};
struct Case {
  std::string name;
  std::vector<Method> methods;  // the first is the baseline of the ratios
};

// Takes a copy to sort, so the caller's times stay in round order, which the per-round ratios
// depend on. Needs at least one value. An even count averages the middle two: {4, 1, 3, 2} gives
// 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times are stored by method and round whatever the running order was, so times[i][r] and
// times[0][r] come from the same round.
void runCase(const Case& c, int rounds) {
  std::vector<std::vector<double>> times(c.methods.size());
  std::vector<size_t> sizes(c.methods.size());
  std::vector<size_t> order(c.methods.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The seed is fixed, so a case goes through the same sequence of orders on each run.
  std::mt19937 shuffle(11);
  for (auto& m : c.methods) m.run();  // warm caches, buffers and encoder objects
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (size_t i : order) {
      const auto start = std::chrono::steady_clock::now();
      // Overwritten in each round; the size printed is that of the last one.
      sizes[i] = c.methods[i].run();
      times[i].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::printf("%s\n", c.name.c_str());
  for (size_t i = 0; i < c.methods.size(); ++i) {
    // Dividing within a round cancels slowdowns that hit the whole round: 11 ms against 10 ms and
    // 22 ms against 20 ms both give 1.1. The baseline itself prints 1.000.
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) ratios.push_back(times[i][r] / times[0][r]);
    std::printf("  %-22s %8.3f ms  %9zu bytes  time/%s %.3f\n", c.methods[i].name.c_str(),
                median(times[i]), sizes[i], c.methods[0].name.c_str(), median(ratios));
  }
  // Shows each case as soon as it is done, also when the output goes to a pipe.
  std::fflush(stdout);
}

}  // namespace

// The success lines would fill the report; the bench keeps the log to itself.
extern "C" int __brennic_log_print(int, const char*, const char*, ...) { return 0; }

int main(int argc, char** argv) {
  // With an odd default the median is a time that was really measured, not an average of two.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  // An empty filter is found in any name, so without the argument all cases run.
  const std::string filter = argc > 2 ? argv[2] : "";
  std::vector<Case> cases;
  for (auto [width, height] : {std::pair{1920, 1080}, {4032, 3024}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto planes = std::make_shared<Planes>(makePlanes(width, height));
    // The encoder objects are shared by all cases of one size, so their buffers are already grown
    // after the first use.
    auto encoder = std::make_shared<JpegEncoderHelper>();
    auto floor = std::make_shared<Floor>();
    auto turbo = std::make_shared<Turbo>();
    const Planes& p = *planes;
    // The closure keeps the encoder alive but holds only a Frame, which points at the samples.
    // These stay valid because other closures in `cases` own `planes`, and `cases` lives until
    // main() returns.
    auto library = [encoder](Frame frame, EncodeOptions options = {}) {
      return [encoder, frame, options] {
        encoder->compressFrame(frame, options);
        return encoder->getCompressedImageSize();
      };
    };
    const Frame i420 = Frame::i420(p.i420.data(), width, height);
    const Frame nv12 =
        Frame::nv12(p.nv12.data(), 0, p.nv12.data() + size_t(width) * height, 0, width, height);
    const Frame nv21 =
        Frame::nv21(p.nv21.data(), 0, p.nv21.data() + size_t(width) * height, 0, width, height);
    // Same bytes as i420 with only the range tag changed, so the sample range case isolates what
    // the conversion costs.
    Frame limited = i420;
    limited.range = SampleRange::kLimited;
    EncodeOptions fast;
    fast.accurateDct = false;
    const uint8_t* tjPlanes[] = {p.i420.data(), p.u(), p.v()};
    cases.push_back({"interleaved chroma " + size,
                     {{"L I420", library(i420)},
                      {"L NV12", library(nv12)},
                      {"L NV21", library(nv21)},
                      {"libyuv NV12ToI420 + T",
                       [turbo, planes] { return turbo->encodeNv12(*planes, true); }}}});
    // The floor comes first and is therefore the baseline: the ratios tell how far each method is
    // from the hand-written loop.
    cases.push_back(
        {"planes with padded rows " + size,
         {{"F padded I420",
           [floor, planes] { return floor->encode(paddedFrame(*planes, false), true); }},
          {"L padded I420", library(paddedFrame(p, false))},
          {"L packed I420", library(i420)},
          {"T packed I420",
           [turbo, planes, tjPlanes] { return turbo->encode(*planes, tjPlanes, true); }}}});
    cases.push_back({"grey with padded rows " + size,
                     {{"F padded grey",
                       [floor, planes] { return floor->encode(paddedFrame(*planes, true), true); }},
                      {"L padded grey", library(paddedFrame(p, true))},
                      {"L packed grey", library(Frame::grey(p.i420.data(), width, height))}}});
    cases.push_back({"sample range " + size,
                     {{"L full range", library(i420)}, {"L limited range", library(limited)}}});
    cases.push_back({"DCT " + size,
                     {{"L accurate DCT", library(i420)},
                      {"L fast DCT", library(i420, fast)},
                      {"F accurate DCT", [floor, i420] { return floor->encode(i420, true); }},
                      {"F fast DCT", [floor, i420] { return floor->encode(i420, false); }}}});
  }
  // A width that is not a multiple of 8: whole-block rows are built with the edge repeated.
  for (auto [width, height] : {std::pair{1366, 768}}) {
    // Floor has no part in this case: it lets libjpeg read whole blocks in place, and rows of 1366
    // luma or 683 chroma samples do not end on a block boundary.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto planes = std::make_shared<Planes>(makePlanes(width, height));
    auto encoder = std::make_shared<JpegEncoderHelper>();
    auto turbo = std::make_shared<Turbo>();
    const Frame i420 = Frame::i420(planes->i420.data(), width, height);
    cases.push_back({"edge replication " + size,
                     {{"T I420",
                       [turbo, planes] {
                         const uint8_t* tj[] = {planes->i420.data(), planes->u(), planes->v()};
                         return turbo->encode(*planes, tj, true);
                       }},
                      {"L I420", [encoder, i420] {
                         encoder->compressFrame(i420);
                         return encoder->getCompressedImageSize();
                       }}}});
  }
  // The filter is matched, case-sensitively, against the name including the size: "DCT" picks two
  // cases, "1920x1080" picks five.
  for (const Case& c : cases)
    if (c.name.find(filter) != std::string::npos) runCase(c, rounds);
  return 0;
}
