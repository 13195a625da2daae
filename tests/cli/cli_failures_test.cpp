// tamsel-encode's answer to bad input, bad outputs and faults, run as a
// process: one line, the documented exit status, no temporary file left and
// no existing file touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "allocation_faults.h"
#include "cli_support.h"
#include "frames.h"
#include "test_cases.h"
#include "tool_runner.h"

namespace tamsel_test {
namespace {

// Runs the encoder as a separate process in a directory made for each test, then judges it by exit
// status, standard streams and the files left behind. Two tables drive parameterized tests: one of
// runs that must fail, one of stops that arrive while standard error is blocked. The other tests
// build by hand what a table cannot hold, such as fifos, device nodes, very long paths and
// signals. Callbacks given to runTool and startTool change descriptors, limits or environment for
// the tool alone. Leftover temporaries are recognised by ".tmp-" in their names, so the checks
// depend on the tool keeping that marker.
bool anyTemporaryIn(const std::string& directory) {
  for (const std::string& name : filesIn(directory)) {
    if (name.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// Counts newline characters rather than pieces of text, so an unterminated message gives 0.
// Expecting 1 therefore also demands the final newline: "a\n" gives 1, "a" gives 0.
size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Holds the directory that a test and the tool share. GoogleTest calls TearDown even after a
// failed ASSERT, so an aborted test still has its files removed.
class CliFaults : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = freshDirectory("cli-faults"); }
  void TearDown() override { removeTree(dir_); }
  // For the test's own file access. The tool is given bare names together with dir_, which is why
  // the expected messages say "frame.yuv" and not a full path.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Where the tool's standard output goes in a case.
enum class Stdout { kPipe, kFull, kClosed, kBrokenPipe, kIsTheFrameFile };

// An aggregate filled by position, so the order of the members matters to each entry of the table.
// The last three have defaults and may be left out, but a case that sets limitMemory has to spell
// out stdout_ and input before it.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  // Matched as a prefix after "tamsel-encode: ". An entry that ends in "\n" pins the message to
  // its end, while one without it leaves the tail free, for example a list of accepted values.
  const char* message;  // the start of the one line on standard error
  // kPipe leaves descriptor 1 as runTool set it up.
  Stdout stdout_ = Stdout::kPipe;
  std::string input = "";    // on standard input
  bool limitMemory = false;  // run under a 1 GiB address-space limit
};

// GoogleTest prints a parameter through this operator when a case fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from CliFaults.
class Failures : public CliFaults, public ::testing::WithParamInterface<FailureCase> {};

// Meant for the callback of runTool, where changing descriptors 0 and 1 affects the tool and not
// the test program.
void redirectStdout(Stdout where, const std::string& frameFile) {
  switch (where) {
    case Stdout::kPipe:
      return;
    case Stdout::kFull:
      // Every write to /dev/full fails with ENOSPC, the "No space left on device" that these cases
      // expect.
      dup2(open("/dev/full", O_WRONLY), 1);
      return;
    case Stdout::kClosed:
      // With no descriptor 1 at all, a write fails with EBADF, reported as "Bad file descriptor".
      close(1);
      return;
    case Stdout::kBrokenPipe: {
      int ends[2];
      // 127 matches no status in the table, so a failed setup shows up as a failed case.
      if (pipe(ends) != 0) _exit(127);
      // Closing the read end leaves the pipe without a reader, so the tool's write gets EPIPE. The
      // cases expect status 1 and a message, which also means the tool must survive SIGPIPE.
      close(ends[0]);
      dup2(ends[1], 1);
      return;
    }
    case Stdout::kIsTheFrameFile:
      // This case replaces standard input, not output. The tool reads frame.yuv through descriptor
      // 0 while its OUTPUT operand names the same file, so comparing the operands "-" and
      // "frame.yuv" cannot reveal the clash.
      dup2(open(frameFile.c_str(), O_RDONLY), 0);
      return;
  }
}

// Every case starts from the same set of files, whichever of them it uses. Comparing the directory
// listing before and after the run then catches any output or temporary file that a failing run
// leaves.
TEST_P(Failures, OneLineTheDocumentedStatusAndNothingTouched) {
  const FailureCase& c = GetParam();
  // 16x16 luma plus two 8x8 chroma planes make 256 + 64 + 64 = 384 bytes, the size quoted by the
  // ShortInput case.
  const std::string frame = i420File(16, 16, 1);
  writeFile(path("frame.yuv"), frame);
  // For NumberedOutputIsTheInput: "v%d.yuv" with the first number, 1, gives this very name.
  writeFile(path("v1.yuv"), frame);
  writeFile(path("short.yuv"), std::string(100, 'x'));
  writeFile(path("notprofile.icc"), std::string(3000, 'i'));
  writeFile(path("payload.bin"), std::string(3000, 'p'));
  // Above the 65533 bytes that the ExifTooBig message gives as the limit.
  writeFile(path("big.exif"), std::string(70000, 'e'));
  writeFile(path("clip.y4m"), y4mStream("W16 H16", {frame}));
  writeFile(path("c411.y4m"), "YUV4MPEG2 W16 H16 C411\nFRAME\n" + frame);
  // The raster is complete, 4 x 4 samples of two bytes or 32 bytes, so maxval is the only thing to
  // object to.
  writeFile(path("deep.pgm"), "P5 4 4 65535\n" + std::string(32, 'd'));
  writeFile(path("ascii.ppm"), "P3 1 1 255\n1 2 3\n");
  writeFile(path("nosize.pgm"), "P5 4 x 255\n" + std::string(16, 'd'));
  // One more than the accepted maximum width of 65500, to test the edge of the range.
  writeFile(path("huge.pgm"), "P5 65501 1 255\n" + std::string(16, 'd'));
  writeFile(path("cut.pgm"), "P5 4 4");
  // One byte short of the 16 that a 4x4 gray frame needs.
  writeFile(path("short.pgm"), "P5 4 4 255\n" + std::string(15, 'd'));
  // Ends in the middle of the header line, with no newline, so the tool must report the cut and
  // not a height of 1.
  writeFile(path("cut.y4m"), "YUV4MPEG2 W16 H1");
  writeFile(path("badframe.y4m"), "YUV4MPEG2 W16 H16\nFRAMX\n" + frame);
  writeFile(path("existing.jpg"), "keep me");
  chmod(path("existing.jpg").c_str(), 0600);
  // The link's target is relative and resolves inside dir_. OutputLinksToTheInput relies on it:
  // the tool has to follow link.jpg to find out that it would overwrite its own input.
  ASSERT_EQ(symlink("frame.yuv", path("link.jpg").c_str()), 0);
  // Taken after the last input file is made, since anything created later would count as left by
  // the tool. It holds names only, so contents are compared separately after the run.
  const std::vector<std::string> before = filesIn(dir_);

  const std::string frameFile = path("frame.yuv");
  const ToolRun result = runTool(c.args, dir_, c.input, [&c, frameFile] {
    redirectStdout(c.stdout_, frameFile);
    // A sanitizer's shadow memory needs terabytes of address space.
    if (c.limitMemory && !builtWithSanitizer()) {
      // A 65500x65500 i420 frame takes about 6.4 GB, which cannot be allocated under 1 GiB. The
      // huge-frame cases thus pass only if the tool finds the input too short without first
      // reserving room for a whole frame.
      const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
      setrlimit(RLIMIT_AS, &limit);
    }
  });
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the text.
  EXPECT_EQ(result.err.rfind(std::string("tamsel-encode: ") + c.message, 0), 0u) << result.err;
  EXPECT_EQ(lineCount(result.err), 1u) << result.err;
  EXPECT_EQ(filesIn(dir_), before);
  EXPECT_EQ(readFile(path("existing.jpg")), "keep me");
  // Covers the cases whose output is the input itself, by name, through a link or through standard
  // input: the refusal must come before the file is truncated or replaced.
  EXPECT_EQ(readFile(path("frame.yuv")), frame);
}

// Status 2 stands for refused options and unusable input, status 1 for output that cannot be
// written. Sizes and counts are tried just past their limits, such as 65501 for a width and 65536
// for a restart interval. When adding a case that needs a new input file, create it in the test
// body before the listing is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        FailureCase{
            "UnknownOption", {"--bogus", "frame.yuv", "o.jpg"}, 2, "unknown option '--bogus'"},
        FailureCase{"MissingValue", {"frame.yuv", "o.jpg", "-s"}, 2, "option '-s' needs a value"},
        FailureCase{
            "RawWithoutSize", {"frame.yuv", "o.jpg"}, 2, "frame.yuv: raw frames need --size"},
        FailureCase{
            "PatternWithoutSize", {"--pattern", "bars", "o.jpg"}, 2, "--pattern needs --size"},
        FailureCase{"SizeWithoutHeight", {"-s", "16x", "frame.yuv", "o.jpg"}, 2, "--size '16x'"},
        FailureCase{"SizeZero", {"-s", "0x16", "frame.yuv", "o.jpg"}, 2, "--size '0x16'"},
        FailureCase{"SizeTooBig", {"-s", "65501x16", "frame.yuv", "o.jpg"}, 2, "--size '65501x16'"},
        FailureCase{"SizeNegative", {"-s", "-16x16", "frame.yuv", "o.jpg"}, 2, "--size '-16x16'"},
        FailureCase{
            "QualityZero", {"-s", "16x16", "-q", "0", "frame.yuv", "o.jpg"}, 2, "--quality '0'"},
        FailureCase{
            "QualityText", {"-s", "16x16", "-q", "9x", "frame.yuv", "o.jpg"}, 2, "--quality '9x'"},
        FailureCase{"UnknownFormat",
                    {"-s", "16x16", "-f", "yuv420p10le", "frame.yuv", "o.jpg"},
                    2,
                    "--format 'yuv420p10le': expected i420, nv12, nv21, gray, yuv422p, yuv440p, "
                    "yuv444p, nv16, nv24, yuyv, uyvy, yvyu, rgb, bgr, rgba, bgra, argb, abgr, "
                    "rgb0, bgr0, 0rgb or 0bgr; for this layout ask ffmpeg -pix_fmt yuv420p\n"},
        FailureCase{"UnknownFormatNearestRgb",
                    {"-s", "16x16", "-f", "bgr565le", "frame.yuv", "o.jpg"},
                    2,
                    "--format 'bgr565le': expected i420, nv12"},
        FailureCase{"UnknownSubsampling",
                    {"-s", "16x16", "--subsampling", "411", "frame.yuv", "o.jpg"},
                    2,
                    "--subsampling '411': expected 444, 422, 440, 420 or gray\n"},
        FailureCase{"UnknownSampleFactors",
                    {"-s", "16x16", "-sample", "2x2,2x1", "frame.yuv", "o.jpg"},
                    2,
                    "-sample '2x2,2x1': expected 1x1, 2x1, 1x2 or 2x2\n"},
        FailureCase{"SubsamplingFinerThanTheFrame",
                    {"-s", "16x16", "--subsampling", "422", "frame.yuv", "o.jpg"},
                    2,
                    "--subsampling: a 4:2:2 JPEG needs chroma that i420 frames (4:2:0) do not "
                    "have; give 4:2:0 or coarser\n"},
        FailureCase{"ColourFromGrey",
                    {"-s", "16x16", "--gray", "-sample", "1x1", "frame.yuv", "o.jpg"},
                    2,
                    "--subsampling: a 4:4:4 JPEG needs chroma that gray frames (grey) do not "
                    "have; give grey or coarser\n"},
        FailureCase{"LimitedRangeRgb",
                    {"-s", "8x8", "-f", "bgra", "--range", "limited", "frame.yuv", "o.jpg"},
                    2,
                    "--range limited: bgra frames are always full range\n"},
        FailureCase{"PgmOfSixteenBits",
                    {"deep.pgm", "o.jpg"},
                    2,
                    "deep.pgm: PGM/PPM header: maxval 65535 is not 255 (8-bit samples); ask "
                    "ffmpeg -pix_fmt gray -c:v pgm or -pix_fmt rgb24 -c:v ppm\n"},
        FailureCase{"PpmInAscii",
                    {"ascii.ppm", "o.jpg"},
                    2,
                    "ascii.ppm: PGM/PPM header: P3 images are not read, only binary 8-bit P5 and "
                    "P6; ask ffmpeg"},
        FailureCase{"PgmWithoutHeight",
                    {"nosize.pgm", "o.jpg"},
                    2,
                    "nosize.pgm: PGM/PPM header: no number where the height should be\n"},
        FailureCase{"PgmTooWide",
                    {"huge.pgm", "o.jpg"},
                    2,
                    "huge.pgm: PGM/PPM header: width 65501 is not 1 to 65500\n"},
        FailureCase{"PgmHeaderCutShort",
                    {"cut.pgm", "o.jpg"},
                    2,
                    "cut.pgm: PGM/PPM header: the input ends inside it\n"},
        FailureCase{"PgmRasterCutShort",
                    {"short.pgm", "o.jpg"},
                    2,
                    "short.pgm: shorter than one 4x4 gray frame (16 bytes)\n"},
        FailureCase{"PgmOfAnotherFormat",
                    {"-f", "rgb", "-", "o.jpg"},
                    2,
                    "--format rgb: standard input holds gray PGM/PPM frames\n",
                    Stdout::kPipe,
                    "P5 1 1 255\n\x80"},
        FailureCase{"UnknownDct",
                    {"-s", "16x16", "--dct", "float", "frame.yuv", "o.jpg"},
                    2,
                    "--dct 'float': expected int (accurate) or fast\n"},
        FailureCase{"StartNumberWithoutAll",
                    {"-s", "16x16", "--start-number", "3", "frame.yuv", "o.jpg"},
                    2,
                    "--start-number numbers the files of --all"},
        FailureCase{"StartNumberNegative",
                    {"-s", "16x16", "--all", "--start-number", "-1", "frame.yuv", "o%d.jpg"},
                    2,
                    "--start-number '-1': expected a whole number from 0 to 2147483647\n"},
        FailureCase{"UnknownRange",
                    {"-s", "16x16", "--range", "tv", "frame.yuv", "o.jpg"},
                    2,
                    "--range 'tv'"},
        FailureCase{"RestartTooMany",
                    {"-s", "16x16", "--restart", "65536", "frame.yuv", "o.jpg"},
                    2,
                    "--restart '65536'"},
        FailureCase{"ThreadsText",
                    {"-s", "16x16", "-t", "all", "frame.yuv", "o.jpg"},
                    2,
                    "--threads 'all'"},
        FailureCase{"ThreadsWithAll",
                    {"-s", "16x16", "-t", "2", "--all", "frame.yuv", "o%d.jpg"},
                    2,
                    "--threads is for one frame"},
        FailureCase{"MissingInput",
                    {"-s", "16x16", "absent.yuv", "o.jpg"},
                    2,
                    "absent.yuv: No such file or directory"},
        FailureCase{"InputIsADirectory", {"-s", "16x16", ".", "o.jpg"}, 2, ".: is a directory"},
        FailureCase{"ShortInput",
                    {"-s", "16x16", "short.yuv", "o.jpg"},
                    2,
                    "short.yuv: shorter than one 16x16 i420 frame (384 bytes)"},
        FailureCase{"HugeFrameShortFile",
                    {"-s", "65500x65500", "short.yuv", "o.jpg"},
                    2,
                    "short.yuv: shorter than one 65500x65500",
                    Stdout::kPipe,
                    "",
                    true},
        FailureCase{"HugeFrameEmptyStream",
                    {"-s", "65500x65500", "-", "o.jpg"},
                    2,
                    "standard input: shorter than one 65500x65500",
                    Stdout::kPipe,
                    "",
                    true},
        FailureCase{"FrameOutOfRange",
                    {"-s", "16x16", "--frame", "1", "frame.yuv", "o.jpg"},
                    2,
                    "--frame 1: frame.yuv holds 1 frame"},
        FailureCase{"FrameOutOfRangeOfAStream",
                    {"-s", "16x16", "--frame", "2", "-", "o.jpg"},
                    2,
                    "--frame 2: standard input holds 1 frame",
                    Stdout::kPipe,
                    i420File(16, 16, 1)},
        FailureCase{"IccNotAProfile",
                    {"-s", "16x16", "--icc", "notprofile.icc", "frame.yuv", "o.jpg"},
                    2,
                    "--icc notprofile.icc: not an ICC profile"},
        FailureCase{"IccMissing",
                    {"-s", "16x16", "--icc", "none.icc", "frame.yuv", "o.jpg"},
                    2,
                    "--icc none.icc: cannot be read"},
        FailureCase{"ExifTooBig",
                    {"-s", "16x16", "--exif", "big.exif", "frame.yuv", "o.jpg"},
                    2,
                    "--exif big.exif: larger than 65533 bytes"},
        FailureCase{"App2AndIcc",
                    {"-s", "16x16", "--app2", "payload.bin", "--icc", "notprofile.icc", "frame.yuv",
                     "o.jpg"},
                    2,
                    "--app2 and --icc both write APP2"},
        FailureCase{"Y4mChroma411",
                    {"c411.y4m", "o.jpg"},
                    2,
                    "c411.y4m: YUV4MPEG2 header: chroma 'C411' is not supported (420jpeg, "
                    "420mpeg2, 420paldv, 420, 422, 440, 444 or mono; ask ffmpeg -pix_fmt "
                    "yuv420p, gray, yuv422p, yuv440p or yuv444p)\n"},
        FailureCase{"Y4mOtherSize",
                    {"-s", "16x8", "clip.y4m", "o.jpg"},
                    2,
                    "--size 16x8: clip.y4m holds 16x16 YUV4MPEG2 frames"},
        FailureCase{"Y4mOtherFormat",
                    {"--gray", "clip.y4m", "o.jpg"},
                    2,
                    "--format gray: clip.y4m holds i420"},
        FailureCase{"Y4mHeaderCutShort",
                    {"cut.y4m", "o.jpg"},
                    2,
                    "cut.y4m: YUV4MPEG2 header: the input ends inside it"},
        FailureCase{"Y4mHeaderCutShortOnAStream",
                    {"-", "o.jpg"},
                    2,
                    "standard input: YUV4MPEG2 header: the input ends inside it",
                    Stdout::kPipe,
                    "YUV4MPEG2 W16"},
        FailureCase{"Y4mBadFrameHeader",
                    {"badframe.y4m", "o.jpg"},
                    2,
                    "badframe.y4m: frame 0: no YUV4MPEG2 FRAME header"},
        FailureCase{"OutputIsTheInput",
                    {"-s", "16x16", "frame.yuv", "frame.yuv"},
                    2,
                    "frame.yuv: is the input file"},
        FailureCase{"OutputLinksToTheInput",
                    {"-s", "16x16", "frame.yuv", "link.jpg"},
                    2,
                    "link.jpg: is the input file"},
        FailureCase{"StandardInputIsTheOutput",
                    {"-s", "16x16", "-", "frame.yuv"},
                    2,
                    "frame.yuv: is the input file",
                    Stdout::kIsTheFrameFile},
        FailureCase{"NumberedOutputIsTheInput",
                    {"-s", "16x16", "--all", "v1.yuv", "v%d.yuv"},
                    2,
                    "v1.yuv: is the input file"},
        FailureCase{"AllWithoutNumber",
                    {"-s", "16x16", "--all", "frame.yuv", "o.jpg"},
                    2,
                    "--all: OUTPUT 'o.jpg' needs one number"},
        FailureCase{"AllToStdout", {"-s", "16x16", "--all", "frame.yuv", "-"}, 2, "--all writes"},
        FailureCase{"AllAndFrame",
                    {"-s", "16x16", "--all", "--frame", "0", "frame.yuv", "o%d.jpg"},
                    2,
                    "--all and --frame exclude each other"},
        FailureCase{"JobsZero",
                    {"-s", "16x16", "--all", "-j", "0", "frame.yuv", "o%d.jpg"},
                    2,
                    "--jobs '0'"},
        FailureCase{"UnknownPattern",
                    {"-s", "16x16", "--pattern", "plaid", "o.jpg"},
                    2,
                    "--pattern 'plaid': expected one of bars, gradient"},
        FailureCase{"OneOperand", {"-s", "16x16", "frame.yuv"}, 2, "expected INPUT and OUTPUT"},
        FailureCase{"MissingDirectory",
                    {"-s", "16x16", "frame.yuv", "missing/dir/o.jpg"},
                    1,
                    "missing/dir/o.jpg: No such file or directory"},
        FailureCase{
            "OutputIsADirectory", {"-s", "16x16", "frame.yuv", "."}, 1, ".: is a directory"},
        FailureCase{"DeviceFull",
                    {"-s", "16x16", "frame.yuv", "/dev/full"},
                    1,
                    "/dev/full: No space left on device"},
        FailureCase{"StdoutFull",
                    {"-s", "16x16", "frame.yuv", "-"},
                    1,
                    "writing standard output: No space left on device",
                    Stdout::kFull},
        FailureCase{"StdoutClosed",
                    {"-s", "16x16", "frame.yuv", "-"},
                    1,
                    "writing standard output: Bad file descriptor",
                    Stdout::kClosed},
        FailureCase{"StdoutBrokenPipe",
                    {"-s", "16x16", "frame.yuv", "-"},
                    1,
                    "writing standard output: Broken pipe",
                    Stdout::kBrokenPipe},
        FailureCase{"StatsToAFullStdout",
                    {"-s", "16x16", "--stats", "frame.yuv", "/dev/null"},
                    1,
                    "writing standard output: No space left on device",
                    Stdout::kFull},
        FailureCase{"HelpToAFullStdout",
                    {"--help"},
                    1,
                    "writing standard output: No space left on device",
                    Stdout::kFull},
        FailureCase{"VersionToABrokenPipe",
                    {"--version"},
                    1,
                    "writing standard output: Broken pipe",
                    Stdout::kBrokenPipe}),
    caseName<FailureCase>);

