// Captures the library's log lines: the test binary defines __brennic_log_print
// itself, and the dynamic linker sends the library's calls here.
#ifndef TAMSEL_TESTS_LOG_CAPTURE_H_
#define TAMSEL_TESTS_LOG_CAPTURE_H_

#include <ostream>
#include <string>
#include <vector>

namespace tamsel_test {

struct LogLine {
  int priority;
  bool hasTag;
  std::string format;
  std::string text;
  bool operator==(const LogLine& other) const {
    return priority == other.priority && hasTag == other.hasTag && format == other.format &&
           text == other.text;
  }
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{priority " << line.priority << (line.hasTag ? ", tagged" : "") << ", format \""
             << line.format << "\", text \"" << line.text << "\"}";
}

// Lines logged since the last call, oldest first; clears the record.
std::vector<LogLine> takeLogLines();

// An error line as libjpeg's messages are logged: "%s\n" with the message.
LogLine libjpegErrorLine(const std::string& message);
// The feeders' line for a batch that libjpeg did not take whole.
LogLine refusedBatchLine();
// The line for a null image.
LogLine missingImageLine();
// The success line of compressImage().
LogLine successLine(int frameSize, int width, int height, size_t streamSize);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_LOG_CAPTURE_H_
