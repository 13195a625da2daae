// tamsel-encode run as a process: the bytes it writes, the frames it picks,
// its parallel mode, and its answer to every kind of bad input.
#include <gtest/gtest.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <tamsel/jpeg_encoder_helper.h>

#include <cstring>
#include <regex>
#include <stdexcept>

#include "cli_support.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "test_cases.h"
#include "tool_runner.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// libjpeg's own stream for the frame, with the tool's default settings
// (libjpeg's: the accurate DCT) unless `settings` says otherwise.
std::string reference(const ReferenceImage& image, int quality, ReferenceSettings settings = {}) {
  // The `quality` argument replaces whatever quality `settings` came with, so callers fill in only
  // the other fields.
  settings.quality = quality;
  const std::vector<uint8_t> stream = referenceStream(image, settings);
  return std::string(stream.begin(), stream.end());
}

// The library's stream for a frame in the file's own layout.
std::string libraryJpeg(const brennic::tamsel::Frame& frame, int quality,
                        brennic::tamsel::Subsampling subsampling = {}) {
  JpegEncoderHelper encoder;
  brennic::tamsel::EncodeOptions options;
  options.quality = quality;
  options.subsampling = subsampling;
  // A refused frame gives an empty string, which no JPEG can be. On success the bytes are copied
  // into the result while the local encoder still exists.
  if (!encoder.compressFrame(frame, options)) return "";
  return std::string(static_cast<const char*>(encoder.getCompressedImagePtr()),
                     encoder.getCompressedImageSize());
}

// `count` frames of one size in one of the file layouts, back to back, and
// libjpeg's stream for each.
struct Video {
  std::string bytes;
  std::vector<std::string> jpegs;
};
// Frame k is built from seed + k, to tell swapped or repeated frames apart. The expected stream
// comes from the colour planes whatever the layout, so `layout` has to be a colour one: with
// &FileFrame::gray the tool would write a one-component JPEG that could not match.
Video makeVideo(unsigned count, int width, int height, unsigned seed,
                std::string FileFrame::*layout, int quality) {
  Video video;
  for (unsigned k = 0; k < count; ++k) {
    const FileFrame frame = makeFileFrame(width, height, seed + k);
    video.bytes += frame.*layout;
    video.jpegs.push_back(reference(frame.planes, quality));
  }
  return video;
}

// Each test gets its own directory and run() hands it to the tool, so arguments name files plainly
// ("in.raw") while the test reaches the same file through path("in.raw"). `input` is what the tool
// finds on standard input, for tests that pass "-" as the input name. TearDown also runs after a
// failed ASSERT, so the directory goes away then too.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshDirectory("cli"); }
  void TearDown() override { removeTree(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
    return runTool(args, dir_, input);
  }
  std::string dir_;
};

TEST_F(Cli, WritesLibjpegsBytesForEveryFormatAndSize) {
  // Odd sides exercise the rounded-up chroma: 33x17 has chroma planes of 17x9, 2x7 of 1x4, and 1x1
  // still has one sample in each plane, 3 bytes in I420.
  for (const Size size : {Size{64, 48}, Size{33, 17}, Size{1, 1}, Size{2, 7}}) {
    const FileFrame frame = makeFileFrame(size.width, size.height, 3);
    const std::string yuvJpeg = reference(frame.planes, 80);
    const std::string greyJpeg = reference(frame.grey, 80);
    // The table points at the frame's strings instead of copying them. The first three layouts
    // hold the same samples in a different order and so share one expected stream; gray has no
    // chroma and needs its own.
    const std::pair<const char*, const std::string*> cases[] = {
        {"i420", &frame.i420}, {"nv12", &frame.nv12}, {"nv21", &frame.nv21}, {"gray", &frame.gray}};
    for (const auto& [format, bytes] : cases) {
      writeFile(path("in.raw"), *bytes);
      const ToolRun result = run(
          {"-s", sizeName(size.width, size.height), "-f", format, "-q", "80", "in.raw", "out.jpg"});
      ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
      // The input is exactly one frame long, so there are no further frames to note and no spare
      // bytes to warn about.
      EXPECT_EQ(result.err, "") << format;
      EXPECT_EQ(readFile(path("out.jpg")), std::string(format) == "gray" ? greyJpeg : yuvJpeg)
          << format << " " << sizeName(size.width, size.height);
    }
  }
}

TEST_F(Cli, EncoderOptionsGiveLibjpegsStreamForThoseSettings) {
  const FileFrame frame = makeFileFrame(70, 45, 4);
  writeFile(path("in.yuv"), frame.i420);
  // The "Exif" identifier with its two zero bytes, then a big-endian TIFF header: "MM", 42 and the
  // offset 8. The zeros are why the file is written from iterators and not from a C string.
  const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  writeFile(path("exif.bin"), std::string(exif.begin(), exif.end()));
  ReferenceSettings tuned;
  tuned.accurateDct = true;
  tuned.optimizeHuffman = true;
  tuned.restartRows = 2;
  tuned.exif = exif;
  ReferenceSettings everyRow;
  everyRow.restartRows = 1;  // what any thread count but 1 writes
  ReferenceSettings fastEveryRow = fastDct();
  fastEveryRow.restartRows = 1;
  // Apart from the tuned case, these pin two rules. Any thread count but 1 puts a restart marker
  // after each MCU row, so "-t 4" and "--threads 0" expect the same bytes. Of several DCT options
  // the last one decides: "--fast-dct --accurate-dct" gives the accurate stream, "--accurate-dct
  // --dct fast" the fast one.
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--accurate-dct", "--optimize", "--restart", "2", "--exif", "exif.bin"},
       reference(frame.planes, 70, tuned)},
      {{}, reference(frame.planes, 70)},
      {{"-t", "4"}, reference(frame.planes, 70, everyRow)},
      {{"--threads", "0"}, reference(frame.planes, 70, everyRow)},
      {{"--fast-dct", "-t", "2"}, reference(frame.planes, 70, fastEveryRow)},
      {{"--dct", "fast"}, reference(frame.planes, 70, fastDct())},
      {{"--dct", "int"}, reference(frame.planes, 70)},
      {{"--fast-dct", "--accurate-dct"}, reference(frame.planes, 70)},
      {{"--accurate-dct", "--dct", "fast"}, reference(frame.planes, 70, fastDct())},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-s", "70x45", "-q", "70", "in.yuv", "out.jpg"};
    // The case's options go in front of the shared ones, which leaves the input and output names
    // last.
    args.insert(args.begin(), c.args.begin(), c.args.end());
    const ToolRun result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(path("out.jpg")), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST_F(Cli, ReadsStandardInputAndWritesStandardOutput) {
  const FileFrame frame = makeFileFrame(48, 32, 5);
  // Without -q the tool encodes at quality 95, which is why the expected streams of runs that give
  // no quality use 95.
  const ToolRun result = run({"-s", "48x32", "-", "-"}, frame.i420);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, reference(frame.planes, 95));
}

