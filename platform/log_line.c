#include "log_line.h"

#include <stdio.h>
#include <string.h>

int brennic_log_format(struct brennic_log_line* line, const char* tag, const char* format,
                       va_list args) {
  line->tag = tag != NULL && tag[0] != '\0' ? tag : NULL;
  const int length = vsnprintf(line->message, sizeof line->message, format, args);
  if (length < 0) return length;
  // Callers may or may not end their text in a newline; a line gets exactly one.
  size_t used = strlen(line->message);
  while (used > 0 && line->message[used - 1] == '\n') line->message[--used] = '\0';
  return length;
}
