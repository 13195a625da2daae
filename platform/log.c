// Stand-in for the platform's system log: one line per call on standard error.
#include "brennic/log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

enum { kMaxLineLength = 1024 };

static char priorityLetter(int priority) {
  switch (priority) {
    case 2: return 'V';
    case 3: return 'D';
    case BRENNIC_LOG_INFO: return 'I';
    case 5: return 'W';
    case BRENNIC_LOG_ERROR: return 'E';
    case 7: return 'F';
    default: return '?';
  }
}

int __brennic_log_print(int priority, const char* tag, const char* format, ...) {
  char text[kMaxLineLength];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return length;

  // Callers may or may not end their text in a newline; the line gets exactly one.
  size_t used = strlen(text);
  while (used > 0 && text[used - 1] == '\n') text[--used] = '\0';

  // One fprintf per line, so that lines from several threads do not interleave.
  if (tag != NULL && tag[0] != '\0') {
    return fprintf(stderr, "%c %s: %s\n", priorityLetter(priority), tag, text);
  }
  return fprintf(stderr, "%c %s\n", priorityLetter(priority), text);
}