TEST_F(Cli, EmbedsAnIccProfileThatLibjpegReadsBack) {
  const FileFrame frame = makeFileFrame(48, 32, 5);
  // Large enough for two chunks; a profile's header carries its size and "acsp".
  std::vector<uint8_t> icc = noiseFrame(100000, 4);
  // Writes the profile's size big-endian into its first four bytes: 100000 is 0x000186A0, so the
  // shifts by 24, 16, 8 and 0 store 00, 01, 86 and A0. An APP2 chunk carries at most 65519 profile
  // bytes, so this profile splits into 65519 and 34481.
  for (int i = 0; i < 4; ++i) icc[i] = static_cast<uint8_t>(icc.size() >> (24 - 8 * i));
  std::memcpy(icc.data() + 36, "acsp", 4);
  writeFile(path("in.yuv"), frame.i420);
  writeFile(path("profile.icc"), std::string(icc.begin(), icc.end()));
  const ToolRun result = run({"-s", "48x32", "--icc", "profile.icc", "in.yuv", "out.jpg"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string jpeg = readFile(path("out.jpg"));
  // Two separate checks: libjpeg must put the chunks together into the same profile, and below the
  // whole file must equal libjpeg's own, which also fixes where the chunks stand and how they are
  // split.
  EXPECT_EQ(readIccProfile(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()), icc);
  ReferenceSettings settings;
  settings.iccProfile = icc;
  EXPECT_EQ(jpeg, reference(frame.planes, 95, settings));
}

// Unlike --icc, the payload gets no chunk header and is not split. 3000 bytes fit a single marker
// segment, whose payload can be 65533 bytes at most, and noise shows that the content need not be
// a profile.
TEST_F(Cli, App2WritesTheRawPayloadAsOneSegment) {
  const FileFrame frame = makeFileFrame(48, 32, 5);
  const std::vector<uint8_t> payload = noiseFrame(3000, 4);
  writeFile(path("in.yuv"), frame.i420);
  writeFile(path("segment.bin"), std::string(payload.begin(), payload.end()));
  ASSERT_EQ(run({"-s", "48x32", "--app2", "segment.bin", "in.yuv", "out.jpg"}).exitCode, 0);
  ReferenceSettings plain;
  plain.rawApp2 = payload;
  EXPECT_EQ(readFile(path("out.jpg")), reference(frame.planes, 95, plain));

  // With any layout and option: here NV12 of an odd size, the fast DCT and EXIF.
  const FileFrame odd = makeFileFrame(33, 17, 6);
  writeFile(path("odd.nv12"), odd.nv12);
  // The explicit length 8 keeps the zero bytes; built from the literal alone the string would end
  // after "Exif".
  writeFile(path("exif.bin"), std::string("Exif\0\0MM", 8));
  ASSERT_EQ(run({"-s", "33x17", "-f", "nv12", "--fast-dct", "--exif", "exif.bin", "--app2",
                 "segment.bin", "odd.nv12", "odd.jpg"})
                .exitCode,
            0);
  ReferenceSettings settings = fastDct();
  settings.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  settings.rawApp2 = payload;
  EXPECT_EQ(readFile(path("odd.jpg")), reference(odd.planes, 95, settings));
}

TEST_F(Cli, OddSizesKeepTheFilesOwnLastColumnAndRow) {
  // Grey but for the last two chroma columns and rows: the last of each only
  // a reader of the file's rounded-up layout sees, the one before keeps the
  // decoder's upsampling from blending the edge with grey.
  const int width = 33, height = 17, cw = 17, ch = 9;
  std::string file(static_cast<size_t>(width) * height, '\x80');
  std::string u(static_cast<size_t>(cw) * ch, '\x80'), v = u;
  for (int row = 0; row < ch; ++row) {
    for (int col = 0; col < cw; ++col) {
      // Marks chroma columns 15 and 16 and rows 7 and 8 of the 17x9 planes. A reader that rounded
      // the chroma size down to 16x8 would miss column 16 and row 8 and take the following samples
      // from the wrong places.
      if (col >= cw - 2 || row >= ch - 2) {
        u[static_cast<size_t>(row) * cw + col] = 40;
        v[static_cast<size_t>(row) * cw + col] = static_cast<char>(220);
      }
    }
  }
  writeFile(path("odd.yuv"), file + u + v);
  const ToolRun result = run({"-s", "33x17", "-q", "100", "--stats=json", "odd.yuv", "odd.jpg"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string jpeg = readFile(path("odd.jpg"));
  const Picture picture =
      decodeWithLibjpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), JCS_YCbCr);
  ASSERT_EQ(picture.width, width);
  // The top right, bottom left and bottom right pixels lie on the file's last chroma column, last
  // row and both. The bottom right one, at x 32 and y 16, starts at sample (16 * 33 + 32) * 3 =
  // 1680, followed by its Cb at 1681 and Cr at 1682.
  for (const auto& [x, y] :
       {std::pair{width - 1, 0}, std::pair{0, height - 1}, std::pair{width - 1, height - 1}}) {
    const uint8_t* pixel = &picture.samples[(static_cast<size_t>(y) * width + x) * 3];
    EXPECT_NEAR(pixel[1], 40, 6) << x << "," << y;
    EXPECT_NEAR(pixel[2], 220, 6) << x << "," << y;
  }
  // Pixel 5,5 takes its chroma from around sample 2,2, far from the marked edge, so it must still
  // be grey. This rules out a picture that passes the corner checks because its chroma is 40 and
  // 220 throughout.
  const uint8_t* inside = &picture.samples[(5 * width + 5) * 3];
  EXPECT_NEAR(inside[1], 128, 6);
  // Measured over the whole planes, the edge included (a lost last column
  // would bring these near 20 dB).
  EXPECT_GT(jsonField(result.out, "psnr_cb"), 40) << result.out;
  EXPECT_GT(jsonField(result.out, "psnr_cr"), 40) << result.out;
}

TEST_F(Cli, PicksOneFrameOfSeveralAndSaysHowManyThereAre) {
  std::string video;
  std::vector<FileFrame> frames;
  for (unsigned k = 0; k < 3; ++k) {
    frames.push_back(makeFileFrame(32, 16, 10 + k));
    video += frames.back().i420;
  }
  // A 32x16 I420 frame takes 512 + 2 * 128 = 768 bytes, so three frames and "xyz" make the 2307
  // bytes the warning speaks of.
  writeFile(path("video.yuv"), video + "xyz");

  ToolRun first = run({"-s", "32x16", "video.yuv", "first.jpg"});
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(readFile(path("first.jpg")), reference(frames[0].planes, 95));
  EXPECT_NE(first.err.find("tamsel-encode: note: video.yuv holds 3 frames"), std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("tamsel-encode: warning: video.yuv: 2307 bytes make 3 frames of 32x16 "
                           "i420 (768 bytes each) and 3 bytes more, which were not encoded; "
                           "check -s and -f\n"),
            std::string::npos)
      << first.err;

  // --frame counts from 0, so 2 is the last frame. Naming a frame silences the note about the
  // others but not the warning about spare bytes. The pipe is fed `video` without "xyz" and
  // therefore has nothing to report, while the file's message must equal the first run's text from
  // the warning on.
  for (const bool fromPipe : {false, true}) {
    const ToolRun third = fromPipe ? run({"-s", "32x16", "--frame", "2", "-", "third.jpg"}, video)
                                   : run({"-s", "32x16", "--frame", "2", "video.yuv", "third.jpg"});
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(third.err,
              fromPipe ? "" : first.err.substr(first.err.find("tamsel-encode: warning")));
    EXPECT_EQ(readFile(path("third.jpg")), reference(frames[2].planes, 95));
  }
}

TEST_F(Cli, EncodesEveryFrameAlikeWithOneOrManyWorkers) {
  // Seven frames do not divide evenly among four workers, so some worker has to finish with fewer
  // frames than another, and names and contents must still pair up.
  const Video nv12 = makeVideo(7, 96, 64, 20, &FileFrame::nv12, 90);
  const std::string& video = nv12.bytes;
  const std::vector<std::string>& expected = nv12.jpegs;
  writeFile(path("video.nv12"), video);
  // The job count is part of the file names, so the second run cannot pass on files the first one
  // left behind.
  for (const char* jobs : {"1", "4"}) {
    const std::string pattern = std::string("j") + jobs + "-%03d.jpg";
    const ToolRun result =
        run({"-s", "96x64", "-f", "nv12", "-q", "90", "--all", "-j", jobs, "video.nv12", pattern});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Time and rate vary from run to run and are matched only by shape; the frame count and the
    // wording are fixed.
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex("^tamsel-encode: note: 7 frames in [0-9.]+ s \\([0-9.]+ "
                               "frames/s\\), [0-9]+ bytes\n$")))
        << result.err;
    for (size_t k = 0; k < expected.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "j%s-%03zu.jpg", jobs, k + 1);
      EXPECT_EQ(readFile(path(name)), expected[k]) << name;
    }
  }
  // From a pipe as well, with the stats in frame order.
  const ToolRun piped = run(
      {"-s", "96x64", "-f", "nv12", "-q", "90", "--all", "--stats=json", "-", "p%d.jpg"}, video);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // File names count from 1 while the stats count from 0: p7.jpg is the frame that the stats call
  // 6.
  EXPECT_EQ(readFile(path("p7.jpg")), expected[6]);
  std::istringstream lines(piped.out);
  std::string line;
  size_t statsLines = 0;
  for (; std::getline(lines, line); ++statsLines) {
    // rfind with position 0 tests only the start of the line. The comma after the number belongs
    // to the prefix, so that a longer number beginning with the same digits does not pass.
    EXPECT_EQ(line.rfind("{\"frame\": " + std::to_string(statsLines) + ",", 0), 0u) << line;
  }
  EXPECT_EQ(statsLines, expected.size()) << piped.out;
}

