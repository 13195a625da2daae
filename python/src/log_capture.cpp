#include "log_capture.h"

#include <pybind11/pybind11.h>

#include <cstdarg>
#include <cstdio>

#include "brennic/log.h"

namespace tamsel_python {
namespace {

namespace py = pybind11;

thread_local LogCapture* current = nullptr;

// Python's logging levels for the platform's priorities.
constexpr int kDebug = 10, kInfo = 20;

std::string formatLine(const char* format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

LogCapture::LogCapture() noexcept : outer_(current) { current = this; }

LogCapture::~LogCapture() { current = outer_; }

void LogCapture::keep(int priority, std::string line) noexcept {
  try {
    lines_.emplace_back(priority, std::move(line));
  } catch (...) {
    // Called from inside libjpeg's error handling: nothing may escape.
  }
}

void LogCapture::forward() {
  if (lines_.empty()) return;
  // Created once and never destroyed: it must outlive every module object.
  static py::object* logger =
      new py::object(py::module_::import("logging").attr("getLogger")("tamsel"));
  for (const auto& [priority, line] : lines_) {
    logger->attr("log")(priority >= BRENNIC_LOG_ERROR ? kInfo : kDebug, "%s", line);
  }
  lines_.clear();
}

}  // namespace tamsel_python

extern "C" int __brennic_log_print(int priority, const char* /*tag*/, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int written = -1;
  try {
    std::string line = tamsel_python::formatLine(format, arguments);
    written = static_cast<int>(line.size());
    if (tamsel_python::current != nullptr) {
      tamsel_python::current->keep(priority, std::move(line));
    } else {
      std::fprintf(stderr, "%c %s\n", priority >= BRENNIC_LOG_ERROR ? 'E' : 'I', line.c_str());
    }
  } catch (...) {
    // As above: a line lost to a failed allocation, nothing thrown.
  }
  va_end(arguments);
  return written;
}
