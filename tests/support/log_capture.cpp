/*
 * Records the log calls the tests trigger and builds the lines they expect. The logging function
 * formats each call into a LogLine and appends it to one process-wide vector, which takeLogLines()
 * empties; one mutex guards both. The remaining functions build expected lines without touching
 * the record.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "allocation_faults.h"

namespace {

std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read or change the vector only with logMutex() held.
std::vector<tamsel_test::LogLine>& logLines() {
  static std::vector<tamsel_test::LogLine> lines;
  return lines;
}

std::string formatLine(const char* format, va_list args) {
  char text[1024];
  // Text beyond 1023 characters is cut off.
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

extern "C" int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  const tamsel_test::UncountedAllocations uncounted;
  va_list args;
  va_start(args, format);
  tamsel_test::LogLine line{priority, tag != nullptr, format, formatLine(format, args)};
  va_end(args);
  std::lock_guard<std::mutex> lock(logMutex());
  logLines().push_back(std::move(line));
  // The size is read before `lock` is released, so back() is still this call's line.
  return static_cast<int>(logLines().back().text.size());
}

namespace tamsel_test {

std::vector<LogLine> takeLogLines() {
  std::lock_guard<std::mutex> lock(logMutex());
  std::vector<LogLine> lines;
  // Swapping with an empty vector returns and clears the record in one step.
  lines.swap(logLines());
  return lines;
}

LogLine libjpegErrorLine(const std::string& message) { return {6, false, "%s\n", message + "\n"}; }

LogLine refusedBatchLine() {
  const std::string text = "Number of processed lines does not equal input lines.";
  return {6, false, text, text};
}

LogLine missingImageLine() {
  const std::string text = "No image to compress: the image pointer is null.";
  return {6, false, text, text};
}

LogLine successLine(int frameSize, int width, int height, size_t streamSize) {
  char text[128];
  std::snprintf(text, sizeof text, "Compressed JPEG: %d[%dx%d] -> %zu bytes", frameSize, width,
                height, streamSize);
  return {4, false, "Compressed JPEG: %d[%dx%d] -> %zu bytes", text};
}

}  // namespace tamsel_test