TEST_F(CliFaults, ReplacedFilesKeepTheirModeAndLinksTheirTarget) {
  writeFile(path("frame.yuv"), i420File(16, 16, 1));
  writeFile(path("private.jpg"), "old");
  // Differs from the mode a newly created file would get under a common umask (0644 with 022), so
  // a replacement that did not copy the old mode would be noticed.
  chmod(path("private.jpg").c_str(), 0600);
  writeFile(path("target.jpg"), "old");
  ASSERT_EQ(symlink("target.jpg", path("link.jpg").c_str()), 0);
  // 251 letters and ".jpg" make 255 bytes. The other long name below has 245 + 4 = 249, which is
  // legal itself but leaves little room: ".tmp-" alone brings it to 254. A temporary name made by
  // simply appending to the target's would be too long.
  const std::string longest(255 - 4, 'n');  // a whole NAME_MAX with ".jpg"
  for (const std::string& output : {std::string("private.jpg"), std::string("link.jpg"),
                                    longest + ".jpg", std::string(245, 'm') + ".jpg"}) {
    const ToolRun result = runTool({"-s", "16x16", "frame.yuv", output}, dir_);
    // Prints the length, which tells the cases apart better than 255 equal letters.
    EXPECT_EQ(result.exitCode, 0) << output.size() << ": " << result.err;
  }
  const std::string jpeg = readFile(path(longest + ".jpg"));
  // FF D8 is the start-of-image marker that opens every JPEG file.
  EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  struct stat info;
  ASSERT_EQ(stat(path("private.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // All four runs encode the same frame with the same options, so their outputs must be equal byte
  // for byte. This also proves that "old" was replaced.
  EXPECT_EQ(readFile(path("private.jpg")), jpeg);
  // lstat looks at the link itself, where stat would follow it and report the target. The link
  // must survive and the new bytes must arrive in target.jpg.
  ASSERT_EQ(lstat(path("link.jpg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(readFile(path("target.jpg")), jpeg);
  EXPECT_FALSE(anyTemporaryIn(dir_));
}

// The temporary file's name is longer than its target's; the longest
// paths the system takes still work.
TEST_F(CliFaults, WritesOutputsWhosePathsAreAsLongAsAPathMayBe) {
  writeFile(path("frame.yuv"), i420File(16, 16, 1));
  std::string deep;
  // Sixteen levels of 240 letters and a slash come to 3856 characters. The mkdir path also carries
  // dir_ and a slash, so dir_ may have at most 238 characters before PATH_MAX stops the setup.
  for (int level = 0; level < 16; ++level) {
    deep += std::string(240, 'd') + "/";
    ASSERT_EQ(mkdir(path(deep).c_str(), 0755), 0);
  }
  // Relative to the test's directory, as the tool was given them.
  const int directory = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  // Gives the first two bytes, or an empty string if the file cannot be opened or is shorter. A
  // missing output thus fails the comparison below like a wrong one.
  const auto startOf = [directory](const std::string& relative) {
    char start[2] = {};
    const int fd = openat(directory, relative.c_str(), O_RDONLY);
    const bool read2 = fd >= 0 && read(fd, start, 2) == 2;
    if (fd >= 0) close(fd);
    return read2 ? std::string(start, 2) : std::string();
  };
  // PATH_MAX is 4096 with the terminating null, so 4095 is the longest usable path. The last
  // component stays between 229 and 239 bytes, below NAME_MAX, so it is the length of the path
  // that is put to the test.
  for (const size_t length : {4085, 4090, 4095}) {
    const std::string output = deep + std::string(length - deep.size() - 4, 'n') + ".jpg";
    ASSERT_EQ(output.size(), length);
    const ToolRun result = runTool({"-s", "16x16", "frame.yuv", output}, dir_);
    EXPECT_EQ(result.exitCode, 0) << length << ": " << result.err;
    EXPECT_EQ(startOf(output), "\xff\xd8") << length;
    // Replaced as well.
    EXPECT_EQ(runTool({"-s", "16x16", "frame.yuv", output}, dir_).exitCode, 0) << length;
  }
  close(directory);
  EXPECT_FALSE(anyTemporaryIn(path(deep)));
  // One file for each length: the second run of each must have replaced its file and added none.
  EXPECT_EQ(filesIn(path(deep)).size(), 3u);
}

TEST_F(CliFaults, WritesFifosAndStandardOutputNamesDirectly) {
  writeFile(path("frame.yuv"), i420File(16, 16, 1));
  // The bytes written to "-" serve as the reference for the other two ways of writing.
  const ToolRun plain = runTool({"-s", "16x16", "frame.yuv", "-"}, dir_);
  ASSERT_EQ(plain.exitCode, 0);
  // /dev/stdout leads to the pipe behind descriptor 1. The tool must write through the name,
  // because putting a finished file in its place would leave the pipe empty.
  const ToolRun named = runTool({"-s", "16x16", "frame.yuv", "/dev/stdout"}, dir_);
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, plain.out);

  ASSERT_EQ(mkfifo(path("fifo.jpg").c_str(), 0644), 0);
  std::string fromFifo;
  // Opening a fifo blocks until the other end is opened too, so the reader needs its own thread,
  // started before the tool runs. fromFifo may be read only after join.
  std::thread reader([&] { fromFifo = readFile(path("fifo.jpg")); });
  const ToolRun fifo = runTool({"-s", "16x16", "frame.yuv", "fifo.jpg"}, dir_);
  reader.join();
  EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
  EXPECT_EQ(fromFifo, plain.out);
  struct stat info;
  ASSERT_EQ(lstat(path("fifo.jpg").c_str(), &info), 0);
  // Still a fifo: the tool wrote into it and did not rename a regular file over it.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(anyTemporaryIn(dir_));
}

// A device node of our own, in a mount namespace of our own so that nothing
// outside sees it: the tool writes into it and leaves it a device.
TEST_F(CliFaults, WritesADeviceNodeWithoutReplacingIt) {
  writeFile(path("frame.yuv"), i420File(16, 16, 1));
  ASSERT_EQ(mkdir(path("mnt").c_str(), 0755), 0);
  const std::string mountPoint = path("mnt");
  // unshare changes the process that calls it, so a child does it and the test program keeps its
  // own view of the mounts. Making the mounts private first keeps the tmpfs from spreading back.
  // It disappears with the last process of the namespace, before the directory is removed.
  const pid_t child = fork();
  if (child == 0) {
    // 77: this machine cannot make one; anything else but 0: a failure.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "mode=755") != 0 ||
        mknod((mountPoint + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      // _exit ends the child at once. Returning would run the rest of the test program a second
      // time.
      _exit(77);
    }
    // Started from inside the new namespace, so the tool inherits it and sees the device.
    const ToolRun run = runTool({"-s", "16x16", "frame.yuv", "mnt/null"}, dir_);
    struct stat info;
    const bool stillDevice =
        stat((mountPoint + "/null").c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    // A failed EXPECT in the child would not reach the parent's results, so all checks are folded
    // into the exit status. A size of 1 means that only the node is there and no temporary was
    // left beside it.
    _exit(run.exitCode == 0 && run.err.empty() && stillDevice && filesIn(mountPoint).size() == 1
              ? 0
              : 1);
  }
  const int status = waitForExit(child);
  // GTEST_SKIP returns from the test, so status 77 never reaches the comparison with 0.
  if (status == 77) GTEST_SKIP() << "no private mount namespace with device nodes here";
  EXPECT_EQ(status, 0);
}

// /dev/zero never reports an end, so the tool must stop reading once it has the frame asked for.
// Frame 3 needs the first four frames, 4 x 384 = 1536 bytes. Waiting for the end of input to count
// frames would hang here.
TEST_F(CliFaults, OneFrameOfAnEndlessStreamEnds) {
  for (const char* frame : {"0", "3"}) {
    const ToolRun result = runTool({"-s", "16x16", "--frame", frame, "-", "o.jpg"}, dir_, "",
                                   [] { dup2(open("/dev/zero", O_RDONLY), 0); });
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(fileExists(path("o.jpg")));
  }
}

// open hands out the lowest free descriptor. With 2 closed, an output file could receive that
// number, and whatever -v prints would land inside the JPEG.
TEST_F(CliFaults, ClosedStandardErrorNeverEndsUpInOutputs) {
  std::string video;
  for (unsigned k = 0; k < 40; ++k) video += i420File(32, 32, k);
  writeFile(path("video.yuv"), video);
  // The reference run has standard error open and no -v, so nothing can have mixed into its files.
  ASSERT_EQ(runTool({"-s", "32x32", "--all", "video.yuv", "want-%d.jpg"}, dir_).exitCode, 0);
  const ToolRun result = runTool({"-s", "32x32", "-v", "--all", "video.yuv", "got-%d.jpg"}, dir_,
                                 "", [] { close(2); });
  EXPECT_EQ(result.exitCode, 0);
  // The frames above are counted from 0, but the files of --all are numbered from 1.
  for (unsigned k = 1; k <= 40; ++k) {
    const std::string name = std::to_string(k) + ".jpg";
    EXPECT_EQ(readFile(path("got-" + name)), readFile(path("want-" + name))) << k;
  }
}

TEST_F(CliFaults, AThreadThatCannotStartStopsTheRunWithOneLine) {
  if (builtWithSanitizer()) {
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's runtime";
  }
  std::string video;
  for (unsigned k = 0; k < 20; ++k) video += i420File(64, 64, k);
  writeFile(path("video.yuv"), video);
  // 2: the signal thread and the writer start, the first worker does not.
  const ToolRun result =
      runTool({"-s", "64x64", "--all", "-j", "4", "video.yuv", "o-%d.jpg"}, dir_, "", [] {
        // Set in the callback so that only the tool loads the library. The last argument, 1,
        // overrides any value inherited from the environment.
        setenv("LD_PRELOAD", TAMSEL_THREAD_LIMIT_PATH, 1);
        setenv("TAMSEL_TEST_THREAD_LIMIT", "2", 1);
      });
  EXPECT_EQ(result.exitCode, 1) << result.err;
  // The reason after the colon is left open, because it is not part of what the test fixes.
  EXPECT_EQ(result.err.rfind("tamsel-encode: stopped: cannot start a thread: ", 0), 0u)
      << result.err;
  EXPECT_EQ(lineCount(result.err), 1u) << result.err;
  EXPECT_FALSE(anyTemporaryIn(dir_));
}

TEST_F(CliFaults, SignalsRemoveEveryTemporaryFile) {
  std::string video;
  // Four frames are generated and then repeated 15 times. Sixty frames of 1,382,400 bytes are
  // about 83 MB, enough work for the signal to have a good chance of arriving during the run.
  for (unsigned k = 0; k < 4; ++k) video += i420File(1280, 720, k);
  std::string many;
  for (int repeat = 0; repeat < 15; ++repeat) many += video;
  writeFile(path("video.yuv"), many);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t child = startTool({"-s", "1280x720", "--all", "-j", "2", "video.yuv", "o-%04d.jpg"},
                                  dir_, path("err.txt"));
    // Stop it once it is writing.
    while (!fileExists(path("o-0001.jpg")) && waitpid(child, nullptr, WNOHANG) == 0) {
      // Polls every millisecond. The loop also ends if the child exits, so a tool that fails
      // before its first output cannot hang the test.
      usleep(1000);
    }
    kill(child, signal);
    const int status = waitForExit(child);
    const std::string err = readFile(path("err.txt"));
    if (status == 0) continue;  // it finished first: nothing to check
    // The shell's convention for a process ended by a signal: 130 for SIGINT, 143 for SIGTERM and
    // 129 for SIGHUP.
    EXPECT_EQ(status, 128 + signal) << err;
    EXPECT_EQ(err, std::string("tamsel-encode: stopped by ") +
                       (signal == SIGINT    ? "SIGINT"
                        : signal == SIGTERM ? "SIGTERM"
                                            : "SIGHUP") +
                       "; partial output files were removed\n");
    EXPECT_FALSE(anyTemporaryIn(dir_));
    // Outputs finished before the signal may stay, but each must begin as a JPEG does.
    for (const std::string& name : filesIn(dir_)) {
      if (name.rfind("o-", 0) != 0) continue;
      EXPECT_EQ(readFile(path(name)).substr(0, 2), "\xff\xd8") << name;
      // The next round waits for o-0001.jpg to appear. A file left from this round would end that
      // wait at once, and the signal would be sent before the tool had written anything.
      std::remove(path(name).c_str());
    }
  }
}

// A pipe of one page that nobody reads, filled to the brim: whoever writes
// to its write end blocks. Gives both ends, the write end blocking again.
std::pair<int, int> fullPipe() {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  // Shrinks the pipe, which by default holds 64 KiB on Linux with 4 KiB pages.
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // Makes the write that finds the pipe full fail with EAGAIN. A blocking one would hang the test,
  // since nobody reads.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string page(4096, 'f');
  // Linux writes up to PIPE_BUF, 4096 bytes, whole or not at all, so the loop leaves no partly
  // filled page behind.
  while (write(ends[1], page.data(), page.size()) > 0) {
  }
  // The flag belongs to the open pipe end and is shared by duplicated descriptors. Left set, the
  // tool's write would fail with EAGAIN where the test needs it to block.
  fcntl(ends[1], F_SETFL, 0);
  return {ends[0], ends[1]};
}

// Whether a thread of `child` sits in write() on its standard error.
bool blockedOnStandardError(pid_t child) {
  const std::string tasks = "/proc/" + std::to_string(child) + "/task";
  // /proc shows a blocked thread's system call number followed by its arguments in hexadecimal.
  // The space after 0x2 keeps descriptors such as 0x20 from matching.
  const std::string writing = std::to_string(SYS_write) + " 0x2 ";
  for (const std::string& task : filesIn(tasks)) {
    std::ifstream syscall(tasks + "/" + task + "/syscall");
    std::string line;
    // A running thread's file says "running", and a thread that has just ended cannot be read.
    // Neither counts as blocked, so callers have to poll.
    if (std::getline(syscall, line) && line.rfind(writing, 0) == 0) return true;
  }
  return false;
}

// Waits for `done`, giving up after twenty seconds or so so that a hang fails the test
// instead of stopping the suite.
template <typename Done>
bool waitUntil(Done done) {
  // Checks first and sleeps after, so a condition that already holds costs no delay. 20000 tries
  // of 1 ms give the twenty seconds, plus the time spent in the checks.
  for (int tries = 0; tries < 20000; ++tries) {
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

// One stop of a tool stuck in a write. The signal is also the source of the expected status, 128 +
// signal.
struct BlockedStopCase {
  const char* name;
  std::vector<std::string> args;
  int signal;
};

std::ostream& operator<<(std::ostream& out, const BlockedStopCase& c) { return out << c.name; }

class BlockedStandardError : public CliFaults,
                             public ::testing::WithParamInterface<BlockedStopCase> {};

// -v makes the library's first info line the tool's first write to
// standard error, made while encoding and before any file is written.
TEST_P(BlockedStandardError, AStopStillRemovesTheTemporariesAndExits) {
  const BlockedStopCase& c = GetParam();
  std::string video;
  for (unsigned k = 0; k < 6; ++k) video += i420File(64, 48, k);
  writeFile(path("video.yuv"), video);
  // Filled before the tool starts, so its very first write to standard error blocks.
  const auto [readEnd, writeEnd] = fullPipe();
  const pid_t child =
      startTool(c.args, dir_, "/dev/null", [writeEnd = writeEnd] { dup2(writeEnd, 2); });
  close(writeEnd);
  const bool blocked = waitUntil([&] { return blockedOnStandardError(child); });
  // EXPECT and not ASSERT: the child must still be signalled and reaped below, even if it never
  // blocked.
  EXPECT_TRUE(blocked);
  kill(child, c.signal);
  int status = -1;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has been reaped, which
  // also fills in status.
  if (!waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; })) {
    // Reached only if the tool ignored the stop for the whole wait. The plain waitpid then reaps
    // it, and WIFEXITED is false for a killed process, so the test fails without leaving a process
    // behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // Kept open until the child has ended. Closing it sooner would make the blocked write fail with
  // EPIPE and free the tool by a different route than the signal.
  close(readEnd);
  EXPECT_TRUE(WIFEXITED(status)) << "still running: killed";
  EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
  EXPECT_FALSE(anyTemporaryIn(dir_));
  for (const std::string& name : filesIn(dir_)) {
    // Whatever is left must be the input or start as a JPEG. A stop this early may well leave no
    // output at all, which is accepted.
    EXPECT_TRUE(name == "video.yuv" || readFile(path(name)).substr(0, 2) == "\xff\xd8") << name;
  }
}

// Covers writing a single file and the several threads of --all -j 2, since the stop must get
// through in both while a write to standard error is stuck.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedStandardError,
    ::testing::Values(
        BlockedStopCase{"OneFrameSigterm", {"-v", "-s", "64x48", "video.yuv", "o.jpg"}, SIGTERM},
        BlockedStopCase{"OneFrameSigint", {"-v", "-s", "64x48", "video.yuv", "o.jpg"}, SIGINT},
        BlockedStopCase{"AllFramesSigterm",
                        {"-v", "-s", "64x48", "--all", "-j", "2", "video.yuv", "o-%d.jpg"},
                        SIGTERM},
        BlockedStopCase{"AllFramesSighup",
                        {"-v", "-s", "64x48", "--all", "-j", "2", "video.yuv", "o-%d.jpg"},
                        SIGHUP}),
    caseName<BlockedStopCase>);

}  // namespace
}  // namespace tamsel_test
