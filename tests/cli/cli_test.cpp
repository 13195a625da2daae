// tamsel-encode run as a process: the bytes it writes, the frames it picks,
// its parallel mode, and its answer to every kind of bad input.
#include <gtest/gtest.h>
#include <tamsel/jpeg_encoder_helper.h>

#include <cstring>
#include <regex>

#include "frames.h"
#include "jpeg_tools.h"
#include "tool_runner.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// A frame as ffmpeg lays it out in a file (chroma rounded up), and the same
// frame in the library's layout (chroma rounded down), built independently
// of the tool.
struct FileFrame {
  std::string i420, nv12, nv21, gray;
  std::vector<uint8_t> library;
};

FileFrame makeFileFrame(int width, int height, unsigned seed) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * height, chroma = static_cast<size_t>(cw) * ch;
  const std::vector<uint8_t> y = greyFrame(width, height, seed);
  const std::vector<uint8_t> u = greyFrame(cw, ch, seed + 1), v = greyFrame(cw, ch, seed + 2);
  FileFrame frame;
  frame.gray.assign(y.begin(), y.end());
  frame.i420 = frame.gray + std::string(u.begin(), u.end()) + std::string(v.begin(), v.end());
  frame.nv12 = frame.nv21 = frame.gray;
  for (size_t i = 0; i < chroma; ++i) {
    frame.nv12 += {static_cast<char>(u[i]), static_cast<char>(v[i])};
    frame.nv21 += {static_cast<char>(v[i]), static_cast<char>(u[i])};
  }
  const YuvLayout layout = yuvLayout(width, height);
  frame.library.assign(layout.bytesRead, 0);
  std::copy(y.begin(), y.end(), frame.library.begin());
  for (int row = 0; row < layout.chromaHeight; ++row) {
    for (int col = 0; col < layout.chromaWidth; ++col) {
      const size_t at = static_cast<size_t>(row) * layout.chromaWidth + col;
      frame.library[layout.uOffset + at] = u[static_cast<size_t>(row) * cw + col];
      frame.library[layout.vOffset + at] = v[static_cast<size_t>(row) * cw + col];
    }
  }
  (void)luma;
  return frame;
}

std::string libraryJpeg(const uint8_t* image, int width, int height, int quality, bool grey,
                        const std::string& icc = "") {
  JpegEncoderHelper encoder;
  if (!encoder.compressImage(image, width, height, quality, icc.empty() ? nullptr : icc.data(),
                             static_cast<unsigned>(icc.size()), grey)) {
    return "";
  }
  return std::string(static_cast<const char*>(encoder.getCompressedImagePtr()),
                     encoder.getCompressedImageSize());
}

std::string sizeArg(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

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

TEST_F(Cli, WritesTheLibrarysBytesForEveryFormat) {
  for (const Size size : {Size{64, 48}, Size{33, 17}, Size{1, 1}}) {
    const FileFrame frame = makeFileFrame(size.width, size.height, 3);
    const std::string yuvJpeg =
        libraryJpeg(frame.library.data(), size.width, size.height, 80, false);
    const std::string greyJpeg = libraryJpeg(reinterpret_cast<const uint8_t*>(frame.gray.data()),
                                             size.width, size.height, 80, true);
    ASSERT_FALSE(yuvJpeg.empty());
    const std::pair<const char*, const std::string*> cases[] = {
        {"i420", &frame.i420}, {"nv12", &frame.nv12}, {"nv21", &frame.nv21}, {"gray", &frame.gray}};
    for (const auto& [format, bytes] : cases) {
      writeFile(path("in.raw"), *bytes);
      const ToolRun result = run(
          {"-s", sizeArg(size.width, size.height), "-f", format, "-q", "80", "in.raw", "out.jpg"});
      ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
      EXPECT_EQ(result.err, "") << format;
      EXPECT_EQ(readFile(path("out.jpg")), std::string(format) == "gray" ? greyJpeg : yuvJpeg)
          << format << " " << size.width << "x" << size.height;
    }
  }
}

TEST_F(Cli, ReadsStandardInputAndWritesStandardOutput) {
  const FileFrame frame = makeFileFrame(48, 32, 5);
  const ToolRun result = run({"-s", "48x32", "-", "-"}, frame.i420);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, libraryJpeg(frame.library.data(), 48, 32, 95, false));
}

