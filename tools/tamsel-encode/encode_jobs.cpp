#include "encode_jobs.h"

#include <tamsel/jpeg_encoder_helper.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_format.h"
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
  double milliseconds = 0;
  std::optional<FrameStats> stats;
};

EncodedFrame encodeFrame(brennic::tamsel::JpegEncoderHelper& encoder, const Options& options,
                         const std::vector<uint8_t>& icc, const RawFrame& raw) {
  const LibraryFrame frame(options.format, options.width, options.height, raw.data);
  setCurrentFrame(static_cast<long long>(raw.index));
  EncodedFrame result;
  const Clock::time_point start = Clock::now();
  result.ok = encoder.compressImage(frame.data(), options.width, options.height, options.quality,
                                    icc.empty() ? nullptr : icc.data(),
                                    static_cast<unsigned>(icc.size()), frame.singleChannel());
  result.milliseconds = millisecondsSince(start);
  setCurrentFrame(-1);
  if (result.ok && options.stats != StatsMode::kNone) {
    result.stats = measureFrame(raw.index, frame, options.width, options.height,
                                static_cast<const uint8_t*>(encoder.getCompressedImagePtr()),
                                encoder.getCompressedImageSize(), result.milliseconds);
  }
  return result;
}

// Stats go to standard output, or to standard error when the JPEG goes there.
void printStats(const Options& options, const FrameStats& stats) {
  const std::string line =
      options.stats == StatsMode::kJson ? formatStatsJson(stats) : formatStatsText(stats);
  std::FILE* to = options.output == "-" ? stderr : stdout;
  std::fprintf(to, "%s\n", line.c_str());
  std::fflush(to);
}

std::string frameDescription(const Options& options) {
  return std::to_string(options.width) + "x" + std::to_string(options.height) + " " +
         frameFormatName(options.format) + " frame (" +
         std::to_string(fileFrameSize(options.format, options.width, options.height)) + " bytes)";
}

void warnAboutTrailingBytes(const FrameSource& source, const std::string& inputName) {
  if (source.trailingBytes() > 0) {
    printWarning(inputName + ": " + std::to_string(source.trailingBytes()) +
                 " bytes at the end make no whole frame and were not encoded");
  }
}

// Counts the frames of a stream from here to its end; a file knows its count.
size_t countFrames(FrameSource& source, size_t alreadyRead) {
  if (const auto known = source.knownFrameCount()) return *known;
  size_t count = alreadyRead;
  while (source.next()) ++count;
  return count;
}

}  // namespace

int encodeOneFrame(const Options& options, const std::vector<uint8_t>& icc, FrameSource& source,
                   const std::string& inputName) {
  const size_t wanted = options.frame.value_or(0);
  const bool skipped = source.skip(wanted);
  std::optional<RawFrame> raw;
  if (skipped) raw = source.next();
  if (!raw) {
    if (!source.readError().empty()) {
      printError(inputName + ": " + source.readError());
      return kExitUsage;
    }
    const size_t frames = countFrames(source, skipped ? wanted : 0);
    if (frames == 0) {
      printError(inputName + ": shorter than one " + frameDescription(options));
    } else {
      printError("--frame " + std::to_string(wanted) + ": " + inputName + " holds " +
                 std::to_string(frames) + (frames == 1 ? " frame" : " frames"));
    }
    return kExitUsage;
  }

  brennic::tamsel::JpegEncoderHelper encoder;
  const EncodedFrame encoded = encodeFrame(encoder, options, icc, *raw);
  if (!encoded.ok) {
    printError("frame " + std::to_string(raw->index) + ": not encoded; " + options.output +
               " was not written");
    return kExitEncodeFailed;
  }
  std::string error;
  if (!writeOutput(options.output, encoder.getCompressedImagePtr(),
                   encoder.getCompressedImageSize(), error)) {
    printError(error);
    return kExitEncodeFailed;
  }
  if (encoded.stats) printStats(options, *encoded.stats);

  const size_t frames = countFrames(source, raw->index + 1);
  if (frames > 1 && !options.frame) {
    printNote(inputName + " holds " + std::to_string(frames) +
              " frames; encoded frame 0 (--frame K picks another, --all encodes every one)");
  }
  warnAboutTrailingBytes(source, inputName);
  return kExitOk;
}

namespace {

// The state the reader, the workers and the writer of --all share.
class AllFramesPipeline {
 public:
  AllFramesPipeline(const Options& options, const std::vector<uint8_t>& icc, NumberedPath path,
                    std::optional<size_t> total)
      : options_(options),
        icc_(icc),
        path_(std::move(path)),
        total_(total),
        showProgress_(isatty(STDERR_FILENO) == 1) {}

  struct Summary {
    size_t frames = 0;
    size_t failed = 0;
    size_t bytes = 0;
  };

  Summary run(FrameSource& source, unsigned jobs) {
    // At most this many frames are read but not yet written, bounding memory.
    const size_t inFlightLimit = 2 * static_cast<size_t>(jobs) + 2;
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < jobs; ++j) {
      workers.emplace_back([this, &source] { workLoop(source); });
    }
    std::thread writer([this] { writeLoop(); });