TEST_F(Cli, NumbersFilesFromOneOrTheStartNumber) {
  const Video video = makeVideo(3, 16, 16, 30, &FileFrame::i420, 95);
  const std::vector<std::string>& expected = video.jpegs;
  writeFile(path("video.yuv"), video.bytes);
  const struct {
    std::vector<std::string> args;
    size_t first;
  } cases[] = {
      {{}, 1}, {{"--start-number", "0"}, 0}, {{"--start-number", "2147483647"}, 2147483647}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-s", "16x16", "--all", "video.yuv", "n-%02d.jpg"};
    args.insert(args.begin(), c.args.begin(), c.args.end());
    const ToolRun result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> names = {"video.yuv"};
    for (size_t k = 0; k < expected.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "n-%02zu.jpg", c.first + k);
      EXPECT_EQ(readFile(path(name)), expected[k]) << name;
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    // Compares the complete directory listing, not just the expected files, so a file under an
    // extra or wrong number fails as well. The names are sorted first because the two lists are
    // compared element by element.
    EXPECT_EQ(filesIn(dir_), names);
    // Clears this case's output before the next one. Otherwise n-03.jpg from the run starting at 1
    // would still be listed after the run starting at 0, which writes only 00 to 02.
    for (const std::string& name : names) {
      if (name != "video.yuv") std::remove(path(name).c_str());
    }
  }
}

