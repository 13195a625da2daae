// The tool's messages, and its own __brennic_log_print: the library's lines
// arrive here instead of at the platform stand-in, so that they carry the
// tool's prefix and the frame they belong to, and info lines show only with -v.
#include "messages.h"

#include <brennic/log.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <string>

#include "log_line.h"
#include "output.h"

namespace tamsel_encode {
namespace {

std::atomic<bool> verboseLines{false};
std::atomic<bool> barShowing{false};
std::timed_mutex terminal;  // whole lines and bar redraws never interleave
std::atomic<bool> terminalClosed{false};
// How long a stop waits for a line being written: a terminal takes a line at
// once, while a pipe nobody reads may never take it.
constexpr std::chrono::milliseconds kLastLineWait{200};
thread_local long long currentFrame = -1;

// Straight to the descriptor, not through stdio: a write blocked on a full
// pipe then holds no stdio lock that the process's exit could wait for.
void writeTerminal(const std::string& text) {
  if (!writeAll(STDERR_FILENO, text.data(), text.size())) {
    // nothing more can be done about a failing standard error
  }
}

void printLine(const char* kind, const std::string& message) {
  std::lock_guard<std::timed_mutex> lock(terminal);
  if (terminalClosed) return;
  writeTerminal(std::string(barShowing ? "\n" : "") + "tamsel-encode: " + kind + message + "\n");
  barShowing = false;
}

}  // namespace

void printError(const std::string& message) { printLine("", message); }
void printWarning(const std::string& message) { printLine("warning: ", message); }
void printNote(const std::string& message) { printLine("note: ", message); }

void showProgress(const std::string& bar) {
  std::lock_guard<std::timed_mutex> lock(terminal);
  if (terminalClosed) return;
  writeTerminal("\r" + bar);
  barShowing = true;
}

void endProgress() {
  std::lock_guard<std::timed_mutex> lock(terminal);
  if (terminalClosed) return;
  if (barShowing) writeTerminal("\n");
  barShowing = false;
}

bool progressIsShowing() { return barShowing.load(std::memory_order_relaxed); }

bool closeTerminal() {
  terminalClosed = true;
  return terminal.try_lock_for(kLastLineWait);
}

void setVerbose(bool verbose) { verboseLines = verbose; }
void setCurrentFrame(long long frame) { currentFrame = frame; }

}  // namespace tamsel_encode

extern "C" int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  using namespace tamsel_encode;
  const bool error = priority >= BRENNIC_LOG_ERROR;
  if ((error && currentFrame >= 0) || (!error && !verboseLines)) return 0;
  brennic_log_line formatted;
  va_list args;
  va_start(args, format);
  const int length = brennic_log_format(&formatted, tag, format, args);
  va_end(args);
  if (length < 0) return length;
  std::string line = formatted.message;
  if (formatted.tag != nullptr) line = std::string(formatted.tag) + ": " + line;
  if (currentFrame >= 0) line = "frame " + std::to_string(currentFrame) + ": " + line;
  printError(line);
  return length;
}