    // A file is read by the workers themselves, each its own frames, so that
    // reading scales with them; a stream is read here, in order.
    const std::optional<size_t> count = source.knownFrameCount();
    for (size_t index = 0;; ++index) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        roomForFrame_.wait(lock, [&] { return read_ - written_ < inFlightLimit; });
      }
      std::optional<RawFrame> raw;
      if (count) {
        if (index < *count) raw = RawFrame{index, nullptr, nullptr};
      } else {
        raw = source.next();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (!raw) {
        inputDone_ = true;
        frameQueued_.notify_all();
        resultReady_.notify_all();
        break;
      }
      ++read_;
      queue_.push_back(std::move(*raw));
      frameQueued_.notify_one();
    }
    for (std::thread& worker : workers) worker.join();
    writer.join();
    return summary_;
  }

 private:
  struct Result {
    std::vector<uint8_t> jpeg;
    EncodedFrame encoded;
    std::string readError;
  };

  void workLoop(FrameSource& source) {
    brennic::tamsel::JpegEncoderHelper encoder;
    while (true) {
      RawFrame raw;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        frameQueued_.wait(lock, [&] { return !queue_.empty() || inputDone_; });
        if (queue_.empty()) return;
        raw = std::move(queue_.front());
        queue_.pop_front();
      }
      Result result;
      if (raw.data == nullptr) {
        if (std::optional<RawFrame> read = source.readFrameAt(raw.index, result.readError)) {
          raw = std::move(*read);
        }
      }
      if (raw.data != nullptr) result.encoded = encodeFrame(encoder, options_, icc_, raw);
      if (result.encoded.ok) {
        const auto* bytes = static_cast<const uint8_t*>(encoder.getCompressedImagePtr());
        result.jpeg.assign(bytes, bytes + encoder.getCompressedImageSize());
      }
      const size_t index = raw.index;
      raw = RawFrame{};  // the input buffer is no longer needed
      std::lock_guard<std::mutex> lock(mutex_);
      results_.emplace(index, std::move(result));
      resultReady_.notify_all();
    }
  }

  void writeLoop() {
    for (size_t next = 0;; ++next) {
      Result result;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        resultReady_.wait(
            lock, [&] { return results_.count(next) > 0 || (inputDone_ && next == read_); });
        if (results_.count(next) == 0) return;
        result = std::move(results_[next]);
        results_.erase(next);
      }
      writeResult(next, result);
      std::lock_guard<std::mutex> lock(mutex_);
      ++written_;
      roomForFrame_.notify_one();
    }
  }

  void writeResult(size_t index, const Result& result) {
    const std::string path = path_.forFrame(index);
    ++summary_.frames;
    std::string error;
    if (!result.readError.empty()) {
      ++summary_.failed;
      printError("frame " + std::to_string(index) + ": " + result.readError);
    } else if (!result.encoded.ok) {
      ++summary_.failed;
      printError("frame " + std::to_string(index) + ": not encoded; " + path + " was not written");
    } else if (!writeOutput(path, result.jpeg.data(), result.jpeg.size(), error)) {
      ++summary_.failed;
      printError(error);
    } else {
      summary_.bytes += result.jpeg.size();
      if (result.encoded.stats) printStats(options_, *result.encoded.stats);
    }
    if (showProgress_) drawProgress();
  }

  void drawProgress() const {
    constexpr int kBarWidth = 30;
    if (total_ && *total_ > 0) {
      const int filled = static_cast<int>(summary_.frames * kBarWidth / *total_);
      std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "##############################",
                   kBarWidth - filled, "", summary_.frames, *total_);
    } else {
      std::fprintf(stderr, "\r%zu frames", summary_.frames);
    }
    std::fflush(stderr);
  }

  const Options& options_;
  const std::vector<uint8_t>& icc_;
  const NumberedPath path_;
  const std::optional<size_t> total_;
  const bool showProgress_;

  std::mutex mutex_;
  std::condition_variable frameQueued_;
  std::condition_variable resultReady_;
  std::condition_variable roomForFrame_;
  std::deque<RawFrame> queue_;
  std::map<size_t, Result> results_;
  size_t read_ = 0;
  size_t written_ = 0;
  bool inputDone_ = false;
  Summary summary_;  // the writer's own
};

}  // namespace

int encodeAllFrames(const Options& options, const std::vector<uint8_t>& icc, FrameSource& source,
                    const std::string& inputName) {
  std::optional<NumberedPath> path = NumberedPath::parse(options.output);
  if (!path) {
    printError("--all: OUTPUT '" + options.output +
               "' needs one number such as %d or %04d for the frame");
    return kExitUsage;
  }
  const unsigned jobs =
      options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  const Clock::time_point start = Clock::now();
  AllFramesPipeline pipeline(options, icc, *path, source.knownFrameCount());
  const AllFramesPipeline::Summary summary = pipeline.run(source, jobs);
  const double seconds = millisecondsSince(start) / 1000.0;
  if (isatty(STDERR_FILENO) == 1 && summary.frames > 0) std::fputc('\n', stderr);

  if (!source.readError().empty()) {
    printError(inputName + ": " + source.readError());
    return kExitUsage;
  }
  if (summary.frames == 0) {
    printError(inputName + ": shorter than one " + frameDescription(options));
    return kExitUsage;
  }
  warnAboutTrailingBytes(source, inputName);
  char line[200];
  std::snprintf(
      line, sizeof line, "%zu frames in %.2f s (%.1f frames/s), %zu bytes%s", summary.frames,
      seconds, seconds > 0 ? summary.frames / seconds : 0.0, summary.bytes,
      summary.failed > 0 ? (", " + std::to_string(summary.failed) + " failed").c_str() : "");
  printNote(line);
  return summary.failed > 0 ? kExitEncodeFailed : kExitOk;
}

}  // namespace tamsel_encode