// With --pattern there is no input name, so the single "-" is the output. The stream is decoded
// with stb instead of libjpeg, which checks that another decoder accepts it too, down to 1x1 and
// with one component for gray.
TEST_F(Cli, PatternsDecodeToTheRequestedSize) {
  for (const char* pattern : {"bars", "gradient"}) {
    for (const char* format : {"i420", "nv12", "nv21", "gray"}) {
      for (const Size size : {Size{1, 1}, Size{33, 17}, Size{640, 480}}) {
        const ToolRun result =
            run({"-s", sizeName(size.width, size.height), "-f", format, "--pattern", pattern, "-"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Picture picture =
            decodeWithStb(reinterpret_cast<const uint8_t*>(result.out.data()), result.out.size());
        EXPECT_EQ(picture.width, size.width) << pattern << " " << format;
        EXPECT_EQ(picture.height, size.height);
        EXPECT_EQ(picture.components, std::string(format) == "gray" ? 1 : 3);
      }
    }
  }
}

TEST_F(Cli, StatsMeasureWhatWasWritten) {
  // The same luma twice; the second frame's Cb plane is noise, hard to keep.
  FileFrame smooth = makeFileFrame(128, 96, 7);
  std::string noisy = smooth.i420;
  const std::vector<uint8_t> noise = noiseFrame(64 * 48, 9);
  // Overwrites only the Cb plane, which starts after the 128 * 96 = 12288 luma bytes and is 64 *
  // 48 = 3072 bytes long. Luma and Cr stay those of the smooth frame, so a drop in quality must
  // show in psnr_cb alone.
  std::copy(noise.begin(), noise.end(), noisy.begin() + 128 * 96);
  writeFile(path("smooth.yuv"), smooth.i420);
  writeFile(path("noisy.yuv"), noisy);

  const ToolRun best =
      run({"-s", "128x96", "-q", "100", "--fast-dct", "--stats=json", "smooth.yuv", "a.jpg"});
  const ToolRun worse =
      run({"-s", "128x96", "-q", "100", "--fast-dct", "--stats=json", "noisy.yuv", "b.jpg"});
  ASSERT_EQ(best.exitCode, 0);
  ASSERT_EQ(worse.exitCode, 0);
  EXPECT_EQ(jsonField(best.out, "bytes"), static_cast<double>(readFile(path("a.jpg")).size()));
  // Bits per pixel counts the pixels of the picture, 12288 here, and not the samples of the three
  // planes; a file of 6144 bytes would give 4.
  EXPECT_NEAR(jsonField(best.out, "bits_per_pixel"),
              8.0 * readFile(path("a.jpg")).size() / (128 * 96), 0.001);
  EXPECT_GT(jsonField(best.out, "psnr_y"), 45);
  EXPECT_GT(jsonField(best.out, "psnr_cb"), 45);
  // Only the relation between the two runs is checked for the noisy plane: Cb at least 3 dB worse,
  // luma within half a decibel. This catches planes measured together or in the wrong order
  // without fixing a figure for noise.
  EXPECT_LT(jsonField(worse.out, "psnr_cb"), jsonField(best.out, "psnr_cb") - 3);
  EXPECT_NEAR(jsonField(worse.out, "psnr_y"), jsonField(best.out, "psnr_y"), 0.5);
  EXPECT_GE(jsonField(best.out, "encode_ms"), 0);

  // With the JPEG on standard output the stats move to standard error, where they cannot mix with
  // the image. The runs above wrote to files and had their stats on standard output.
  const ToolRun text = run({"-s", "128x96", "--stats", "smooth.yuv", "-"});
  EXPECT_TRUE(std::regex_search(text.err, std::regex("^frame 0: [0-9]+ bytes, [0-9.]+ bits/pixel, "
                                                     "PSNR Y [0-9.]+ dB, Cb [0-9.]+ dB, Cr "
                                                     "[0-9.]+ dB, encode [0-9.]+ ms\n$")))
      << text.err;
}

TEST_F(Cli, StatsCallAnExactMatchExact) {
  // One flat colour survives quality 100 sample for sample.
  const std::string flat = std::string(32 * 16, '\x64') + std::string(2 * 16 * 8, '\x80');
  writeFile(path("flat.yuv"), flat);
  const ToolRun text = run({"-s", "32x16", "-q", "100", "--stats", "flat.yuv", "flat.jpg"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("PSNR Y exact, Cb exact, Cr exact"), std::string::npos) << text.out;
  const ToolRun json = run({"-s", "32x16", "-q", "100", "--stats=json", "flat.yuv", "flat.jpg"});
  EXPECT_NE(json.out.find("\"psnr_y\": \"exact\", \"psnr_cb\": \"exact\""), std::string::npos)
      << json.out;
  // RGB as libjpeg converts and averages it: one colour survives as well.
  std::string bgr;
  // One pixel in B, G, R order: 90, 40, 200. The odd 33x17 size makes the chroma averaging run
  // past the last column and row, where a wrong edge sample would spoil the exact match.
  for (int pixel = 0; pixel < 33 * 17; ++pixel) bgr += "\x5a\x28\xc8";
  writeFile(path("flat.bgr"), bgr);
  const ToolRun rgb = run({"-s", "33x17", "-f", "bgr24", "-q", "100", "--stats", "flat.bgr", "-"});
  ASSERT_EQ(rgb.exitCode, 0) << rgb.err;
  EXPECT_NE(rgb.err.find("PSNR Y exact, Cb exact, Cr exact"), std::string::npos) << rgb.err;
}

using brennic::tamsel::Frame;
using brennic::tamsel::PixelOrder;
using brennic::tamsel::Subsampling;

// A raw layout as ffmpeg writes it: its -f spellings, its size, and the
// library's description of it, worked out here from the layout alone.
struct FileFormat {
  const char* name;
  std::vector<std::string> spellings;
  // Plain function pointers, which lambdas without captures convert to; a new entry therefore
  // cannot carry extra data except through its own fields.
  size_t (*bytes)(int width, int height);
  Frame (*describe)(const uint8_t* data, int width, int height);
  const char* y4mTag = nullptr;  // the YUV4MPEG2 C tag of the layout, if it has one
};

// GoogleTest prints a failing test's parameter through this operator, so the case shows up by
// name.
std::ostream& operator<<(std::ostream& out, const FileFormat& c) { return out << c.name; }

// Rounds up, as the file layouts do for subsampled sides: 33 gives 17 and 1 gives 1.
size_t half(int size) { return static_cast<size_t>(size + 1) / 2; }
size_t area(int width, int height) { return static_cast<size_t>(width) * height; }

// Full-width chroma at half height, with the planes set by hand. For 23x11 the luma takes 253
// bytes and each chroma plane 23 * 6 = 138, so Cb starts at 253, Cr at 391 and the frame ends at
// 529, the size the table computes. The frame only points into `data`, which has to outlive it.
Frame yuv440p(const uint8_t* data, int width, int height) {
  Frame frame;
  frame.format = brennic::tamsel::FrameFormat::kYuv440;
  frame.width = width;
  frame.height = height;
  frame.y = {data, width, 1};
  frame.cb = {data + area(width, height), width, 1};
  frame.cr = {data + area(width, height) + width * half(height), width, 1};
  return frame;
}

// The pixel order is a template parameter because `describe` has room for just data, width and
// height; each order becomes a function of its own that fits the table.
template <PixelOrder order>
Frame pixels(const uint8_t* data, int width, int height) {
  return Frame::rgb(data, width, height, 0, order);
}

// Three bytes per pixel also fits the layouts with unreduced chroma, so yuv444p and nv24 use this
// size too.
size_t rgbBytes(int width, int height) { return 3 * area(width, height); }
size_t rgbxBytes(int width, int height) { return 4 * area(width, height); }
// Two pixels share four bytes, and an odd last pixel still takes a whole group: a row of 33 pixels
// is 17 * 4 = 68 bytes, and a 1x1 frame is 4.
size_t packed422Bytes(int width, int height) { return 4 * half(width) * height; }

// The layouts whose fourth byte is padding reuse the order with alpha in that place: rgb0 is
// described as kRgba and 0bgr as kAbgr. Only entries with a Y4M tag take part in the Y4M layout
// test. The names serve as test names, which GoogleTest wants unique and made of letters, digits
// and underscores.
const FileFormat kFileFormats[] = {
    {"I420",
     {"i420", "yuv420p"},
     [](int w, int h) { return area(w, h) + 2 * half(w) * half(h); },
     [](const uint8_t* d, int w, int h) { return Frame::i420(d, w, h); },
     "420jpeg"},
    {"Nv12",
     {"nv12"},
     [](int w, int h) { return area(w, h) + 2 * half(w) * half(h); },
     [](const uint8_t* d, int w, int h) { return Frame::nv12(d, 0, d + area(w, h), 0, w, h); }},
    {"Nv21",
     {"nv21"},
     [](int w, int h) { return area(w, h) + 2 * half(w) * half(h); },
     [](const uint8_t* d, int w, int h) { return Frame::nv21(d, 0, d + area(w, h), 0, w, h); }},
    {"Gray",
     {"gray", "grey"},
     area,
     [](const uint8_t* d, int w, int h) { return Frame::grey(d, w, h); },
     "mono"},
    {"Yuv422p",
     {"yuv422p"},
     [](int w, int h) { return area(w, h) + 2 * half(w) * h; },
     [](const uint8_t* d, int w, int h) { return Frame::i422(d, w, h); },
     "422"},
    {"Yuv440p",
     {"yuv440p"},
     [](int w, int h) { return area(w, h) + 2 * w * half(h); },
     yuv440p,
     "440"},
    {"Yuv444p",
     {"yuv444p"},
     rgbBytes,
     [](const uint8_t* d, int w, int h) { return Frame::i444(d, w, h); },
     "444"},
    {"Nv16",
     {"nv16"},
     [](int w, int h) { return area(w, h) + 2 * half(w) * h; },
     [](const uint8_t* d, int w, int h) { return Frame::nv16(d, 0, d + area(w, h), 0, w, h); }},
    {"Nv24",
     {"nv24"},
     rgbBytes,
     [](const uint8_t* d, int w, int h) { return Frame::nv24(d, 0, d + area(w, h), 0, w, h); }},
    {"Yuyv",
     {"yuyv", "yuyv422"},
     packed422Bytes,
     [](const uint8_t* d, int w, int h) { return Frame::yuyv(d, w, h); }},
    {"Uyvy",
     {"uyvy", "uyvy422"},
     packed422Bytes,
     [](const uint8_t* d, int w, int h) { return Frame::uyvy(d, w, h); }},
    {"Yvyu",
     {"yvyu", "yvyu422"},
     packed422Bytes,
     [](const uint8_t* d, int w, int h) { return Frame::yvyu(d, w, h); }},
    {"Rgb", {"rgb", "rgb24"}, rgbBytes, pixels<PixelOrder::kRgb>},
    {"Bgr", {"bgr", "bgr24"}, rgbBytes, pixels<PixelOrder::kBgr>},
    {"Rgba", {"rgba"}, rgbxBytes, pixels<PixelOrder::kRgba>},
    {"Bgra", {"bgra"}, rgbxBytes, pixels<PixelOrder::kBgra>},
    {"Argb", {"argb"}, rgbxBytes, pixels<PixelOrder::kArgb>},
    {"Abgr", {"abgr"}, rgbxBytes, pixels<PixelOrder::kAbgr>},
    {"Rgb0", {"rgb0"}, rgbxBytes, pixels<PixelOrder::kRgba>},
    {"Bgr0", {"bgr0"}, rgbxBytes, pixels<PixelOrder::kBgra>},
    {"Xrgb", {"0rgb"}, rgbxBytes, pixels<PixelOrder::kArgb>},
    {"Xbgr", {"0bgr"}, rgbxBytes, pixels<PixelOrder::kAbgr>},
};

// Looks through the spellings of each entry, not its name, and returns a reference into the static
// table. An unknown spelling throws, so a mistyped test case fails at once instead of testing
// another layout.
const FileFormat& fileFormat(const std::string& spelling) {
  for (const FileFormat& format : kFileFormats) {
    for (const std::string& known : format.spellings) {
      if (known == spelling) return format;
    }
  }
  throw std::invalid_argument(spelling);
}

// A frame of noise: every byte, those the layout leaves unread included, differs.
std::string noiseFile(const FileFormat& format, int width, int height, unsigned seed) {
  const std::vector<uint8_t> noise = noiseFrame(format.bytes(width, height), seed);
  return std::string(noise.begin(), noise.end());
}

// Encodes straight from the bytes of `file`, which therefore has to hold a whole frame of the
// layout. The result is empty when the library refuses the frame.
std::string expectedJpeg(const FileFormat& format, const std::string& file, int width, int height,
                         int quality, Subsampling subsampling = Subsampling::kFrame) {
  return libraryJpeg(format.describe(reinterpret_cast<const uint8_t*>(file.data()), width, height),
                     quality, subsampling);
}

// Cli is a plain fixture and gets its parameter from the second base, so TEST_F and TEST_P tests
// can share the directory handling and run().
class EveryFormat : public Cli, public ::testing::WithParamInterface<FileFormat> {};

// Each spelling of -f, from a file (mapped) and a pipe (read), at odd sizes.
TEST_P(EveryFormat, WritesTheLibrarysStreamForTheFramesLayout) {
  const FileFormat& format = GetParam();
  for (const Size size : {Size{1, 1}, Size{2, 1}, Size{1, 2}, Size{33, 17}}) {
    const std::string file = noiseFile(format, size.width, size.height, 5);
    const std::string expected = expectedJpeg(format, file, size.width, size.height, 80);
    // Stops here if the library refused the frame, since an empty expectation would say nothing
    // about the tool.
    ASSERT_FALSE(expected.empty());
    writeFile(path("in.raw"), file);
    for (const std::string& spelling : format.spellings) {
      for (const bool fromPipe : {false, true}) {
        const ToolRun result = run({"-s", sizeName(size.width, size.height), "-f", spelling, "-q",
                                    "80", fromPipe ? "-" : "in.raw", "out.jpg"},
                                   fromPipe ? file : "");
        ASSERT_EQ(result.exitCode, 0) << spelling << ": " << result.err;
        // The silence also checks the tool's idea of the frame size: had it taken a frame to be
        // smaller than format.bytes says, it would have bytes left over to warn about, and had it
        // taken it to be larger, there would be no whole frame to encode.
        EXPECT_EQ(result.err, "") << spelling;
        EXPECT_EQ(readFile(path("out.jpg")), expected)
            << spelling << " " << sizeName(size.width, size.height) << (fromPipe ? " pipe" : "");
      }
    }
  }
}

// Whether a component of a --stats=json line came back within 40 dB or exactly.
bool closeOrExact(const std::string& json, const std::string& field) {
  // An exact component is written as a quoted word, for which jsonField returns -1, so it needs
  // the second test. A null component fails both: it reads as -1 and is not "exact".
  return jsonField(json, field) > 40 ||
         json.find("\"" + field + "\": \"exact\"") != std::string::npos;
}

// The components the JPEG holds are measured, each against the frame as it
// was sampled for them: at quality 100 a smooth picture comes back close.
TEST_P(EveryFormat, StatsMeasureEveryComponentTheJpegHolds) {
  const FileFormat& format = GetParam();
  const std::string spelling = format.spellings[0];
  // At 61x35 both sides are odd, so halved chroma is 31x18 and the measurement has to treat the
  // last column and row as the encoder did. The gradient stands in for input, and the name given
  // is the output.
  const ToolRun result = run({"-s", "61x35", "-f", spelling, "-q", "100", "--stats=json",
                              "--pattern", "gradient", "out.jpg"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(closeOrExact(result.out, "psnr_y")) << result.out;
  // A one-component JPEG has no chroma to measure, and the stats say null instead of leaving the
  // fields out. The -grayscale run below expects the same from colour formats.
  if (spelling == "gray") {
    EXPECT_NE(result.out.find("\"psnr_cb\": null, \"psnr_cr\": null"), std::string::npos);
  } else {
    EXPECT_TRUE(closeOrExact(result.out, "psnr_cb")) << result.out;
    EXPECT_TRUE(closeOrExact(result.out, "psnr_cr")) << result.out;
  }
  // Luma alone from any format.
  const ToolRun grey = run({"-s", "61x35", "-f", spelling, "-q", "100", "-grayscale",
                            "--stats=json", "--pattern", "gradient", "grey.jpg"});
  ASSERT_EQ(grey.exitCode, 0) << grey.err;
  EXPECT_TRUE(closeOrExact(grey.out, "psnr_y")) << grey.out;
  EXPECT_NE(grey.out.find("\"psnr_cb\": null, \"psnr_cr\": null"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kFileFormats),
                         caseName<FileFormat>);

// `args` spell the sampling the way a user would, `format` is an -f spelling that fileFormat looks
// up, and `subsampling` is the library option that must lead to the same bytes.
struct SamplingCase {
  const char* name;
  std::vector<std::string> args;
  const char* format;
  Subsampling subsampling;
};

std::ostream& operator<<(std::ostream& out, const SamplingCase& c) { return out << c.name; }

class SamplingOption : public Cli, public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(SamplingOption, GivesTheLibrarysStreamAtThatSampling) {
  const SamplingCase& c = GetParam();
  const FileFormat& format = fileFormat(c.format);
  // Noise at 37x19, odd both ways, makes each way of averaging chroma give different bytes. On a
  // smooth picture a wrong sampling path could go unnoticed.
  const std::string file = noiseFile(format, 37, 19, 8);
  writeFile(path("in.raw"), file);
  std::vector<std::string> args = c.args;
  for (const char* arg : {"-s", "37x19", "-f", c.format, "in.raw", "out.jpg"}) args.push_back(arg);
  const ToolRun result = run(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readFile(path("out.jpg")), expectedJpeg(format, file, 37, 19, 95, c.subsampling));
}

// The -sample cases follow cjpeg, where the factors given are luma's and chroma stays at 1x1: 2x1
// halves the chroma width (422), 1x2 its height (440), 2x2 both (420), and 1x1 neither (444). The
// sources cover planar, semi-planar, packed and RGB input, one already in the sampling asked for,
// and a last case where the later option overrides -grayscale.
INSTANTIATE_TEST_SUITE_P(
    Spellings, SamplingOption,
    ::testing::Values(
        SamplingCase{"Named420", {"--subsampling", "420"}, "yuv444p", Subsampling::k420},
        SamplingCase{"Named422", {"--subsampling", "422"}, "nv24", Subsampling::k422},
        SamplingCase{"Named440", {"--subsampling", "440"}, "yuv444p", Subsampling::k440},
        SamplingCase{"Named444FromRgb", {"--subsampling", "444"}, "bgra", Subsampling::k444},
        SamplingCase{"NamedGray", {"--subsampling", "gray"}, "nv12", Subsampling::kGrey},
        SamplingCase{"NamedGrey", {"--subsampling", "grey"}, "rgb24", Subsampling::kGrey},
        SamplingCase{"SameAsTheFrame", {"--subsampling", "422"}, "yuyv422", Subsampling::k422},
        SamplingCase{"Packed422To420", {"--subsampling", "420"}, "uyvy", Subsampling::k420},
        SamplingCase{"Cjpeg2x2", {"-sample", "2x2"}, "rgb", Subsampling::k420},
        SamplingCase{"Cjpeg2x1", {"-sample", "2x1"}, "yuv444p", Subsampling::k422},
        SamplingCase{
            "Cjpeg1x2AllComponents", {"-sample", "1x2,1x1,1x1"}, "0bgr", Subsampling::k440},
        SamplingCase{"Cjpeg1x1", {"-sample", "1x1"}, "argb", Subsampling::k444},
        SamplingCase{"CjpegGrayscale", {"-grayscale"}, "rgba", Subsampling::kGrey},
        SamplingCase{"CjpegGreyscale", {"-greyscale"}, "yuv440p", Subsampling::kGrey},
        SamplingCase{
            "LastOneWins", {"-grayscale", "--subsampling", "444"}, "bgr", Subsampling::k444}),
    caseName<SamplingCase>);

// A Netpbm header as cjpeg reads it: comments, any whitespace, the one
// byte after maxval.
std::string pnmFile(const char* magic, int width, int height, const std::string& raster) {
  // The carriage return is the single whitespace byte that ends the header. The raster is noise
  // and may itself begin with a byte that looks like whitespace, so a reader that skipped more
  // than one would lose samples.
  return std::string(magic) + "\n# made by a test\n" + std::to_string(width) + " \t" +
         std::to_string(height) + "\n255\r" + raster;
}

TEST_F(Cli, ReadsPgmAndPpmImagesAsTheirHeadersSay) {
  for (const auto& [magic, spelling] : {std::pair{"P5", "gray"}, std::pair{"P6", "rgb"}}) {
    const FileFormat& format = fileFormat(spelling);
    std::string stream;
    std::vector<std::string> expected;
    for (unsigned k = 0; k < 3; ++k) {
      const std::string raster = noiseFile(format, 29, 13, 20 + k);
      stream += pnmFile(magic, 29, 13, raster);
      expected.push_back(expectedJpeg(format, raster, 29, 13, 95));
    }
    writeFile(path("images.pnm"), stream);
    // Neither -s nor -f is given: size and layout come from the header. The note quotes the frame
    // count, so the tool must also have stepped through the later headers.
    const ToolRun one = run({"images.pnm", "one.jpg"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(readFile(path("one.jpg")), expected[0]) << magic;
    EXPECT_EQ(one.err,
              "tamsel-encode: note: images.pnm holds 3 frames; encoded frame 0 (--frame "
              "K picks another, --all encodes every one)\n");
    // Naming the format the header already states is allowed, and --frame has to skip a whole
    // image, header included, on a stream that cannot be rewound.
    const ToolRun second = run({"--frame", "1", "-f", spelling, "-", "second.jpg"}, stream);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(readFile(path("second.jpg")), expected[1]) << magic;
    for (const bool fromPipe : {false, true}) {
      // The piped stream ends in an extra newline, which must not be taken for the start of a
      // fourth image. The file ends directly after its last raster.
      const ToolRun all = run({"--all", fromPipe ? "-" : "images.pnm", "all-%d.jpg"},
                              fromPipe ? stream + "\n" : "");
      ASSERT_EQ(all.exitCode, 0) << all.err;
      for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(readFile(path("all-" + std::to_string(k + 1) + ".jpg")), expected[k])
            << magic << " " << k;
      }
    }
  }
}

TEST_F(Cli, Y4mHeadersOfEverySamplingGiveTheLayout) {
  for (const FileFormat& format : kFileFormats) {
    // Layouts without a YUV4MPEG2 tag, such as NV12 and the packed ones, cannot appear in such a
    // stream.
    if (format.y4mTag == nullptr) continue;
    std::vector<std::string> frames, expected;
    for (unsigned k = 0; k < 2; ++k) {
      frames.push_back(noiseFile(format, 23, 11, 50 + k));
      Frame described =
          format.describe(reinterpret_cast<const uint8_t*>(frames.back().data()), 23, 11);
      // A header that names no range means limited range, so the library's frame must be marked
      // that way to give the same bytes; the raw tests leave the range at its default.
      described.range = brennic::tamsel::SampleRange::kLimited;
      expected.push_back(libraryJpeg(described, 95));
    }
    const std::string stream = y4mStream(std::string("W23 H11 F25:1 C") + format.y4mTag, frames);
    writeFile(path("clip.y4m"), stream);
    const ToolRun all = run({"--all", "clip.y4m", "c-%d.jpg"});
    ASSERT_EQ(all.exitCode, 0) << format.y4mTag << ": " << all.err;
    EXPECT_EQ(readFile(path("c-1.jpg")), expected[0]) << format.y4mTag;
    EXPECT_EQ(readFile(path("c-2.jpg")), expected[1]) << format.y4mTag;
  }
}

// `header` is appended directly to the size, rate and aspect fields, so a non-empty one has to
// begin with a space. `extraArgs` come before the file names.
struct Y4mCase {
  const char* name;
  std::string header;  // after the size
  bool grey;
  brennic::tamsel::SampleRange range;
  std::vector<std::string> extraArgs;
};

std::ostream& operator<<(std::ostream& out, const Y4mCase& c) { return out << c.name; }

class Y4mInput : public Cli, public ::testing::WithParamInterface<Y4mCase> {};

// Every chroma tag and range, from a file and from a pipe, one frame or all.
TEST_P(Y4mInput, TakesSizeLayoutAndRangeFromTheHeader) {
  const Y4mCase& c = GetParam();
  const int width = 37, height = 22;
  std::vector<std::string> frames, expected;
  for (unsigned k = 0; k < 3; ++k) {
    const FileFrame frame = makeFileFrame(width, height, 40 + k);
    frames.push_back(c.grey ? frame.gray : frame.i420);
    // The frame refers to the string just stored in `frames`, so its JPEG is made in this same
    // pass, before another push_back can move the strings.
    brennic::tamsel::Frame described =
        c.grey ? brennic::tamsel::Frame::grey(frames.back().data(), width, height)
               : brennic::tamsel::Frame::i420(frames.back().data(), width, height);
    described.range = c.range;
    expected.push_back(libraryJpeg(described, 95));
  }
  const std::string stream = y4mStream("W37 H22 F30000:1001 It A1:1" + c.header, frames);
  writeFile(path("clip.y4m"), stream);

  std::vector<std::string> one = c.extraArgs;
  // The file run picks the middle of three frames, so both finding it and stopping after it
  // matter; the piped run below has to read them in turn.
  for (const char* arg : {"--frame", "1", "clip.y4m", "one.jpg"}) one.push_back(arg);
  const ToolRun single = run(one);
  ASSERT_EQ(single.exitCode, 0) << single.err;
  EXPECT_EQ(readFile(path("one.jpg")), expected[1]);

  std::vector<std::string> all = c.extraArgs;
  for (const char* arg : {"--all", "-", "all-%d.jpg"}) all.push_back(arg);
  const ToolRun piped = run(all, stream);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(readFile(path("all-" + std::to_string(k + 1) + ".jpg")), expected[k]) << k;
  }
  // Numbering starts at 1 and three frames give three files, so neither a 0 nor a 4 may exist.
  EXPECT_FALSE(fileExists(path("all-0.jpg")));
  EXPECT_FALSE(fileExists(path("all-4.jpg")));
}

using brennic::tamsel::SampleRange;

// The 420 tags differ only in where the chroma samples sit, and they all expect the same stream:
// siting does not change the encoding. A missing C tag counts as 420. XCOLORRANGE overrides the
// limited default, and --range overrides the header. An -s or -f that agrees with the header is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Tags, Y4mInput,
    ::testing::Values(
        Y4mCase{"NoTagMeansJpegSitingAndLimited", "", false, SampleRange::kLimited, {}},
        Y4mCase{"Jpeg", " C420jpeg", false, SampleRange::kLimited, {}},
        Y4mCase{"Mpeg2", " C420mpeg2 XYSCSS=420MPEG2", false, SampleRange::kLimited, {}},
        Y4mCase{"Paldv", " C420paldv", false, SampleRange::kLimited, {}},
        Y4mCase{"Plain420", " C420", false, SampleRange::kLimited, {}},
        Y4mCase{"Mono", " Cmono", true, SampleRange::kLimited, {}},
        Y4mCase{"FullRange", " C420jpeg XCOLORRANGE=FULL", false, SampleRange::kFull, {}},
        Y4mCase{"LimitedRange", " C420mpeg2 XCOLORRANGE=LIMITED", false, SampleRange::kLimited, {}},
        Y4mCase{"MonoFull", " Cmono XCOLORRANGE=FULL", true, SampleRange::kFull, {}},
        Y4mCase{"RangeOptionWins",
                " XCOLORRANGE=LIMITED",
                false,
                SampleRange::kFull,
                {"--range", "full"}},
        Y4mCase{"MatchingSizeAccepted",
                " C420jpeg",
                false,
                SampleRange::kLimited,
                {"-s", "37x22", "-f", "i420"}}),
    caseName<Y4mCase>);

// One expectation serves both ways of reading. `files` counts output even when exitCode is not 0,
// because frames written before the bad one stay on disk: "LaterFrameHeaderBad" ends with 2 and
// still leaves one file.
struct FileOrPipeCase {
  const char* name;
  std::string input;
  std::vector<std::string> args;  // before INPUT and OUTPUT
  int exitCode;
  std::string err;  // "{input}" for the input's name; the summary without its figures
  size_t files;     // JPEG files written
};

std::ostream& operator<<(std::ostream& out, const FileOrPipeCase& c) { return out << c.name; }

class FileOrPipe : public Cli, public ::testing::WithParamInterface<FileOrPipeCase> {};

// A regular file is mapped and a pipe read as it comes; what they say and
// write must not differ.
TEST_P(FileOrPipe, SayAndWriteTheSame) {
  const FileOrPipeCase& c = GetParam();
  writeFile(path("in.bin"), c.input);
  for (const bool fromPipe : {false, true}) {
    std::vector<std::string> args = c.args;
    for (const char* arg : {"--all", fromPipe ? "-" : "in.bin", "o-%d.jpg"}) args.push_back(arg);
    const ToolRun result = run(args, fromPipe ? c.input : "");
    // Cuts the varying figures out of the summary: "note: 2 frames in 0.01 s (200 frames/s), 900
    // bytes" becomes "note: 2 frames". The other messages pass through whole, so their own numbers
    // are compared.
    const std::string err = std::regex_replace(
        result.err, std::regex(" in [0-9.]+ s \\([0-9.]+ frames/s\\), [0-9]+ bytes"), "");
    // The braces are escaped because a regular expression would read them as a repeat count.
    const std::string expected = std::regex_replace(c.err, std::regex("\\{input\\}"),
                                                    fromPipe ? "standard input" : "in.bin");
    EXPECT_EQ(result.exitCode, c.exitCode) << (fromPipe ? "pipe: " : "file: ") << result.err;
    EXPECT_EQ(err, expected) << (fromPipe ? "pipe" : "file");
    size_t files = 0;
    for (const std::string& name : filesIn(dir_)) {
      // Counts and deletes in one step, so that the pipe's round starts without the file round's
      // images and cannot be credited with them.
      if (name.rfind("o-", 0) == 0 && std::remove(path(name).c_str()) == 0) ++files;
    }
    EXPECT_EQ(files, c.files) << (fromPipe ? "pipe" : "file");
  }
}

// A line of `length` bytes with its newline: `start`, then padding.
std::string lineOf(size_t length, const std::string& start) {
  // The newline is part of `length`: for 4096 and the 19 characters of "YUV4MPEG2 W16 H16 X", 4076
  // padding letters follow. `start` must be shorter than `length`, or the subtraction wraps
  // around. It ends in X so that the padding belongs to an extension field, which readers may
  // ignore.
  return start + std::string(length - 1 - start.size(), 'a') + "\n";
}

// A 16x16 I420 frame of 256 + 2 * 64 = 384 bytes, the unit behind the byte counts in the cases
// below.
const std::string kY4mFrame = i420File(16, 16, 1);
const std::string kY4mHeader = "YUV4MPEG2 W16 H16\n";

// The cases separate two kinds of ending. Input that merely stops inside a frame is a warning with
// exit code 0, and the count includes the partial header: "FRAME\n" and 100 bytes make 106. Input
// that goes wrong where a header should stand, or changes size midway, ends with 2. Header lines
// may have 4096 bytes with their newline, not 4097. In the raw case 16x15 takes 240 + 2 * 64 = 368
// bytes, so 1152 bytes hold three frames and 48 more.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileOrPipe,
    ::testing::Values(
        FileOrPipeCase{"HeaderLineOfTheLongestLength",
                       lineOf(4096, "YUV4MPEG2 W16 H16 X") + "FRAME\n" + kY4mFrame,
                       {},
                       0,
                       "tamsel-encode: note: 1 frames\n",
                       1},
        FileOrPipeCase{"HeaderLineTooLong",
                       lineOf(4097, "YUV4MPEG2 W16 H16 X") + "FRAME\n" + kY4mFrame,
                       {},
                       2,
                       "tamsel-encode: {input}: YUV4MPEG2 header: no end of line within 4096 "
                       "bytes\n",
                       0},
        FileOrPipeCase{"FrameLineOfTheLongestLength",
                       kY4mHeader + "FRAME\n" + kY4mFrame + lineOf(4096, "FRAME X") + kY4mFrame,
                       {},
                       0,
                       "tamsel-encode: note: 2 frames\n",
                       2},
        FileOrPipeCase{"FrameLineTooLong",
                       kY4mHeader + "FRAME\n" + kY4mFrame + lineOf(4097, "FRAME X") + kY4mFrame,
                       {},
                       2,
                       "tamsel-encode: {input}: frame 1: YUV4MPEG2 FRAME header: no end of line "
                       "within 4096 bytes\n",
                       1},
        FileOrPipeCase{"FinalFrameHeaderCutShort",
                       y4mStream("W16 H16", {kY4mFrame, kY4mFrame}) + "FRA",
                       {},
                       0,
                       "tamsel-encode: warning: {input}: 3 bytes at the end make no whole frame "
                       "and were not encoded\ntamsel-encode: note: 2 frames\n",
                       2},
        FileOrPipeCase{"FinalFrameCutShort",
                       y4mStream("W16 H16", {kY4mFrame}) + "FRAME\n" + std::string(100, 'x'),
                       {},
                       0,
                       "tamsel-encode: warning: {input}: 106 bytes at the end make no whole "
                       "frame and were not encoded\ntamsel-encode: note: 1 frames\n",
                       1},
        FileOrPipeCase{"LaterFrameHeaderBad",
                       kY4mHeader + "FRAME\n" + kY4mFrame + "FRAMX\n" + kY4mFrame,
                       {},
                       2,
                       "tamsel-encode: {input}: frame 1: no YUV4MPEG2 FRAME header where one "
                       "should start\n",
                       1},
        FileOrPipeCase{"PgmImagesOfDifferentSizes",
                       "P5 4 4 255\n" + std::string(16, 'a') + "P5 4 2 255\n" + std::string(8, 'b'),
                       {},
                       2,
                       "tamsel-encode: {input}: frame 1: a 4x2 gray image after 4x4 gray ones; "
                       "give each size and kind its own run\n",
                       1},
        FileOrPipeCase{"PgmFollowedByAnotherKind",
                       "P5 4 4 255\n" + std::string(16, 'a') + "GIF89a",
                       {},
                       2,
                       "tamsel-encode: {input}: frame 1: PGM/PPM header: no P5 or P6 where an "
                       "image should start\n",
                       1},
        FileOrPipeCase{
            "PgmCutShortAfterTheFirst",
            "P5 4 4 255\n" + std::string(16, 'a') + "\nP5 4 4 255\n" + std::string(10, 'b'),
            {},
            0,
            "tamsel-encode: warning: {input}: 22 bytes at the end make no whole frame "
            "and were not encoded\ntamsel-encode: note: 1 frames\n",
            1},
        // A 16x16 file read as 16x15: every frame after the first shifted.
        FileOrPipeCase{"RawSizeNotAWholeNumberOfFrames",
                       kY4mFrame + kY4mFrame + kY4mFrame,
                       {"-s", "16x15"},
                       0,
                       "tamsel-encode: warning: {input}: 1152 bytes make 3 frames of 16x15 i420 "
                       "(368 bytes each) and 48 bytes more, which were not encoded; check -s "
                       "and -f\ntamsel-encode: note: 3 frames\n",
                       3}),
    caseName<FileOrPipeCase>);

// Without --all only frame 0 is encoded, and the bad header comes after it, so the run succeeds
// and reports the damage as a warning. The same kind of header under --all ends with exit code 2,
// because there the frame itself was asked for.
TEST_F(Cli, NoteCountsTheFramesOfAFileUpToABadHeader) {
  writeFile(path("clip.y4m"), y4mStream("W16 H16", {kY4mFrame, kY4mFrame}) + "FRAMX\n" + kY4mFrame);
  const ToolRun result = run({"clip.y4m", "o.jpg"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "tamsel-encode: note: clip.y4m holds 2 frames; encoded frame 0 (--frame K picks "
            "another, --all encodes every one)\ntamsel-encode: warning: clip.y4m: frame 2: no "
            "YUV4MPEG2 FRAME header where one should start\n");
}

TEST_F(Cli, RangeLimitedConvertsRawInput) {
  const FileFrame frame = makeFileFrame(40, 30, 8);
  writeFile(path("video.nv12"), frame.nv12);
  brennic::tamsel::Frame described =
      brennic::tamsel::Frame::nv12(frame.nv12.data(), 0, frame.nv12.data() + 40 * 30, 0, 40, 30);
  described.range = SampleRange::kLimited;
  ASSERT_EQ(
      run({"-s", "40x30", "-f", "nv12", "--range", "limited", "video.nv12", "o.jpg"}).exitCode, 0);
  EXPECT_EQ(readFile(path("o.jpg")), libraryJpeg(described, 95));
  // Studio black and white become JPEG's 0 and 255.
  const std::string levels =
      std::string(16 * 8, '\x10') + std::string(16 * 8, '\xeb') + std::string(2 * 8 * 8, '\x80');
  writeFile(path("levels.yuv"), levels);
  ASSERT_EQ(run({"-s", "16x16", "-q", "100", "--range", "limited", "levels.yuv", "l.jpg"}).exitCode,
            0);
  const std::string jpeg = readFile(path("l.jpg"));
  const Picture picture =
      decodeWithLibjpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), JCS_YCbCr);
  EXPECT_NEAR(picture.samples[0], 0, 2);
  // Index (15 * 16) * 3 is the luma of the first pixel in the last row, in the bright half.
  EXPECT_NEAR(picture.samples[(15 * 16) * 3], 255, 2);
}

TEST_F(Cli, ShowsTheLibrarysInfoLinesOnlyWhenVerbose) {
  writeFile(path("frame.yuv"), i420File(16, 16, 1));
  EXPECT_EQ(run({"-s", "16x16", "frame.yuv", "o.jpg"}).err, "");
  const ToolRun verbose = run({"-s", "16x16", "-v", "frame.yuv", "o.jpg"});
  // 384 is the size of the 16x16 I420 input. The output size is read from the file just written,
  // so the line must report what actually reached the disk.
  EXPECT_EQ(verbose.err, "tamsel-encode: frame 0: Compressed JPEG: 384[16x16] -> " +
                             std::to_string(readFile(path("o.jpg")).size()) + " bytes\n");
}

// Runs the examples exactly as the help text prints them, against files prepared under the names
// they use. A new example therefore needs its input made here, the count below raised and its
// output added to the list of files.
TEST_F(Cli, HelpExamplesWork) {
  const ToolRun help = run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  // --app2 takes every layout and option.
  EXPECT_EQ(help.out.find("DCT only"), std::string::npos);
  writeFile(path("frame.yuv"), i420File(1920, 1080, 1));
  const std::vector<uint8_t> depth = greyFrame(640, 480, 2);
  writeFile(path("depth.raw"), std::string(depth.begin(), depth.end()));
  std::string nv12, yuv;
  // Three frames in each video are what let the numbered output reach out-0003.jpg and stop there.
  for (unsigned k = 0; k < 3; ++k) {
    const FileFrame frame = makeFileFrame(1920, 1080, 3 + k);
    nv12 += frame.nv12;
    yuv += frame.i420;
  }
  writeFile(path("video.nv12"), nv12);
  writeFile(path("video.yuv"), yuv);
  std::vector<uint8_t> icc(560, 0);
  // Puts the "acsp" signature at offset 36, where an ICC header has it.
  std::memcpy(icc.data() + 36, "acsp", 4);
  writeFile(path("sRGB.icc"), std::string(icc.begin(), icc.end()));
  writeFile(path("clip.y4m"), y4mStream("W64 H48", {i420File(64, 48, 9)}));
  writeFile(path("webcam.yuyv"), noiseFile(fileFormat("yuyv"), 640, 480, 10));
  writeFile(path("screen.bgra"), noiseFile(fileFormat("bgra"), 1920, 1080, 11));
  writeFile(path("photo.ppm"), pnmFile("P6", 64, 48, noiseFile(fileFormat("rgb"), 64, 48, 12)));

  // If the heading were missing, find would return npos and substr would throw, so the test cannot
  // pass without having seen the examples.
  std::istringstream lines(help.out.substr(help.out.find("Examples:")));
  std::string line;
  int tried = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("  tamsel-encode ", 0) != 0) continue;  // the ffmpeg pipe needs ffmpeg
    // Drops the two spaces of indentation, so the command starts with the tool's name.
    const ToolRun example = runToolLine(line.substr(2), dir_);
    EXPECT_EQ(example.exitCode, 0) << line << "\n" << example.err;
    ++tried;
  }
  // Fixes the number of examples run; without it, a change in the help's indentation would skip
  // lines silently.
  EXPECT_EQ(tried, 10);
  for (const char* made : {"frame.jpg", "depth.jpg", "out-0001.jpg", "out-0003.jpg", "third.jpg",
                           "bars.jpg", "webcam.jpg", "screen.jpg", "photo.jpg", "first.jpg"}) {
    EXPECT_TRUE(fileExists(path(made))) << made;
  }
  EXPECT_FALSE(fileExists(path("out-0000.jpg")));
  EXPECT_FALSE(fileExists(path("out-0004.jpg")));
}

TEST_F(Cli, VersionNamesTheRelease) {
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // The whole output is compared, so this string has to change together with the release number.
  EXPECT_EQ(version.out, "tamsel-encode 0.1.0\n");
}

}  // namespace
}  // namespace tamsel_test
