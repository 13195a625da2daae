// Frames encoded on several threads: whatever the thread count, the stream is
// byte for byte libjpeg's own with a restart marker every restartRows MCU rows
// (every row when restartRows is 0); a failure in any strip fails the whole
// call cleanly; and objects encoding at once on many threads share nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <tamsel/jpeg_encoder_helper.h>
#include <unistd.h>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
#include <jerror.h>  // after jpeglib.h: the message codes
// clang-format on

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "allocation_faults.h"
#include "encoding.h"
#include "frames.h"
#include "jpeg_tools.h"
#include "log_capture.h"
#include "raw_data_probe.h"
#include "test_cases.h"

// A child forked from a process with threads starts threads of its own in
// the fork tests below, which ThreadSanitizer refuses unless told otherwise.
#if defined(__SANITIZE_THREAD__)
#define TAMSEL_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMSEL_TEST_THREAD_SANITIZER 1
#endif
#endif
#ifdef TAMSEL_TEST_THREAD_SANITIZER
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif
// AddressSanitizer's allocator takes no locks around fork(): a child forked
// while another thread is inside malloc may wait forever on its lock, which
// the C library's own allocator prevents. The fork tests need the latter.
#if defined(__SANITIZE_ADDRESS__)
#define TAMSEL_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMSEL_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace tamsel_test {
namespace {

using brennic::tamsel::EncodeOptions;
using brennic::tamsel::Frame;
using brennic::tamsel::FrameFormat;
using brennic::tamsel::JpegEncoderHelper;

constexpr int kThreadCounts[] = {2, 3, 8, 0};

enum class Layout { kGrey, kI420, kNv12Padded };
std::ostream& operator<<(std::ostream& out, Layout layout) {
  return out << (layout == Layout::kGrey ? "Grey" : layout == Layout::kI420 ? "I420" : "Nv12");
}
constexpr Layout kLayouts[] = {Layout::kGrey, Layout::kI420, Layout::kNv12Padded};
enum class Content { kSmooth, kNoise };

// The processors this test may run on, as the library counts them.
size_t cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<size_t>(CPU_COUNT(&set));
}

std::vector<uint8_t> planeSamples(int width, int height, Content content, unsigned seed) {
  return content == Content::kNoise ? noiseFrame(static_cast<size_t>(width) * height, seed)
                                    : greyFrame(width, height, seed);
}

// A frame in one of the caller's layouts, with the planes it covers for the reference.
struct TestFrame {
  ReferenceImage image;
  std::vector<uint8_t> luma, chroma;  // the caller's buffers where they differ from the planes
  Frame frame;
};

TestFrame makeFrame(int width, int height, Layout layout, Content content) {
  TestFrame made{{width, height, {}}, {}, {}, {}};
  made.image.planes.push_back({width, height, planeSamples(width, height, content, 1)});
  const uint8_t* y = made.image.planes[0].samples.data();
  if (layout == Layout::kGrey) {
    made.frame = Frame::grey(y, width, height);
    return made;
  }
  const brennic::tamsel::PlaneSize chroma =
      brennic::tamsel::planeSize(brennic::tamsel::k420Sampling, 1, width, height);
  const int chromaWidth = static_cast<int>(chroma.width);
  const int chromaHeight = static_cast<int>(chroma.height);
  for (unsigned seed : {2u, 3u}) {
    made.image.planes.push_back(
        {chromaWidth, chromaHeight, planeSamples(chromaWidth, chromaHeight, content, seed)});
  }
  const ReferencePlane& cb = made.image.planes[1];
  const ReferencePlane& cr = made.image.planes[2];
  if (layout == Layout::kI420) {
    made.frame.format = FrameFormat::kYuv420;
    made.frame.width = width;
    made.frame.height = height;
    made.frame.y = {y, width, 1};
    made.frame.cb = {cb.samples.data(), chromaWidth, 1};
    made.frame.cr = {cr.samples.data(), chromaWidth, 1};
    return made;
  }
  // Rows padded beyond the samples, chroma interleaved.
  const ptrdiff_t yStride = width + 13, uvStride = 2 * chromaWidth + 7;
  made.luma.assign(static_cast<size_t>(yStride) * height, 0);
  for (int row = 0; row < height; ++row) {
    std::copy_n(y + static_cast<size_t>(row) * width, width, made.luma.data() + row * yStride);
  }
  made.chroma.assign(static_cast<size_t>(uvStride) * chromaHeight, 0);
  for (int row = 0; row < chromaHeight; ++row) {
    for (int x = 0; x < chromaWidth; ++x) {
      const size_t at = static_cast<size_t>(row) * chromaWidth + x;
      made.chroma[row * uvStride + 2 * x] = cb.samples[at];
      made.chroma[row * uvStride + 2 * x + 1] = cr.samples[at];
    }
  }
  made.frame = Frame::nv12(made.luma.data(), yStride, made.chroma.data(), uvStride, width, height);
  return made;
}

