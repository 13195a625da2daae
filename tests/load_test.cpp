// Long runs: many encodes on one object, and many threads with objects of
// their own, over mixed sizes, kinds and profiles. Every stream must equal
// the one made alone, and resident memory must stay flat once warmed up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "allocation_faults.h"
#include "encoding.h"
#include "frames.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// Beyond warm-up, a leak of even one compress object per encode would grow
// the process by megabytes; allocator noise stays far below this.
constexpr long kFlatResidentKiB = 1024;

// Takes the second number in statm, the resident pages; the first is read only to step over it.
// With 4096-byte pages, 250 pages give 250 * 4 = 1000 KiB. If the file cannot be opened, the
// result is 0.
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One encode's input together with the stream it must give. The expected bytes are made once, by a
// fresh object, before the long runs begin.
struct Job {
  Size size;
  bool singleChannel;
  int quality;
  std::vector<uint8_t> icc;
  std::vector<uint8_t> frame;
  std::vector<uint8_t> expected;
};

// Each shape gets its own seed, from 1 to 8, used for both its profile and its frame. An iccSize
// of 0 stands for a job without a profile.
std::vector<Job> mixedJobs() {
  std::vector<Job> jobs;
  const struct {
    Size size;
    bool singleChannel;
    int quality;
    size_t iccSize;
  } shapes[] = {{{64, 48}, true, 90, 0},   {{33, 17}, false, 75, 0}, {{160, 120}, false, 95, 3144},
                {{16, 16}, false, 50, 0},  {{1, 1}, true, 100, 0},   {{200, 150}, true, 85, 20000},
                {{96, 64}, false, 100, 0}, {{17, 33}, true, 60, 1}};
  unsigned seed = 1;
  for (const auto& shape : shapes) {
    Job job{shape.size, shape.singleChannel, shape.quality, noiseFrame(shape.iccSize, seed), {},
            {}};
    job.frame = shape.singleChannel ? greyFrame(shape.size.width, shape.size.height, seed)
                                    : yuvFrame(shape.size.width, shape.size.height, seed);
    job.expected = compressFresh(job.frame.data(), shape.size.width, shape.size.height,
                                 shape.quality, shape.singleChannel, job.icc)
                       .bytes;
    jobs.push_back(std::move(job));
    ++seed;
  }
  return jobs;
}

// The sizes are compared first, so memcmp() never runs over streams of different lengths. An empty
// profile is passed as null with size 0.
bool encodesAsExpected(JpegEncoderHelper& encoder, const Job& job) {
  if (!encoder.compressImage(job.frame.data(), job.size.width, job.size.height, job.quality,
                             job.icc.empty() ? nullptr : job.icc.data(),
                             static_cast<unsigned>(job.icc.size()), job.singleChannel)) {
    return false;
  }
  return encoder.getCompressedImageSize() == job.expected.size() &&
         std::memcmp(encoder.getCompressedImagePtr(), job.expected.data(), job.expected.size()) ==
             0;
}

TEST(Load, TenThousandEncodesOnOneObject) {
  const std::vector<Job> jobs = mixedJobs();
  JpegEncoderHelper encoder;
  constexpr int kEncodes = 10000, kWarmUp = 1000;
  int mismatches = 0;
  long warmResident = 0;
  for (int n = 0; n < kEncodes; ++n) {
    // Neighbouring encodes differ in size and settings, so state left behind by one would show in
    // the next. With 8 jobs, each runs 10000 / 8 = 1250 times. Mismatches are counted so that one
    // failure does not end the run.
    if (!encodesAsExpected(encoder, jobs[n % jobs.size()])) ++mismatches;
    if (n % 500 == 0) takeLogLines();  // the capture's own memory
    // True once, at n = 999, when each job has already run 125 times and the object's buffers have
    // met the largest one.
    if (n + 1 == kWarmUp) warmResident = residentKiB();
  }
  takeLogLines();
  const long finalResident = residentKiB();
  std::printf("resident after %d encodes: %ld KiB, after %d: %ld KiB\n", kWarmUp, warmResident,
              kEncodes, finalResident);
  RecordProperty("resident_kib_warm", std::to_string(warmResident));
  RecordProperty("resident_kib_final", std::to_string(finalResident));
  EXPECT_EQ(mismatches, 0);
  // Sanitizers can hold freed memory back and add bookkeeping of their own, so resident size is no
  // measure of a leak there.
  if (!builtWithSanitizer()) {
    EXPECT_LE(finalResident - warmResident, kFlatResidentKiB);
  }
}

TEST(Load, TwiceAsManyThreadsAsCoresWithObjectsOfTheirOwn) {
  const std::vector<Job> jobs = mixedJobs();
  // hardware_concurrency() may return 0 when the count is unknown; the test then still runs 2 * 1
  // = 2 threads.
  const unsigned threadCount = 2 * std::max(1u, std::thread::hardware_concurrency());
  constexpr int kRounds = 300, kWarmUp = 50;
  // Each thread writes only its own element, and the elements are read after the joins, so the
  // counts need no lock.
  std::vector<int> mismatches(threadCount, 0);
  std::atomic<unsigned> warmedUp{0};
  std::atomic<long> warmResident{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      JpegEncoderHelper encoder;
      for (int round = 0; round < kRounds; ++round) {
        // Adding t shifts the starting job, so in the same round thread 0 encodes job 0 while
        // thread 1 encodes job 1.
        if (!encodesAsExpected(encoder, jobs[(t + round) % jobs.size()])) ++mismatches[t];
        // Each thread raises the counter once, after its 50th round. Only the last one to do so
        // sees the full count, so the reading is taken once, with every thread warmed up.
        if (round + 1 == kWarmUp && ++warmedUp == threadCount) warmResident = residentKiB();
        if (t == 0 && round % 50 == 0) takeLogLines();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  takeLogLines();
  const long finalResident = residentKiB();
  std::printf("%u threads: resident after %d rounds each: %ld KiB, after %d: %ld KiB\n",
              threadCount, kWarmUp, warmResident.load(), kRounds, finalResident);
  RecordProperty("threads", std::to_string(threadCount));
  RecordProperty("resident_kib_warm", std::to_string(warmResident.load()));
  RecordProperty("resident_kib_final", std::to_string(finalResident));
  for (unsigned t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  if (!builtWithSanitizer()) {
    EXPECT_LE(finalResident - warmResident.load(), kFlatResidentKiB);
  }
}

}  // namespace
}  // namespace tamsel_test
