// The tool's messages, and its own __brennic_log_print: the library's lines
// arrive here instead of at the platform stand-in, so that they carry the
// tool's prefix and the frame they belong to, and info lines show only with -v.
#include "messages.h"

#include <brennic/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace tamsel_encode {
namespace {

std::atomic<bool> verboseLines{false};
std::atomic<bool> barShowing{false};
std::mutex terminal;  // whole lines and bar redraws never interleave
thread_local long long currentFrame = -1;

void printLine(const char* kind, const std::string& message) {
  std::lock_guard<std::mutex> lock(terminal);
  const std::string line =
      std::string(barShowing ? "\n" : "") + "tamsel-encode: " + kind + message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  barShowing = false;
}

}  // namespace

void printError(const std::string& message) { printLine("", message); }
void printWarning(const std::string& message) { printLine("warning: ", message); }
void printNote(const std::string& message) { printLine("note: ", message); }

void showProgress(const std::string& bar) {
  std::lock_guard<std::mutex> lock(terminal);
  std::fputs(("\r" + bar).c_str(), stderr);
  std::fflush(stderr);
  barShowing = true;
}

void endProgress() {
  std::lock_guard<std::mutex> lock(terminal);
  if (barShowing) std::fputc('\n', stderr);
  std::fflush(stderr);
  barShowing = false;
}

bool progressIsShowing() { return barShowing.load(std::memory_order_relaxed); }

void holdTerminal() { terminal.lock(); }

void setVerbose(bool verbose) { verboseLines = verbose; }
void setCurrentFrame(long long frame) { currentFrame = frame; }

}  // namespace tamsel_encode

extern "C" int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  using namespace tamsel_encode;
  const bool error = priority >= BRENNIC_LOG_ERROR;
  if ((error && currentFrame >= 0) || (!error && !verboseLines)) return 0;
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return length;
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  if (tag != nullptr && tag[0] != '\0') line = std::string(tag) + ": " + line;
  if (currentFrame >= 0) line = "frame " + std::to_string(currentFrame) + ": " + line;
  printError(line);
  return length;
}