// Metadata as EncodeOptions and as libjpeg's reference writes it.
struct Metadata {
  std::vector<uint8_t> exif, icc, app2;
};

Metadata someMetadata() {
  Metadata metadata;
  const std::string identifier("Exif\0\0", 6);
  metadata.exif.assign(identifier.begin(), identifier.end());
  const std::vector<uint8_t> tags = noiseFrame(300, 7);
  metadata.exif.insert(metadata.exif.end(), tags.begin(), tags.end());
  metadata.icc = noiseFrame(70000, 9);  // two ICC_PROFILE chunks
  metadata.app2 = noiseFrame(100, 11);
  return metadata;
}

struct Settings {
  bool accurateDct = true;
  bool optimizeHuffman = false;
  bool metadata = false;
};

EncodeOptions optionsFor(const Settings& settings, const Metadata& metadata, int restartRows,
                         int threads) {
  EncodeOptions options;
  options.accurateDct = settings.accurateDct;
  options.optimizeHuffman = settings.optimizeHuffman;
  options.restartRows = restartRows;
  options.threads = threads;
  if (settings.metadata) {
    options.exif = metadata.exif.data();
    options.exifSize = metadata.exif.size();
    options.iccProfile = metadata.icc.data();
    options.iccProfileSize = metadata.icc.size();
    options.app2 = metadata.app2.data();
    options.app2Size = metadata.app2.size();
  }
  return options;
}

// libjpeg's own stream for the interval that a thread count other than 1 gives.
std::vector<uint8_t> expectedStream(const TestFrame& made, const Settings& settings,
                                    const Metadata& metadata, int restartRows) {
  ReferenceSettings reference;
  reference.accurateDct = settings.accurateDct;
  reference.optimizeHuffman = settings.optimizeHuffman;
  reference.restartRows = restartRows == 0 ? 1 : restartRows;
  if (settings.metadata) {
    reference.exif = metadata.exif;
    reference.iccProfile = metadata.icc;
    reference.rawApp2 = metadata.app2;
  }
  return referenceStream(made.image, reference);
}

struct OracleCase {
  std::string name;  // the size's, and the settings' when not the defaults
  Size size;
  Layout layout;
  int restartRows;
  Settings settings;
  Content content = Content::kSmooth;
};
std::ostream& operator<<(std::ostream& out, const OracleCase& oracle) {
  out << oracle.name << oracle.layout << "Restart" << oracle.restartRows;
  return out;
}

std::vector<OracleCase> oracleCases() {
  struct NamedSize {
    const char* name;
    Size size;
    Content content;
  };
  // The short wide frames are large enough to be split; the one-row ones cannot be.
  const NamedSize sizes[] = {
      {"OneMcuRow", {3000, 8}, Content::kSmooth}, {"FewRows", {3000, 50}, Content::kNoise},
      {"Direct", {640, 480}, Content::kSmooth},   {"Padded", {650, 470}, Content::kSmooth},
      {"Odd", {641, 479}, Content::kNoise},       {"Tall", {333, 999}, Content::kSmooth},
      {"Camera", {1920, 1080}, Content::kNoise}};
  // 200 MCU rows is more than any of these frames has.
  const int restarts[] = {0, 1, 3, 200};
  std::vector<OracleCase> cases;
  for (const NamedSize& size : sizes) {
    for (const Layout layout : kLayouts) {
      for (const int restartRows : restarts) {
        cases.push_back({size.name, size.size, layout, restartRows, Settings{}, size.content});
      }
      // The frame's tables from every strip's counts.
      for (const int restartRows : {0, 3}) {
        cases.push_back({std::string("OptimizedHuffman") + size.name, size.size, layout,
                         restartRows, Settings{true, true, false}, size.content});
      }
    }
  }
  const std::pair<Settings, const char*> options[] = {{{false, false, false}, "FastDct"},
                                                      {{true, false, true}, "Metadata"},
                                                      {{false, true, true}, "Everything"}};
  for (const auto& [settings, optionName] : options) {
    for (const Layout layout : kLayouts) {
      for (const int restartRows : {0, 3}) {
        cases.push_back({std::string(optionName) + "Odd",
                         {641, 479},
                         layout,
                         restartRows,
                         settings,
                         Content::kNoise});
      }
    }
  }
  return cases;
}

class ParallelOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ParallelOracle, EveryThreadCountWritesLibjpegsRestartStream) {
  const OracleCase& oracle = GetParam();
  const TestFrame made =
      makeFrame(oracle.size.width, oracle.size.height, oracle.layout, oracle.content);
  const Metadata metadata = someMetadata();
  const std::vector<uint8_t> expected =
      expectedStream(made, oracle.settings, metadata, oracle.restartRows);
  JpegEncoderHelper encoder;  // one object for all counts: its workers are reused and grow
  for (const int threads : kThreadCounts) {
    ASSERT_TRUE(encoder.compressFrame(
        made.frame, optionsFor(oracle.settings, metadata, oracle.restartRows, threads)))
        << encoder.lastError();
    EXPECT_EQ(streamOf(encoder), expected) << "threads " << threads;
  }
  // One thread keeps the interval asked for, which is none for 0.
  ASSERT_TRUE(encoder.compressFrame(made.frame,
                                    optionsFor(oracle.settings, metadata, oracle.restartRows, 1)));
  if (oracle.restartRows != 0) {
    EXPECT_EQ(streamOf(encoder), expected) << "threads 1";
  }
  const std::vector<LogLine> log = takeLogLines();
  for (const LogLine& line : log) EXPECT_EQ(line.priority, 4) << line;
}

INSTANTIATE_TEST_SUITE_P(Table, ParallelOracle, ::testing::ValuesIn(oracleCases()),
                         caseName<OracleCase>);

// Where libjpeg caps the interval at 65535 MCUs it does not end with an MCU
// row; the stream is then written whole, and still libjpeg's.
TEST(ParallelOracle, CappedIntervalIsEncodedWhole) {
  const TestFrame made = makeFrame(65500, 8 * 19, Layout::kGrey, Content::kSmooth);
  const Metadata none;
  const std::vector<uint8_t> expected = expectedStream(made, Settings{}, none, 9);
  JpegEncoderHelper encoder;
  ASSERT_TRUE(encoder.compressFrame(made.frame, optionsFor(Settings{}, none, 9, 4)));
  EXPECT_EQ(streamOf(encoder), expected);
  takeLogLines();
}

// How many compress objects a call fed: each one's first batch is at row 0.
size_t stripsFed(const RawDataProbe& probe) {
  return std::count_if(probe.calls().begin(), probe.calls().end(),
                       [](const RawDataCall& call) { return call.nextScanline == 0; });
}

TEST(ParallelStrips, LargeFramesAreSplitAndSmallOnesAreNot) {
  if (cores() < 2) GTEST_SKIP() << "one core: every frame is encoded on the calling thread";
  JpegEncoderHelper encoder;
  const TestFrame large = makeFrame(640, 480, Layout::kI420, Content::kSmooth);
  const TestFrame small = makeFrame(64, 48, Layout::kI420, Content::kSmooth);
  {
    RawDataProbe probe;
    ASSERT_TRUE(encoder.compressFrame(large.frame, optionsFor({}, {}, 0, 2)));
    EXPECT_GT(stripsFed(probe), 2u);
    EXPECT_EQ(probe.calls().size(), 30u) << "every MCU row once";
  }
  {
    RawDataProbe probe;
    ASSERT_TRUE(encoder.compressFrame(small.frame, optionsFor({}, {}, 0, 8)));
    EXPECT_EQ(stripsFed(probe), 1u);
  }
  {
    RawDataProbe probe;
    ASSERT_TRUE(encoder.compressFrame(large.frame, optionsFor({true, true, false}, {}, 0, 8)));
    EXPECT_GT(stripsFed(probe), 4u) << "optimised tables: strips counted, then encoded";
    EXPECT_EQ(probe.calls().size(), 60u) << "every MCU row twice";
  }
  takeLogLines();
}

