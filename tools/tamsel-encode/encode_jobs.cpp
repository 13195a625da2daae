/*
 * Encodes raw frames to JPEG files, either one chosen frame or the whole input, and turns the
 * outcome into messages and an exit status. Single-frame mode reads, prepares, encodes and writes
 * on the calling thread. The all-frames mode runs a pipeline: the calling thread reads frames into
 * a queue, workers encode them in whatever order they finish, and one writer puts the results out
 * in frame order. The pipeline's threads share one mutex and stop together on a fault. Both modes
 * encode through the same helper, so timing, error text and stats are made alike.
 */
#include "encode_jobs.h"

#include <sched.h>
#include <tamsel/jpeg_encoder_helper.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "frame_builders.h"
#include "messages.h"
#include "output.h"
#include "stats.h"

namespace tamsel_encode {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One frame through the library, and --stats when asked for.
struct EncodedFrame {
  bool ok = false;
  std::string error;  // why it failed
  double milliseconds = 0;
  std::optional<FrameStats> stats;
};

// Leaves the JPEG in `encoder`, where the caller must fetch it before encoding another frame; the
// result carries only the outcome, the time and the stats.
EncodedFrame encodeFrame(brennic::tamsel::JpegEncoderHelper& encoder, const EncodeJob& job,
                         const RawFrame& raw, int threads) {
  const Options& options = job.options;
  const FrameLayout& layout = job.layout;
  setCurrentFrame(static_cast<long long>(raw.index));
  EncodedFrame result;
  const Clock::time_point start = Clock::now();
  const brennic::tamsel::Frame frame = layout.libraryFrame(raw.data);
  result.ok = encoder.compressFrame(frame, job.encodeOptions(threads));
  // Taken before the stats are measured, so their cost does not count as encoding time.
  result.milliseconds = millisecondsSince(start);
  setCurrentFrame(-1);
  if (!result.ok) {
    // Copied into a string, as the result may outlive the encoder's own message; an empty message
    // gets a general reason instead.
    result.error = encoder.lastError()[0] != '\0' ? encoder.lastError() : "the library refused it";
  } else if (options.stats != StatsMode::kNone) {
    result.stats = measureFrame(raw.index, frame,
                                brennic::tamsel::samplingOf(frame.format, options.subsampling),
                                static_cast<const uint8_t*>(encoder.getCompressedImagePtr()),
                                encoder.getCompressedImageSize(), result.milliseconds);
  }
  return result;
}

std::string notEncoded(size_t index, const std::string& why, const std::string& path) {
  return "frame " + std::to_string(index) + ": not encoded (" + why + "); " + path +
         " was not written";
}

// Stats go to standard output, or to standard error when the JPEG goes
// there; false (with one line printed) when standard output fails.
bool printStats(const Options& options, const FrameStats& stats) {
  const std::string line =
      options.stats == StatsMode::kJson ? formatStatsJson(stats) : formatStatsText(stats);
  if (options.output == "-") {
    std::fprintf(stderr, "%s\n", line.c_str());
    return true;
  }
  std::fprintf(stdout, "%s\n", line.c_str());
  // Flushing after each line makes a failed standard output show up here and not at exit.
  return flushStandardOutput();
}

// Bytes at the end that make no whole frame: for raw input most often a
// wrong size or layout, which shifts every frame after the first.
void warnAboutTheEnd(const EncodeJob& job, const InputEnd& end) {
  // For example, 1000000 bytes read as frames of 460800 bytes make 2 frames and leave 78400 bytes.
  // Input whose frames carry headers gets the shorter warning, without the advice on size and
  // format.
  if (end.trailingBytes == 0) return;
  if (end.frameHeaders) {
    printWarning(job.inputName + ": " + std::to_string(end.trailingBytes) +
                 " bytes at the end make no whole frame and were not encoded");
    return;
  }
  const FrameLayout& layout = job.layout;
  printWarning(job.inputName + ": " + std::to_string(end.bytes) + " bytes make " +
               std::to_string(end.frames) + (end.frames == 1 ? " frame" : " frames") + " of " +
               tamsel_support::sizeName(layout.width, layout.height) + " " +
               frameFormatName(layout.format) + " (" + std::to_string(layout.frameSize()) +
               " bytes each) and " + std::to_string(end.trailingBytes) +
               " bytes more, which were not encoded; check -s and -f");
}

// Picks the most telling reason: a read error first, then an input without one whole frame, then a
// frame number past the end. Each counts as a usage error.
int reportMissingFrame(const EncodeJob& job, const InputEnd& end, size_t wanted) {
  if (!end.error.empty()) {
    printError(job.inputName + ": " + end.error);
  } else if (end.frames == 0) {
    printError(job.inputName + ": shorter than one " + job.layout.describe());
  } else {
    printError("--frame " + std::to_string(wanted) + ": " + job.inputName + " holds " +
               std::to_string(end.frames) + (end.frames == 1 ? " frame" : " frames"));
  }
  return kExitUsage;
}

// The frame single-frame mode encodes, read no further than its end.
std::optional<RawFrame> readWantedFrame(const EncodeJob& job, FrameSource& source, int& status) {
  const size_t wanted = job.options.frame.value_or(0);
  const std::optional<InputEnd> survey = source.survey();
  // A known count refuses the request before any frame is read. `wanted` counts from 0, so 3
  // frames allow 0 to 2.
  if (survey && wanted >= survey->frames) {
    status = reportMissingFrame(job, *survey, wanted);
    return std::nullopt;
  }
  for (size_t index = 0;; ++index) {
    // Frames before the wanted one are read and dropped: --frame 2 calls next() three times.
    // Without a survey, the end of the input is found only here.
    std::optional<RawFrame> raw = source.next();
    if (!raw) {
      status = reportMissingFrame(job, source.end(), wanted);
      return std::nullopt;
    }
    if (index == wanted) return raw;
  }
}

// The frame count where it is known up front.
std::optional<size_t> knownFrames(const FrameSource& source) {
  const std::optional<InputEnd> survey = source.survey();
  return survey ? std::optional<size_t>(survey->frames) : std::nullopt;
}

}  // namespace

