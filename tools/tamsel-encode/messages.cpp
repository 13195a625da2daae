// The tool's messages, and its own __brennic_log_print: the library's lines
// arrive here instead of at the platform stand-in, so that they carry the
// tool's prefix and the frame they belong to, and info lines show only with -v.
#include "messages.h"

#include <brennic/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tamsel_encode {
namespace {

std::atomic<bool> verboseLines{false};
thread_local long long currentFrame = -1;

void printLine(const char* kind, const std::string& message) {
  // One call per line, so that lines of several threads do not mix.
  std::fprintf(stderr, "tamsel-encode: %s%s\n", kind, message.c_str());
}

}  // namespace

void printError(const std::string& message) { printLine("", message); }
void printWarning(const std::string& message) { printLine("warning: ", message); }
void printNote(const std::string& message) { printLine("note: ", message); }
void setVerbose(bool verbose) { verboseLines = verbose; }
void setCurrentFrame(long long frame) { currentFrame = frame; }

}  // namespace tamsel_encode

extern "C" int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  using namespace tamsel_encode;
  if (priority < BRENNIC_LOG_ERROR && !verboseLines) return 0;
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
  printLine("", line);
  return length;
}
