// Stand-in for the platform's system log: one line per call on standard error.
#include "brennic/log.h"

#include <stdarg.h>
#include <stdio.h>

#include "log_line.h"

static char priorityLetter(int priority) {
  switch (priority) {
    case 2:
      return 'V';
    case 3:
      return 'D';
    case BRENNIC_LOG_INFO:
      return 'I';
    case 5:
      return 'W';
    case BRENNIC_LOG_ERROR:
      return 'E';
    case 7:
      return 'F';
    default:
      return '?';
  }
}

int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  struct brennic_log_line line;
  va_list args;
  va_start(args, format);
  const int length = brennic_log_format(&line, tag, format, args);
  va_end(args);
  if (length < 0) return length;
  // One fprintf per line, so that lines from several threads do not interleave.
  if (line.tag != NULL) {
    return fprintf(stderr, "%c %s: %s\n", priorityLetter(priority), line.tag, line.message);
  }
  return fprintf(stderr, "%c %s\n", priorityLetter(priority), line.message);
}