// The result points into this job's metadata and copies none of it, so the job must outlive the
// encode call and keep its metadata unchanged. Empty blocks leave the library's defaults in place.
brennic::tamsel::EncodeOptions EncodeJob::encodeOptions(int threads) const {
  brennic::tamsel::EncodeOptions encode;
  encode.quality = options.quality;
  encode.accurateDct = options.accurateDct;
  encode.optimizeHuffman = options.optimizeHuffman;
  encode.restartRows = options.restartRows;
  encode.subsampling = options.subsampling;
  if (!metadata.icc.empty()) {
    encode.iccProfile = metadata.icc.data();
    encode.iccProfileSize = metadata.icc.size();
  }
  if (!metadata.exif.empty()) {
    encode.exif = metadata.exif.data();
    encode.exifSize = metadata.exif.size();
  }
  if (!metadata.app2.empty()) {
    encode.app2 = metadata.app2.data();
    encode.app2Size = metadata.app2.size();
  }
  encode.threads = threads;
  return encode;
}

unsigned defaultJobs() {
  // The reader and the writer run beside the workers: leaving them a fifth
  // of a larger machine measured faster than a worker on every core.
  cpu_set_t allowed;
  // Counts the CPUs this process may run on, which can be fewer than the machine has. The fallback
  // may report 0 when the number is unknown, hence the floor of 1.
  const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? static_cast<unsigned>(CPU_COUNT(&allowed))
                             : std::max(1u, std::thread::hardware_concurrency());
  // Integer division rounds down: 8 cores give 6 workers and 5 give 4, while 4 or fewer are all
  // used.
  return cores > 4 ? cores * 4 / 5 : cores;
}