TEST_F(Cli, WritesTheIccPayloadUnchanged) {
  const FileFrame frame = makeFileFrame(48, 32, 5);
  const std::vector<uint8_t> icc = noiseFrame(3000, 4);
  const std::string iccBytes(icc.begin(), icc.end());
  writeFile(path("in.yuv"), frame.i420);
  writeFile(path("profile.icc"), iccBytes);
  ASSERT_EQ(run({"-s", "48x32", "--icc", "profile.icc", "in.yuv", "out.jpg"}).exitCode, 0);
  EXPECT_EQ(readFile(path("out.jpg")),
            libraryJpeg(frame.library.data(), 48, 32, 95, false, iccBytes));
}

TEST_F(Cli, PicksOneFrameOfSeveralAndSaysHowManyThereAre) {
  std::string video;
  std::vector<FileFrame> frames;
  for (unsigned k = 0; k < 3; ++k) {
    frames.push_back(makeFileFrame(32, 16, 10 + k));
    video += frames.back().i420;
  }
  writeFile(path("video.yuv"), video + "xyz");

  ToolRun first = run({"-s", "32x16", "video.yuv", "first.jpg"});
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(readFile(path("first.jpg")), libraryJpeg(frames[0].library.data(), 32, 16, 95, false));
  EXPECT_NE(first.err.find("tamsel-encode: note: video.yuv holds 3 frames"), std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("tamsel-encode: warning: video.yuv: 3 bytes at the end"),
            std::string::npos)
      << first.err;

  for (const bool fromPipe : {false, true}) {
    const ToolRun third = fromPipe ? run({"-s", "32x16", "--frame", "2", "-", "third.jpg"}, video)
                                   : run({"-s", "32x16", "--frame", "2", "video.yuv", "third.jpg"});
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_EQ(third.err,
              fromPipe ? "" : first.err.substr(first.err.find("tamsel-encode: warning")));
    EXPECT_EQ(readFile(path("third.jpg")),
              libraryJpeg(frames[2].library.data(), 32, 16, 95, false));
  }
}

TEST_F(Cli, EncodesEveryFrameAlikeWithOneOrManyWorkers) {
  std::string video;
  std::vector<std::string> expected;
  for (unsigned k = 0; k < 7; ++k) {
    const FileFrame frame = makeFileFrame(96, 64, 20 + k);
    video += frame.nv12;
    expected.push_back(libraryJpeg(frame.library.data(), 96, 64, 90, false));
  }
  writeFile(path("video.nv12"), video);
  for (const char* jobs : {"1", "4"}) {
    const std::string pattern = std::string("j") + jobs + "-%03d.jpg";
    const ToolRun result =
        run({"-s", "96x64", "-f", "nv12", "-q", "90", "--all", "-j", jobs, "video.nv12", pattern});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::regex_search(
        result.err, std::regex("^tamsel-encode: note: 7 frames in [0-9.]+ s \\([0-9.]+ "
                               "frames/s\\), [0-9]+ bytes\n$")))
        << result.err;
    for (size_t k = 0; k < expected.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "j%s-%03zu.jpg", jobs, k);
      EXPECT_EQ(readFile(path(name)), expected[k]) << name;
    }
  }
  // From a pipe as well, with the stats in frame order.
  const ToolRun piped = run(
      {"-s", "96x64", "-f", "nv12", "-q", "90", "--all", "--stats=json", "-", "p%d.jpg"}, video);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(readFile(path("p6.jpg")), expected[6]);
  std::istringstream lines(piped.out);
  std::string line;
  for (size_t k = 0; std::getline(lines, line); ++k) {
    EXPECT_EQ(line.rfind("{\"frame\": " + std::to_string(k) + ",", 0), 0u) << line;
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // the start of the one line on standard error
};

void PrintTo(const UsageCase& usage, std::ostream* out) { *out << usage.name; }

