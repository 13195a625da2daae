// Command line of tamsel-encode: what the user asked for, checked.
#ifndef TAMSEL_TOOLS_OPTIONS_H_
#define TAMSEL_TOOLS_OPTIONS_H_

#include <tamsel/frame.h>

#include <cstddef>
#include <optional>
#include <string>

#include "frame_format.h"
#include "tool_limits.h"

namespace tamsel_encode {

enum class StatsMode { kNone, kText, kJson };

struct Options {
  std::string input;    // a path, or "-" for standard input; empty with a pattern
  std::string output;   // a path, "-" for standard output, or a pattern with --all
  std::string pattern;  // a built-in frame instead of the input
  int width = 0;        // 0: from a YUV4MPEG2 header
  int height = 0;
  std::optional<FrameFormat> format;                  // unset: i420, or the header's
  std::optional<brennic::tamsel::SampleRange> range;  // unset: full, or the header's
  int quality = kDefaultQuality;
  bool accurateDct = true;
  bool optimizeHuffman = false;
  int restartRows = 0;
  brennic::tamsel::Subsampling subsampling = brennic::tamsel::Subsampling::kFrame;
  std::optional<int> threads;   // -t; 0: one per core
  std::string iccPath;          // an ICC profile file
  std::string app2Path;         // a raw APP2 payload
  std::string exifPath;         // an EXIF payload
  std::optional<size_t> frame;  // --frame K
  bool all = false;
  std::optional<size_t> startNumber;  // the first file's number with --all; unset: 1
  unsigned jobs = 0;                  // 0: the default for the machine
  StatsMode stats = StatsMode::kNone;
  bool verbose = false;
};

// What parsing decided.
enum class ParseOutcome { kRun, kExitSuccess, kUsageError, kOutputFailed };

// Parses argv into `options`. Prints help or version itself (kExitSuccess,
// or kOutputFailed with one line when standard output does not take them),
// and one "tamsel-encode: " line on standard error for a usage error.
ParseOutcome parseOptions(int argc, char** argv, Options& options);

// Flushes standard output; false with one line printed when what was
// written to it (now or before) did not arrive.
bool flushStandardOutput();

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_OPTIONS_H_