// The exit status separates usage errors, such as a missing frame or an output that is the input,
// from failures to encode or write.
int encodeOneFrame(const EncodeJob& job, FrameSource& source) {
  const Options& options = job.options;
  int status = kExitOk;
  const std::optional<RawFrame> raw = readWantedFrame(job, source, status);
  if (!raw) return status;
  std::string error;
  if (!source.prepare(*raw, error)) {
    printError(job.inputName + ": " + error);
    return kExitUsage;
  }

  brennic::tamsel::JpegEncoderHelper encoder;
  // A single frame may use several library threads; the all-frames pipeline passes 1 instead,
  // since it already runs one worker per frame.
  const EncodedFrame encoded = encodeFrame(encoder, job, *raw, options.threads.value_or(1));
  if (!encoded.ok) {
    printError(notEncoded(raw->index, encoded.error, options.output));
    return kExitEncodeFailed;
  }
  switch (writeOutput(options.output, encoder.getCompressedImagePtr(),
                      encoder.getCompressedImageSize(), error)) {
    case WriteOutcome::kWritten:
      break;
    case WriteOutcome::kIsInput:
      printError(error);
      return kExitUsage;
    case WriteOutcome::kFailed:
      printError(error);
      return kExitEncodeFailed;
  }
  // Stats come after the write, so they are printed only for a JPEG that was written.
  if (encoded.stats && !printStats(options, *encoded.stats)) return kExitEncodeFailed;

  if (const std::optional<InputEnd> survey = source.survey()) {
    // An explicit --frame 0 silences this note; it is meant for those who did not choose a frame.
    if (survey->frames > 1 && !options.frame) {
      printNote(job.inputName + " holds " + std::to_string(survey->frames) +
                " frames; encoded frame 0 (--frame K picks another, --all encodes every one)");
    }
    // The wanted frame came before the damage, so the error is only a warning here.
    if (!survey->error.empty()) printWarning(job.inputName + ": " + survey->error);
    warnAboutTheEnd(job, *survey);
  }
  return kExitOk;
}

namespace {

// The state the reader, the workers and the writer of --all share. Any
// exception on any of them stops the whole run: the first one's reason is
// kept for the one line that reports it.
class AllFramesPipeline {
 public:
  AllFramesPipeline(const EncodeJob& job, NumberedPath path, std::optional<size_t> total)
      : job_(job),
        path_(std::move(path)),
        total_(total),
        showProgress_(isatty(STDERR_FILENO) == 1) {}

  // `frames` counts every frame the writer handled, failed ones included; `bytes` counts only the
  // JPEGs written.
  struct Summary {
    size_t frames = 0;
    size_t failed = 0;
    size_t bytes = 0;
    bool outputIsInput = false;
    bool statsLost = false;
    std::string fault;  // why the run stopped, when it did
  };

  // Uses jobs + 1 new threads and reads on the calling one. Call it once per pipeline, as the
  // counters and flags are not reset.
  Summary run(FrameSource& source, unsigned jobs) {
    // At most this many frames are read but not yet written, bounding memory.
    const size_t inFlightLimit = 2 * static_cast<size_t>(jobs) + 2;
    std::vector<std::thread> threads;
    try {
      threads.emplace_back([this] { guarded([this] { writeLoop(); }); });
      for (unsigned j = 0; j < jobs; ++j) {
        threads.emplace_back([this, &source] { guarded([this, &source] { workLoop(source); }); });
      }
    } catch (const std::system_error& error) {
      // The threads already started see `stopped_` and leave, and readLoop() returns before
      // reading, so the joins below still finish.
      fail(std::string("cannot start a thread: ") + error.what());
    }
    guarded([&] { readLoop(source, inFlightLimit); });
    // Needed even when reading ended in an exception or found no frames: idle workers and the
    // writer wait for this flag or a stop.
    finishInput();
    // After the joins no other thread touches `summary_`, so it can be returned without the lock.
    for (std::thread& thread : threads) thread.join();
    return summary_;
  }

 private:
  // What a worker hands the writer for one frame. `jpeg` is filled only when `encoded.ok` is set;
  // when preparing the frame failed, `encoded` keeps its defaults and `readError` tells why.
  struct Result {
    std::vector<uint8_t> jpeg;
    EncodedFrame encoded;
    std::string readError;
  };

  // Wraps each loop, because an exception that left a thread's function would end the process.
  // Locks held inside `work` are released by unwinding before a handler runs, so fail() can take
  // the mutex.
  template <typename Work>
  void guarded(Work&& work) {
    try {
      work();
    } catch (const std::bad_alloc&) {
      fail("out of memory");
    } catch (const std::exception& error) {
      fail(error.what());
    } catch (...) {
      fail("an unexpected failure");
    }
  }

  // Must be called without `mutex_` held. Later failures are often consequences of the first and
  // leave its reason alone.
  void fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (summary_.fault.empty()) summary_.fault = why;
    stopped_ = true;
    wakeEveryone();
  }

  // Called with `mutex_` held, after a flag changed that every waiting loop tests.
  void wakeEveryone() {
    frameQueued_.notify_all();
    resultReady_.notify_all();
    roomForFrame_.notify_all();
  }

  void finishInput() {
    std::lock_guard<std::mutex> lock(mutex_);
    inputDone_ = true;
    wakeEveryone();
  }