// After a failure the object holds no stream, has logged one line, and
// encodes the next frame as if nothing had happened.
void expectCleanFailure(JpegEncoderHelper& encoder, bool ok, const LogLine& line,
                        const TestFrame& made, const std::vector<uint8_t>& expected) {
  const std::vector<LogLine> log = takeLogLines();
  EXPECT_FALSE(ok);
  EXPECT_EQ(encoder.getCompressedImageSize(), 0u);
  EXPECT_EQ(log, std::vector<LogLine>{line});
  std::string message = line.text;
  if (!message.empty() && message.back() == '\n') message.pop_back();
  EXPECT_EQ(encoder.lastError(), message);
  ASSERT_TRUE(encoder.compressFrame(made.frame, optionsFor({}, {}, 0, 3)));
  EXPECT_EQ(streamOf(encoder), expected);
  takeLogLines();
}

class StripFailure : public ::testing::TestWithParam<Layout> {};

TEST_P(StripFailure, LibjpegErrorInAnyStripFailsTheCall) {
  const TestFrame made = makeFrame(640, 480, GetParam(), Content::kSmooth);
  const std::vector<uint8_t> expected = expectedStream(made, {}, {}, 0);
  const unsigned rows = GetParam() == Layout::kGrey ? 60 : 30;
  JpegEncoderHelper encoder;
  for (const unsigned call : {1u, rows / 2, rows}) {
    bool ok;
    {
      RawDataProbe probe;
      probe.failCall(call, JERR_BAD_BUFFER_MODE);
      ok = encoder.compressFrame(made.frame, optionsFor({}, {}, 0, 3));
    }
    SCOPED_TRACE("failing call " + std::to_string(call));
    expectCleanFailure(encoder, ok, libjpegErrorLine("Bogus buffer control mode"), made, expected);
  }
}

TEST_P(StripFailure, RefusedBatchInAnyStripFailsTheCall) {
  if (cores() < 2) GTEST_SKIP() << "one core: the serial path's two lines are tested elsewhere";
  const TestFrame made = makeFrame(640, 480, GetParam(), Content::kSmooth);
  const std::vector<uint8_t> expected = expectedStream(made, {}, {}, 0);
  JpegEncoderHelper encoder;
  for (const unsigned call : {1u, 7u}) {
    bool ok;
    {
      RawDataProbe probe;
      probe.refuseCall(call, 0);
      ok = encoder.compressFrame(made.frame, optionsFor({}, {}, 0, 8));
    }
    SCOPED_TRACE("refused call " + std::to_string(call));
    expectCleanFailure(encoder, ok, refusedBatchLine(), made, expected);
  }
}

