// The text of one log line, as every receiver of __brennic_log_print makes
// it: the stand-in library and programs that define the call themselves.
// Internal: not installed.
#ifndef BRENNIC_LOG_LINE_H_
#define BRENNIC_LOG_LINE_H_

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { BRENNIC_LOG_MAX_MESSAGE = 1024 };

struct brennic_log_line {
  const char* tag;                        // null when the call gave none or an empty one
  char message[BRENNIC_LOG_MAX_MESSAGE];  // formatted, cut to fit, trailing newlines removed
};

// Formats one call's message into `line`. Returns what vsnprintf returns:
// the formatted length before any cut, negative when nothing was formatted.
int brennic_log_format(struct brennic_log_line* line, const char* tag, const char* format,
                       va_list args);

#ifdef __cplusplus
}
#endif

#endif  // BRENNIC_LOG_LINE_H_
