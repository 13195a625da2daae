// The library's log lines, routed to Python's logging.
//
// The library writes every diagnostic through __brennic_log_print. The module
// defines that call itself, so an interpreter does not get a line on
// standard error for every frame: while a LogCapture is alive on a thread,
// the lines logged on that thread are kept, and forward() passes them to the
// logger "tamsel" (the success line at DEBUG, errors at INFO, since the
// exception raised carries the same text). Lines from threads without a
// capture are written to standard error as the platform's stand-in writes them.
#ifndef TAMSEL_PYTHON_LOG_CAPTURE_H_
#define TAMSEL_PYTHON_LOG_CAPTURE_H_

#include <string>
#include <utility>
#include <vector>

namespace tamsel_python {

class LogCapture {
 public:
  // Starts keeping this thread's lines; captures nest.
  LogCapture() noexcept;
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Called by the log hook on this thread; drops the line when memory runs out.
  void keep(int priority, std::string line) noexcept;
  // Hands the kept lines to logging and forgets them. Needs the GIL.
  void forward();

 private:
  std::vector<std::pair<int, std::string>> lines_;
  LogCapture* outer_;
};

}  // namespace tamsel_python

#endif  // TAMSEL_PYTHON_LOG_CAPTURE_H_