  void readLoop(FrameSource& source, size_t inFlightLimit) {
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Frames queued, being encoded or waiting to be written all count: with a limit of 10, the
        // reader sleeps once 10 frames are unwritten.
        roomForFrame_.wait(lock, [&] { return stopped_ || read_ - written_ < inFlightLimit; });
        if (stopped_) return;
      }
      // Reads without the lock, so workers and the writer go on during slow input. Only this
      // thread calls next().
      std::optional<RawFrame> raw = source.next();
      if (!raw) return;
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted and queued under one lock, so `read_` never lags behind what the workers can take.
      ++read_;
      queue_.push_back(std::move(*raw));
      frameQueued_.notify_one();
    }
  }

  void workLoop(FrameSource& source) {
    // Each worker keeps its own encoder across frames, so encoding needs no lock.
    brennic::tamsel::JpegEncoderHelper encoder;
    while (true) {
      RawFrame raw;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        frameQueued_.wait(lock, [&] { return stopped_ || !queue_.empty() || inputDone_; });
        // The end of input alone does not stop a worker: it leaves once the queue is empty too. A
        // stop abandons the frames still queued.
        if (stopped_ || queue_.empty()) return;
        raw = std::move(queue_.front());
        queue_.pop_front();
      }
      Result result;
      if (source.prepare(raw, result.readError)) {
        result.encoded = encodeFrame(encoder, job_, raw, 1);
      }
      if (result.encoded.ok) {
        const auto* bytes = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
        // The copy is needed because this encoder starts on another frame while the result waits
        // for its turn.
        result.jpeg.assign(bytes, bytes + encoder.getCompressedImageSize());
      }
      const size_t index = raw.index;
      raw = RawFrame{};  // the input buffer goes back for reuse
      std::lock_guard<std::mutex> lock(mutex_);
      // Failed frames are stored as well; the writer goes by consecutive numbers and would wait
      // for a missing one.
      results_.emplace(index, std::move(result));
      resultReady_.notify_all();
    }
  }

  // Relies on the source numbering its frames 0, 1, 2 and so on in reading order. If frame 1
  // finishes before frame 0, it stays in `results_` until 0 is written.
  void writeLoop() {
    for (size_t next = 0;; ++next) {
      Result result;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        resultReady_.wait(lock, [&] {
          // After 3 frames, `next` is 3 and equals `read_`, which ends the loop; for empty input
          // both are 0. Without `inputDone_`, the writer would quit whenever it had caught up with
          // the reader.
          return stopped_ || results_.count(next) > 0 || (inputDone_ && next == read_);
        });
        if (stopped_ || results_.count(next) == 0) return;
        result = std::move(results_[next]);
        results_.erase(next);
      }
      // Runs without the lock, so slow output does not hold up the reader or the workers.
      writeResult(next, result);
      std::lock_guard<std::mutex> lock(mutex_);
      // Failed frames count too, otherwise they would use up the reader's limit for good.
      ++written_;
      // An output path that is the input ends the run at once; other write failures cost only
      // their own frame.
      if (summary_.outputIsInput) {
        stopped_ = true;
        wakeEveryone();
        return;
      }
      roomForFrame_.notify_one();
    }
  }

  // Runs on the writer's thread alone, which is why it updates the summary without the lock.
  void writeResult(size_t index, const Result& result) {
    const std::string path = path_.forFrame(index);
    ++summary_.frames;
    std::string error;
    if (!result.readError.empty()) {
      ++summary_.failed;
      printError("frame " + std::to_string(index) + ": " + result.readError);
    } else if (!result.encoded.ok) {
      ++summary_.failed;
      printError(notEncoded(index, result.encoded.error, path));
    } else {
      const WriteOutcome outcome = writeOutput(path, result.jpeg.data(), result.jpeg.size(), error);
      if (outcome != WriteOutcome::kWritten) {
        ++summary_.failed;
        summary_.outputIsInput = outcome == WriteOutcome::kIsInput;
        printError(error);
      } else {
        summary_.bytes += result.jpeg.size();
        // After standard output has failed once, no more stats are tried, so the error is printed
        // once; the JPEGs are still written.
        if (result.encoded.stats && !summary_.statsLost) {
          summary_.statsLost = !printStats(job_.options, *result.encoded.stats);
        }
      }
    }
    if (showProgress_) drawProgress();
  }

  void drawProgress() const {
    constexpr int kBarWidth = 30;
    char bar[128];
    if (total_ && *total_ > 0) {
      // Multiplies before dividing to keep the fraction: 7 of 20 frames give 210 / 20 = 10 marks
      // and 20 blanks.
      const int filled = static_cast<int>(summary_.frames * kBarWidth / *total_);
      std::snprintf(bar, sizeof bar, "[%.*s%*s] %zu/%zu", filled, "##############################",
                    kBarWidth - filled, "", summary_.frames, *total_);
    } else {
      // Without a known total there is no fraction to draw, only a running count.
      std::snprintf(bar, sizeof bar, "%zu frames", summary_.frames);
    }
    showProgress(bar);
  }

  // A reference, so the job must outlive the pipeline.
  const EncodeJob& job_;
  const NumberedPath path_;
  const std::optional<size_t> total_;
  const bool showProgress_;

  // Guards the queue, the results, both counters, both flags and `summary_.fault`.
  std::mutex mutex_;
  std::condition_variable frameQueued_;
  std::condition_variable resultReady_;
  std::condition_variable roomForFrame_;
  std::deque<RawFrame> queue_;
  // Keyed by frame number, since workers finish out of order.
  std::map<size_t, Result> results_;
  size_t read_ = 0;
  size_t written_ = 0;
  bool inputDone_ = false;
  // Makes all loops leave without finishing their work, whereas `inputDone_` lets them finish what
  // was read.
  bool stopped_ = false;
  Summary summary_;  // the writer's own, but for `fault`
};

