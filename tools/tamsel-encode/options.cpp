#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "messages.h"

namespace tamsel_encode {
namespace {

constexpr int kMaxDimension = 65500;
constexpr unsigned kMaxJobs = 1024;

constexpr const char* kUsage = R"(Usage: tamsel-encode [options] INPUT OUTPUT
       tamsel-encode [options] --pattern NAME OUTPUT

Encodes raw frames (planar YUV 4:2:0, NV12, NV21 or 8-bit grey, laid out as
ffmpeg -f rawvideo writes them) into baseline JPEG files.

  -s, --size WxH        frame size in pixels (required), 1 to 65500 each
  -f, --format FMT      i420 (default), nv12, nv21 or gray
      --gray            short for --format gray
  -q, --quality N       1 to 100 (default 95)
      --icc FILE        ICC payload, written unchanged as one APP2 segment
                        (at most 65533 bytes)
      --frame K         encode frame K (from 0) of a file that holds several
      --all             encode every frame; OUTPUT is then a pattern such as
                        out-%04d.jpg
  -j, --jobs N          worker threads for --all (default: the machine's cores)
      --stats[=json]    after encoding, decode the result and report bytes,
                        bits per pixel, PSNR of Y, Cb and Cr against the input
                        and the encode time (json: one object per frame)
      --pattern NAME    a built-in frame instead of INPUT: bars (colour bars)
                        or gradient (smooth gradients with fine detail)
  -v, --verbose         also show the library's info lines (errors always show)
  -h, --help            this help
      --version         the version

INPUT - reads standard input; OUTPUT - writes standard output (one frame only).
Each output is written to a temporary file beside it and renamed into place.
Exit status: 0 done, 1 an encode or a write failed, 2 usage or input error.

Examples:
  tamsel-encode -s 1920x1080 frame.yuv frame.jpg
  tamsel-encode -s 640x480 --gray -q 90 depth.raw depth.jpg
  tamsel-encode -s 1920x1080 -f nv12 --all video.nv12 out-%04d.jpg
  tamsel-encode -s 1920x1080 --frame 2 video.yuv third.jpg
  tamsel-encode -s 1920x1080 --stats frame.yuv frame.jpg
  tamsel-encode -s 1280x720 --pattern bars bars.jpg
  ffmpeg -i clip.mp4 -f rawvideo -pix_fmt yuv420p - | tamsel-encode -s 1280x720 --all - out-%04d.jpg
)";

enum LongOnly { kGray = 1000, kIcc, kFrame, kAll, kStats, kPattern, kVersion };

const option kLongOptions[] = {{"size", required_argument, nullptr, 's'},
                               {"format", required_argument, nullptr, 'f'},
                               {"gray", no_argument, nullptr, kGray},
                               {"quality", required_argument, nullptr, 'q'},
                               {"icc", required_argument, nullptr, kIcc},
                               {"frame", required_argument, nullptr, kFrame},
                               {"all", no_argument, nullptr, kAll},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"stats", optional_argument, nullptr, kStats},
                               {"pattern", required_argument, nullptr, kPattern},
                               {"verbose", no_argument, nullptr, 'v'},
                               {"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, kVersion},
                               {nullptr, 0, nullptr, 0}};

// A whole decimal number within [low, high]; nothing else accepted.
std::optional<unsigned long> parseNumber(const std::string& text, unsigned long low,
                                         unsigned long high) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool parseSize(const std::string& text, Options& options) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto width = parseNumber(text.substr(0, x), 1, kMaxDimension);
  const auto height = parseNumber(text.substr(x + 1), 1, kMaxDimension);
  if (!width || !height) return false;
  options.width = static_cast<int>(*width);
  options.height = static_cast<int>(*height);
  return true;
}

ParseOutcome usageError(const std::string& message) {
  printError(message + " (see tamsel-encode --help)");
  return ParseOutcome::kUsageError;
}

// One option; false with a message printed when its argument is bad.
bool applyOption(int code, const std::string& argument, Options& options) {
  switch (code) {
    case 's':
      if (parseSize(argument, options)) return true;
      printError("--size '" + argument + "': expected WxH, each 1 to 65500");
      return false;
    case 'f':
      if (const auto format = parseFrameFormat(argument)) {
        options.format = *format;
        return true;
      }
      printError("--format '" + argument + "': expected i420, nv12, nv21 or gray");
      return false;
    case kGray:
      options.format = FrameFormat::kGray;
      return true;
    case 'q':
      if (const auto quality = parseNumber(argument, 1, 100)) {
        options.quality = static_cast<int>(*quality);
        return true;
      }
      printError("--quality '" + argument + "': expected a whole number from 1 to 100");
      return false;
    case kIcc:
      options.iccPath = argument;
      return true;
    case kFrame:
      if (const auto frame = parseNumber(argument, 0, 4000000000ul)) {
        options.frame = *frame;
        return true;
      }
      printError("--frame '" + argument + "': expected a frame number from 0");
      return false;
    case kAll:
      options.all = true;
      return true;
    case 'j':
      if (const auto jobs = parseNumber(argument, 1, kMaxJobs)) {
        options.jobs = static_cast<unsigned>(*jobs);
        return true;
      }
      printError("--jobs '" + argument + "': expected a whole number from 1 to 1024");
      return false;
    case kStats:
      if (argument.empty() || argument == "text") {
        options.stats = StatsMode::kText;
        return true;
      }
      if (argument == "json") {
        options.stats = StatsMode::kJson;
        return true;
      }
      printError("--stats='" + argument + "': expected --stats or --stats=json");
      return false;
    case kPattern:
      options.pattern = argument;
      return true;
    case 'v':
      options.verbose = true;
      return true;
  }
  return false;
}

}  // namespace

ParseOutcome parseOptions(int argc, char** argv, Options& options) {
  opterr = 0;  // our own messages
  optind = 1;
  int code;
  while ((code = getopt_long(argc, argv, ":s:f:q:j:vh", kLongOptions, nullptr)) != -1) {
    if (code == 'h') {
      std::fputs(kUsage, stdout);
      return ParseOutcome::kExitSuccess;
    }
    if (code == kVersion) {
      std::printf("tamsel-encode %s\n", TAMSEL_VERSION);
      return ParseOutcome::kExitSuccess;
    }
    const std::string offending = argv[optind - 1];
    if (code == '?') return usageError("unknown option '" + offending + "'");
    if (code == ':') return usageError("option '" + offending + "' needs a value");
    if (!applyOption(code, optarg != nullptr ? optarg : "", options)) {
      return ParseOutcome::kUsageError;
    }
  }

  const int positional = argc - optind;
  const int expected = options.pattern.empty() ? 2 : 1;
  if (positional != expected) {
    return usageError(options.pattern.empty() ? "expected INPUT and OUTPUT"
                                              : "expected only OUTPUT with --pattern");
  }
  if (options.pattern.empty()) options.input = argv[optind++];
  options.output = argv[optind];
  if (options.width == 0) return usageError("--size WxH is required");
  if (options.all && options.frame) return usageError("--all and --frame exclude each other");
  if (options.all && options.output == "-") {
    return usageError("--all writes numbered files: OUTPUT cannot be -");
  }
  return ParseOutcome::kRun;
}

}  // namespace tamsel_encode
