// Separate objects on separate threads share nothing: each thread's streams
// equal the ones made on one thread.
#include <gtest/gtest.h>

#include <thread>

#include "encoding.h"
#include "frames.h"

namespace tamsel_test {
namespace {

using brennic::tamsel::JpegEncoderHelper;

// One input frame and the stream that a single thread made from it; the threads only read it.
struct Job {
  Size size;
  bool singleChannel;
  std::vector<uint8_t> frame;
  std::vector<uint8_t> expected;
};

TEST(Threads, ObjectsOnSeparateThreadsGiveTheSameStreams) {
  std::vector<Job> jobs;
  for (const Size size : {Size{64, 48}, Size{33, 17}, Size{320, 240}, Size{1, 1}}) {
    for (const bool singleChannel : {true, false}) {
      Job job{
          size,
          singleChannel,
          singleChannel ? greyFrame(size.width, size.height) : yuvFrame(size.width, size.height),
          {}};
      job.expected =
          compressFresh(job.frame.data(), size.width, size.height, 85, singleChannel).bytes;
      jobs.push_back(std::move(job));
    }
  }
  constexpr int kThreads = 8, kRounds = 20;
  // One slot per thread, sized before any thread starts, so each thread counts without a lock.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // One encoder serves all 20 rounds, so it also switches between sizes and between grey and
      // colour.
      JpegEncoderHelper encoder;
      for (int round = 0; round < kRounds; ++round) {
        // Four sizes in two layouts make 8 jobs, and each thread starts at a different one: thread
        // 3 takes job 3 in round 0 and job 0 in round 5.
        const Job& job = jobs[(t + round) % jobs.size()];
        const bool ok = encoder.compressImage(job.frame.data(), job.size.width, job.size.height, 85,
                                              nullptr, 0, job.singleChannel);
        const auto* stream = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
        if (!ok || !std::equal(job.expected.begin(), job.expected.end(), stream,
                               stream + encoder.getCompressedImageSize())) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Drops the lines logged by these encodes, so that they do not show up in a later
  // takeLogLines(); the threads are joined by now.
  takeLogLines();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tamsel_test