// Fails each heap allocation of a threaded encode in turn, on whichever
// thread makes it, starting the workers included: each ends in success with
// the right bytes, in false, or in std::bad_alloc, always with no stream and
// one line after a failure, nothing leaked, and the object usable.
TEST_P(StripFailure, AllocationFailureAnywhereEndsCleanly) {
  if (!AllocationFaults::available()) GTEST_SKIP() << "the allocator cannot be replaced here";
  const TestFrame made = makeFrame(640, 480, GetParam(), Content::kNoise);
  // Optimised tables add the counting pass, its seats' counts and the tables.
  for (const Settings settings : {Settings{}, Settings{true, true, false}}) {
    SCOPED_TRACE(settings.optimizeHuffman ? "optimised tables" : "standard tables");
    const std::vector<uint8_t> expected = expectedStream(made, settings, {}, 0);
    size_t allocations = 0;
    {
      JpegEncoderHelper encoder;
      AllocationFaults counter(0, true);
      ASSERT_TRUE(encoder.compressFrame(made.frame, optionsFor(settings, {}, 0, 3)));
      allocations = counter.allocations();
    }
    takeLogLines();
    size_t thrown = 0, refused = 0;
    for (size_t failing = 1; failing <= allocations; ++failing) {
      SCOPED_TRACE("failing allocation " + std::to_string(failing));
      const long long heapBefore = liveHeapBytes();
      {
        JpegEncoderHelper encoder;
        bool ok = true, threw = false;
        {
          AllocationFaults faults(failing, true);
          try {
            ok = encoder.compressFrame(made.frame, optionsFor(settings, {}, 0, 3));
          } catch (const std::bad_alloc&) {
            threw = true;
          }
        }
        const std::vector<LogLine> log = takeLogLines();
        if (threw || !ok) {
          thrown += threw;
          refused += !threw;
          EXPECT_EQ(encoder.getCompressedImageSize(), 0u);
          ASSERT_EQ(log.size(), 1u);
          EXPECT_EQ(log[0].priority, 6) << log[0];
        } else {
          EXPECT_EQ(streamOf(encoder), expected);
        }
        ASSERT_TRUE(encoder.compressFrame(made.frame, optionsFor(settings, {}, 0, 3)))
            << encoder.lastError();
        EXPECT_EQ(streamOf(encoder), expected);
      }
      takeLogLines();
      EXPECT_EQ(liveHeapBytes(), heapBefore) << "leak";
    }
    EXPECT_GE(thrown, 1u) << "the strips' output growth and the workers";
    EXPECT_GE(refused, 1u) << "libjpeg's own memory in a strip";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, StripFailure, ::testing::ValuesIn(kLayouts), caseName<Layout>);

// Objects on many threads at once, each with its own workers: the same bytes
// as one object alone.
TEST(ParallelObjects, ManyObjectsOnManyThreadsGiveTheSameStreams) {
  struct Job {
    TestFrame made;
    int restartRows;
    std::vector<uint8_t> expected;
  };
  std::vector<Job> jobs;
  for (const auto& [size, layout, restartRows] : {std::tuple{Size{640, 480}, Layout::kI420, 0},
                                                  {Size{641, 479}, Layout::kGrey, 1},
                                                  {Size{333, 999}, Layout::kNv12Padded, 3},
                                                  {Size{64, 48}, Layout::kI420, 0}}) {
    Job job{makeFrame(size.width, size.height, layout, Content::kNoise), restartRows, {}};
    job.expected = expectedStream(job.made, {}, {}, restartRows);
    jobs.push_back(std::move(job));
  }
  constexpr int kThreads = 6, kRounds = 6;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      JpegEncoderHelper encoder;
      for (int round = 0; round < kRounds; ++round) {
        const Job& job = jobs[(t + round) % jobs.size()];
        const bool ok = encoder.compressFrame(
            job.made.frame, optionsFor({}, {}, job.restartRows, 2 + (t + round) % 3));
        if (!ok || streamOf(encoder) != job.expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  takeLogLines();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Each seat keeps its compress object from frame to frame: a frame's own
// tables never reach the next frame's strips, whichever kind follows which.
TEST(ParallelObjects, TablesOfOneFrameStayWithIt) {
  const TestFrame made = makeFrame(640, 480, Layout::kI420, Content::kNoise);
  Settings optimised;
  optimised.optimizeHuffman = true;
  const std::vector<uint8_t> standard = expectedStream(made, {}, {}, 0);
  const std::vector<uint8_t> own = expectedStream(made, optimised, {}, 0);
  JpegEncoderHelper encoder;
  for (const bool optimise : {true, false, true, true, false, false}) {
    ASSERT_TRUE(
        encoder.compressFrame(made.frame, optionsFor(optimise ? optimised : Settings{}, {}, 0, 4)));
    EXPECT_EQ(streamOf(encoder), optimise ? own : standard) << "optimised " << optimise;
  }
  takeLogLines();
}

// The workers move with the object; the object moved from starts its own.
TEST(ParallelObjects, WorkersMoveWithTheObject) {
  const TestFrame made = makeFrame(640, 480, Layout::kGrey, Content::kSmooth);
  const std::vector<uint8_t> expected = expectedStream(made, {}, {}, 0);
  JpegEncoderHelper first;
  ASSERT_TRUE(first.compressFrame(made.frame, optionsFor({}, {}, 0, 4)));
  JpegEncoderHelper second(std::move(first));
  EXPECT_EQ(streamOf(second), expected);
  ASSERT_TRUE(second.compressFrame(made.frame, optionsFor({}, {}, 0, 4)));
  EXPECT_EQ(streamOf(second), expected);
  ASSERT_TRUE(first.compressFrame(made.frame, optionsFor({}, {}, 0, 4)));
  EXPECT_EQ(streamOf(first), expected);
  first = std::move(second);
  ASSERT_TRUE(first.compressFrame(made.frame, optionsFor({}, {}, 0, 2)));
  EXPECT_EQ(streamOf(first), expected);
  takeLogLines();
}

// How a forked child ended, as the test reports it: "exited 0" is success.
// A child that still runs after a generous limit is taken to be deadlocked,
// and killed, so that the test fails instead of hanging; whatever it forked
// in turn dies with it.
template <typename Body>
std::string endOfChild(Body body) {
  constexpr auto kLimit = std::chrono::seconds(60);
  const pid_t child = fork();
  if (child < 0) return "not forked";
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    _exit(body());
  }
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return "still running after 60 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exited " + std::to_string(WEXITSTATUS(status));
}

// What a child forked after a threaded encode does with the parent's object.
enum class ChildUse { kEncodesThenDestroys, kOnlyDestroys, kEncodesAndForksAgain };
std::ostream& operator<<(std::ostream& out, ChildUse use) {
  return out << (use == ChildUse::kEncodesThenDestroys ? "EncodesThenDestroys"
                 : use == ChildUse::kOnlyDestroys      ? "OnlyDestroys"
                                                       : "EncodesAndForksAgain");
}

// Child exit codes besides 0.
constexpr int kWrongStream = 1, kGrandchildFailed = 2;

// Threaded encodes on `encoder` in this process: 0 when each gives `expected`.
int encodeThreaded(JpegEncoderHelper& encoder, const Frame& frame,
                   const std::vector<uint8_t>& expected) {
  for (const int threads : {3, 8}) {
    if (!encoder.compressFrame(frame, optionsFor({}, {}, 0, threads)) ||
        streamOf(encoder) != expected) {
      return kWrongStream;
    }
  }
  takeLogLines();
  return 0;
}

class ParallelFork : public ::testing::TestWithParam<ChildUse> {};

// The parent's workers do not exist in a child: the object there starts its
// own for a threaded encode, and its destruction neither waits for the
// parent's nor crashes. Forks land both just after a call, while workers may
// be on their way to sleep, and while they sleep.
TEST_P(ParallelFork, ChildUsesTheParentsObjectInAForkedChild) {
  if (cores() < 2) GTEST_SKIP() << "one core: no workers are started";
#ifdef TAMSEL_TEST_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer's allocator is not safe across fork() from threads";
#endif
  const ChildUse use = GetParam();
  const TestFrame made = makeFrame(640, 480, Layout::kI420, Content::kNoise);
  const std::vector<uint8_t> expected = expectedStream(made, {}, {}, 0);
  std::optional<JpegEncoderHelper> encoder(std::in_place);
  constexpr int kForks = 30;
  for (int fork = 0; fork < kForks; ++fork) {
    ASSERT_TRUE(encoder->compressFrame(made.frame, optionsFor({}, {}, 0, 4)));
    ASSERT_EQ(streamOf(*encoder), expected);
    takeLogLines();
    if (fork % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string end = endOfChild([&] {
      int code = 0;
      if (use != ChildUse::kOnlyDestroys) code = encodeThreaded(*encoder, made.frame, expected);
      if (code == 0 && use == ChildUse::kEncodesAndForksAgain) {
        // The child's own workers, left behind in turn by the grandchild.
        const std::string inner = endOfChild([&] {
          const int innerCode = encodeThreaded(*encoder, made.frame, expected);
          encoder.reset();
          return innerCode;
        });
        if (inner != "exited 0") code = kGrandchildFailed;
      }
      encoder.reset();
      return code;
    });
    ASSERT_EQ(end, "exited 0") << "fork " << fork;
  }
  // The parent's own workers were never disturbed.
  EXPECT_EQ(encodeThreaded(*encoder, made.frame, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Uses, ParallelFork,
                         ::testing::Values(ChildUse::kEncodesThenDestroys, ChildUse::kOnlyDestroys,
                                           ChildUse::kEncodesAndForksAgain),
                         caseName<ChildUse>);

}  // namespace
}  // namespace tamsel_test