// The first numbered output that would replace the input, when the count
// is known and one would.
std::optional<std::string> outputNamingTheInput(const NumberedPath& path,
                                                std::optional<size_t> count) {
  // An unknown count skips the loop; a clash then shows up only when writeOutput() reports it for
  // that frame.
  for (size_t index = 0; count && index < *count; ++index) {
    if (isProtectedInput(path.forFrame(index))) return path.forFrame(index);
  }
  return std::nullopt;
}

}  // namespace

int encodeAllFrames(const EncodeJob& job, FrameSource& source) {
  const Options& options = job.options;
  std::optional<NumberedPath> path =
      NumberedPath::parse(options.output, options.startNumber.value_or(kFirstFileNumber));
  if (!path) {
    printError("--all: OUTPUT '" + options.output +
               "' needs one number such as %d or %04d for the frame");
    return kExitUsage;
  }
  // Checked before the pipeline starts, so a clash found here leaves no partial set of files.
  if (const auto clash = outputNamingTheInput(*path, knownFrames(source))) {
    printError(*clash + ": is the input file; nothing was written");
    return kExitUsage;
  }
  const unsigned jobs = options.jobs > 0 ? options.jobs : defaultJobs();
  const Clock::time_point start = Clock::now();
  AllFramesPipeline pipeline(job, *path, knownFrames(source));
  const AllFramesPipeline::Summary summary = pipeline.run(source, jobs);
  const double seconds = millisecondsSince(start) / 1000.0;
  endProgress();

  // The order matters: a fault explains a run cut short, so it comes before the checks on the
  // input, which could otherwise report a misleading reason.
  if (!summary.fault.empty()) {
    printError("stopped: " + summary.fault);
    return kExitEncodeFailed;
  }
  // writeResult() has already printed the line for this.
  if (summary.outputIsInput) return kExitUsage;
  if (!source.end().error.empty()) {
    printError(job.inputName + ": " + source.end().error);
    return kExitUsage;
  }
  if (summary.frames == 0) {
    printError(job.inputName + ": shorter than one " + job.layout.describe());
    return kExitUsage;
  }
  warnAboutTheEnd(job, source.end());
  char line[200];
  std::snprintf(
      line, sizeof line, "%zu frames in %.2f s (%.1f frames/s), %zu bytes%s", summary.frames,
      seconds, seconds > 0 ? summary.frames / seconds : 0.0, summary.bytes,
      summary.failed > 0 ? (", " + std::to_string(summary.failed) + " failed").c_str() : "");
  printNote(line);
  // Frames that failed do not stop the others, but one of them, or lost stats, is enough for a
  // failing exit status.
  return summary.failed > 0 || summary.statsLost ? kExitEncodeFailed : kExitOk;
}

}  // namespace tamsel_encode
