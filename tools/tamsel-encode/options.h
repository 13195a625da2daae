// Command line of tamsel-encode: what the user asked for, checked.
#ifndef TAMSEL_TOOLS_OPTIONS_H_
#define TAMSEL_TOOLS_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <string>

#include "frame_format.h"

namespace tamsel_encode {

enum class StatsMode { kNone, kText, kJson };

struct Options {
  std::string input;    // a path, or "-" for standard input; empty with a pattern
  std::string output;   // a path, "-" for standard output, or a pattern with --all
  std::string pattern;  // a built-in frame instead of the input
  int width = 0;
  int height = 0;
  FrameFormat format = FrameFormat::kI420;
  int quality = 95;
  std::string iccPath;
  std::optional<size_t> frame;  // --frame K
  bool all = false;
  unsigned jobs = 0;  // 0: the machine's cores
  StatsMode stats = StatsMode::kNone;
  bool verbose = false;
};

// What parsing decided.
enum class ParseOutcome { kRun, kExitSuccess, kUsageError };

// Parses argv into `options`. Prints help or version itself (kExitSuccess),
// and one "tamsel-encode: " line on standard error for a usage error.
ParseOutcome parseOptions(int argc, char** argv, Options& options);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_OPTIONS_H_