class UsageErrors : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitWithTwoAndOneLineAndWriteNothing) {
  writeFile(path("frame.yuv"), makeFileFrame(16, 16, 1).i420);
  writeFile(path("short.yuv"), std::string(100, 'x'));
  writeFile(path("big.icc"), std::string(65534, 'i'));
  writeFile(path("existing.jpg"), "keep me");
  const ToolRun result = run(GetParam().args);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err.rfind(std::string("tamsel-encode: ") + GetParam().message, 0), 0u)
      << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(filesIn(dir_),
            (std::vector<std::string>{"big.icc", "existing.jpg", "frame.yuv", "short.yuv"}));
  EXPECT_EQ(readFile(path("existing.jpg")), "keep me");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrors,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--bogus", "frame.yuv", "o.jpg"}, "unknown option '--bogus'"},
        UsageCase{"MissingValue", {"frame.yuv", "o.jpg", "-s"}, "option '-s' needs a value"},
        UsageCase{"NoSize", {"frame.yuv", "o.jpg"}, "--size WxH is required"},
        UsageCase{"SizeWithoutHeight", {"-s", "16x", "frame.yuv", "o.jpg"}, "--size '16x'"},
        UsageCase{"SizeZero", {"-s", "0x16", "frame.yuv", "o.jpg"}, "--size '0x16'"},
        UsageCase{"SizeTooBig", {"-s", "65501x16", "frame.yuv", "o.jpg"}, "--size '65501x16'"},
        UsageCase{"SizeNegative", {"-s", "-16x16", "frame.yuv", "o.jpg"}, "--size '-16x16'"},
        UsageCase{"SizeWords", {"-s", "big", "frame.yuv", "o.jpg"}, "--size 'big'"},
        UsageCase{"QualityZero", {"-s", "16x16", "-q", "0", "frame.yuv", "o.jpg"}, "--quality '0'"},
        UsageCase{
            "QualityHigh", {"-s", "16x16", "-q", "101", "frame.yuv", "o.jpg"}, "--quality '101'"},
        UsageCase{
            "QualityText", {"-s", "16x16", "-q", "9x", "frame.yuv", "o.jpg"}, "--quality '9x'"},
        UsageCase{
            "UnknownFormat", {"-s", "16x16", "-f", "rgb", "frame.yuv", "o.jpg"}, "--format 'rgb'"},
        UsageCase{"MissingInput",
                  {"-s", "16x16", "absent.yuv", "o.jpg"},
                  "absent.yuv: No such file or directory"},
        UsageCase{"InputIsADirectory", {"-s", "16x16", ".", "o.jpg"}, ".: is a directory"},
        UsageCase{"ShortInput",
                  {"-s", "16x16", "short.yuv", "o.jpg"},
                  "short.yuv: shorter than one 16x16 i420 frame (384 bytes)"},
        UsageCase{"FrameOutOfRange",
                  {"-s", "16x16", "--frame", "1", "frame.yuv", "o.jpg"},
                  "--frame 1: frame.yuv holds 1 frame"},
        UsageCase{"IccTooBig",
                  {"-s", "16x16", "--icc", "big.icc", "frame.yuv", "o.jpg"},
                  "--icc big.icc: larger than 65533 bytes"},
        UsageCase{"IccMissing",
                  {"-s", "16x16", "--icc", "none.icc", "frame.yuv", "o.jpg"},
                  "--icc none.icc: cannot be read"},
        UsageCase{"AllWithoutNumber",
                  {"-s", "16x16", "--all", "frame.yuv", "o.jpg"},
                  "--all: OUTPUT 'o.jpg' needs one number"},
        UsageCase{"AllToStdout", {"-s", "16x16", "--all", "frame.yuv", "-"}, "--all writes"},
        UsageCase{"AllAndFrame",
                  {"-s", "16x16", "--all", "--frame", "0", "frame.yuv", "o%d.jpg"},
                  "--all and --frame exclude each other"},
        UsageCase{
            "JobsZero", {"-s", "16x16", "--all", "-j", "0", "frame.yuv", "o%d.jpg"}, "--jobs '0'"},
        UsageCase{"UnknownPattern",
                  {"-s", "16x16", "--pattern", "plaid", "o.jpg"},
                  "--pattern 'plaid': expected one of bars, gradient"},
        UsageCase{"OneOperand", {"-s", "16x16", "frame.yuv"}, "expected INPUT and OUTPUT"},
        UsageCase{"ShortStdin",
                  {"-s", "16x16", "-", "o.jpg"},
                  "standard input: shorter than one 16x16 i420 frame"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AFailedWriteLeavesNoFileBehind) {
  writeFile(path("frame.yuv"), makeFileFrame(16, 16, 1).i420);
  const ToolRun result = run({"-s", "16x16", "frame.yuv", "missing/dir/o.jpg"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tamsel-encode: missing/dir/o.jpg: No such file or directory\n");
  EXPECT_EQ(filesIn(dir_), std::vector<std::string>{"frame.yuv"});

  ASSERT_EQ(mkdir(path("locked").c_str(), 0500), 0);
  if (geteuid() != 0) {  // root writes anywhere
    const ToolRun locked = run({"-s", "16x16", "frame.yuv", "locked/o.jpg"});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_TRUE(filesIn(path("locked")).empty());
  }
}

TEST_F(Cli, PatternsDecodeToTheRequestedSize) {
  for (const char* pattern : {"bars", "gradient"}) {
    for (const char* format : {"i420", "nv12", "nv21", "gray"}) {
      for (const Size size : {Size{1, 1}, Size{33, 17}, Size{640, 480}}) {
        const ToolRun result =
            run({"-s", sizeArg(size.width, size.height), "-f", format, "--pattern", pattern, "-"});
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

double jsonField(const std::string& json, const std::string& field) {
  const size_t at = json.find("\"" + field + "\": ");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + field.size() + 4);
}

TEST_F(Cli, StatsMeasureWhatWasWritten) {
  // The same luma twice; the second frame's Cb plane is noise, hard to keep.
  FileFrame smooth = makeFileFrame(128, 96, 7);
  std::string noisy = smooth.i420;
  const std::vector<uint8_t> noise = noiseFrame(64 * 48, 9);
  std::copy(noise.begin(), noise.end(), noisy.begin() + 128 * 96);
  writeFile(path("smooth.yuv"), smooth.i420);
  writeFile(path("noisy.yuv"), noisy);

  const ToolRun best = run({"-s", "128x96", "-q", "100", "--stats=json", "smooth.yuv", "a.jpg"});
  const ToolRun worse = run({"-s", "128x96", "-q", "100", "--stats=json", "noisy.yuv", "b.jpg"});
  ASSERT_EQ(best.exitCode, 0);
  ASSERT_EQ(worse.exitCode, 0);
  EXPECT_EQ(jsonField(best.out, "bytes"), static_cast<double>(readFile(path("a.jpg")).size()));
  EXPECT_NEAR(jsonField(best.out, "bits_per_pixel"),
              8.0 * readFile(path("a.jpg")).size() / (128 * 96), 0.001);
  EXPECT_GT(jsonField(best.out, "psnr_y"), 45);
  EXPECT_GT(jsonField(best.out, "psnr_cb"), 45);
  EXPECT_LT(jsonField(worse.out, "psnr_cb"), jsonField(best.out, "psnr_cb") - 3);
  EXPECT_NEAR(jsonField(worse.out, "psnr_y"), jsonField(best.out, "psnr_y"), 0.5);
  EXPECT_GE(jsonField(best.out, "encode_ms"), 0);

  const ToolRun text = run({"-s", "128x96", "--stats", "smooth.yuv", "-"});
  EXPECT_TRUE(std::regex_search(text.err, std::regex("^frame 0: [0-9]+ bytes, [0-9.]+ bits/pixel, "
                                                     "PSNR Y [0-9.]+ dB, Cb [0-9.]+ dB, Cr "
                                                     "[0-9.]+ dB, encode [0-9.]+ ms\n$")))
      << text.err;
}

TEST_F(Cli, ShowsTheLibrarysInfoLinesOnlyWhenVerbose) {
  writeFile(path("frame.yuv"), makeFileFrame(16, 16, 1).i420);
  EXPECT_EQ(run({"-s", "16x16", "frame.yuv", "o.jpg"}).err, "");
  const ToolRun verbose = run({"-s", "16x16", "-v", "frame.yuv", "o.jpg"});
  EXPECT_EQ(verbose.err, "tamsel-encode: frame 0: Compressed JPEG: 384[16x16] -> " +
                             std::to_string(readFile(path("o.jpg")).size()) + " bytes\n");
}

TEST_F(Cli, HelpExamplesWork) {
  const ToolRun help = run({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  writeFile(path("frame.yuv"), makeFileFrame(1920, 1080, 1).i420);
  writeFile(path("depth.raw"), makeFileFrame(640, 480, 2).gray);
  std::string nv12, yuv;
  for (unsigned k = 0; k < 3; ++k) {
    const FileFrame frame = makeFileFrame(1920, 1080, 3 + k);
    nv12 += frame.nv12;
    yuv += frame.i420;
  }
  writeFile(path("video.nv12"), nv12);
  writeFile(path("video.yuv"), yuv);

  std::istringstream lines(help.out.substr(help.out.find("Examples:")));
  std::string line;
  int tried = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("  tamsel-encode ", 0) != 0) continue;  // the ffmpeg pipe needs ffmpeg
    const ToolRun example = runToolLine(line.substr(2), dir_);
    EXPECT_EQ(example.exitCode, 0) << line << "\n" << example.err;
    ++tried;
  }
  EXPECT_EQ(tried, 6);
  for (const char* made :
       {"frame.jpg", "depth.jpg", "out-0000.jpg", "out-0002.jpg", "third.jpg", "bars.jpg"}) {
    EXPECT_TRUE(fileExists(path(made))) << made;
  }
  EXPECT_FALSE(fileExists(path("out-0003.jpg")));
}

TEST_F(Cli, VersionNamesTheRelease) {
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "tamsel-encode 0.1.0\n");
}

}  // namespace
}  // namespace tamsel_test
