// The platform's system-log call.
//
// On the target platform this function is part of the system; this header and
// the small libbrennic_log library stand in for it elsewhere. The stand-in
// writes each line to standard error, prefixed with its priority letter.
//
// A program that defines __brennic_log_print itself (with C linkage) receives
// every line instead: libraries that log resolve the call through the dynamic
// linker, and a definition in the executable comes first.
#ifndef BRENNIC_LOG_H_
#define BRENNIC_LOG_H_

#ifdef __cplusplus
extern "C" {
#endif

// Priorities used by the platform's log.
enum {
  BRENNIC_LOG_INFO = 4,
  BRENNIC_LOG_ERROR = 6,
};

// Writes one line. `tag` may be null; `format` is printf-style. The result
// is the number of bytes written, or a negative value when nothing was.
__attribute__((visibility("default"), format(printf, 3, 4))) int __brennic_log_print(
    int priority, const char* tag, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif  // BRENNIC_LOG_H_
