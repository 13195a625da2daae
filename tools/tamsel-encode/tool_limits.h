// The numbers that bound tamsel-encode's options and inputs, named once for
// the checks, the help text and the messages alike.
#ifndef TAMSEL_TOOLS_TOOL_LIMITS_H_
#define TAMSEL_TOOLS_TOOL_LIMITS_H_

#include <cstddef>

namespace tamsel_encode {

constexpr int kMaxDimension = 65500;  // libjpeg's largest frame side
constexpr int kMinQuality = 1;
constexpr int kMaxQuality = 100;
constexpr int kDefaultQuality = 95;
constexpr unsigned long kMaxRestartRows = 65535;       // the DRI segment's 16 bits
constexpr unsigned kMaxThreads = 1024;                 // for -t and -j alike
constexpr size_t kSegmentPayload = 65533;              // the most one marker segment holds
constexpr size_t kFirstFileNumber = 1;                 // --all's first file, as ffmpeg's image2
constexpr unsigned long kMaxStartNumber = 2147483647;  // ffmpeg's start_number: an int

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_TOOL_LIMITS_H_
