/*
 * Turns the command line into an Options value, or into a decision to stop. parseOptions copies
 * argv with cjpeg's spellings swapped for long options, runs getopt_long over the copy and hands
 * each option to applyOption, which checks the argument and stores it. Help and version are
 * answered inside that loop and end it at once. Rules that tie several options together, such as
 * --all against --frame, wait until the loop is done, so the order on the command line does not
 * matter to them. The scan uses getopt's global variables, so two parses must not run at the same
 * time.
 */
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messages.h"
#include "patterns.h"
#include "tool_limits.h"

namespace tamsel_encode {
namespace {

using brennic::tamsel::SampleRange;
using brennic::tamsel::Subsampling;

// One accepted spelling per row, so a sampling may have several rows, as grey does for "gray" and
// "grey".
struct SubsamplingName {
  Subsampling subsampling;
  const char* name;     // for --subsampling
  const char* factors;  // cjpeg's -sample, luma's HxV; null for grey
};
constexpr SubsamplingName kSubsamplings[] = {
    {Subsampling::k444, "444", "1x1"},     {Subsampling::k422, "422", "2x1"},
    {Subsampling::k440, "440", "1x2"},     {Subsampling::k420, "420", "2x2"},
    {Subsampling::kGrey, "gray", nullptr}, {Subsampling::kGrey, "grey", nullptr}};

// --subsampling's names, or with `factors` cjpeg's -sample: the luma's HxV,
// optionally followed by the chroma's, which must be 1x1 (as cjpeg writes them).
std::optional<Subsampling> parseSubsampling(const std::string& text, bool factors) {
  std::string name = text;
  if (factors) {
    const size_t comma = name.find(',');
    if (comma != std::string::npos) {
      // The suffix is compared with its comma: "2x2,1x1,1x1" passes and is cut to "2x2", while
      // "2x2,2x1" is refused, because subsampled chroma factors would change what the luma's
      // factors mean.
      if (name.substr(comma) != ",1x1" && name.substr(comma) != ",1x1,1x1") return std::nullopt;
      name.resize(comma);
    }
  }
  for (const SubsamplingName& known : kSubsamplings) {
    const char* spelling = factors ? known.factors : known.name;
    // The null test must come first: the grey rows have no factors, and comparing a std::string
    // with a null pointer is undefined. It also means that -sample cannot select grey.
    if (spelling != nullptr && name == spelling) return known.subsampling;
  }
  return std::nullopt;
}

// cjpeg's single-dash options as our long ones, so that getopt does not
// read -sample as -s ample.
std::vector<char*> withCjpegSpellings(int argc, char** argv) {
  // Static because the returned vector keeps pointers to these arrays after the function ends, and
  // writable arrays because getopt_long takes char* elements.
  static char sample[] = "--sample", grayscale[] = "--grayscale";
  std::vector<char*> args(argv, argv + argc);
  for (char*& arg : args) {
    if (std::strcmp(arg, "-sample") == 0) arg = sample;
    if (std::strcmp(arg, "-grayscale") == 0 || std::strcmp(arg, "-greyscale") == 0) {
      arg = grayscale;
    }
  }
  // Keeps the argv convention that argv[argc] is null. The vector thus holds argc + 1 elements,
  // while the caller goes on passing the plain argc.
  args.push_back(nullptr);
  return args;
}

// The names in braces are placeholders that usageText replaces; a new one needs an entry in its
// table, or it is printed as it stands. {patterns} shares a line with "Encoding:" because
// patternHelp ends each of its entries with a newline.
constexpr const char* kUsage = R"(Usage: tamsel-encode [options] INPUT OUTPUT
       tamsel-encode [options] --pattern NAME OUTPUT

Encodes raw frames (8-bit grey, YUV or RGB, laid out as ffmpeg -f rawvideo
writes them), a YUV4MPEG2 stream (ffmpeg -f yuv4mpegpipe, .y4m) or binary
PGM and PPM images (P5, P6, maxval 255, as cjpeg reads them) into baseline
JPEG files.

Input:
  -s, --size WxH        frame size of raw input, 1 to {max-size} each (YUV4MPEG2,
                        PGM and PPM input carry their own, and are read
                        as such only without -s for PGM and PPM)
  -f, --format FMT      raw layout, by ffmpeg's -pix_fmt or [short] name
                        (default yuv420p):
{formats}      --gray            short for --format gray
      --range R         limited: studio-range samples (Y 16-235), as video
                        decoders give, converted to JPEG's full range;
                        full (default for raw input): used as they are.
                        YUV4MPEG2 input: its XCOLORRANGE, else limited
      --frame K         encode frame K (from 0) of an input holding several
      --all             encode every frame; OUTPUT is then a pattern such as
                        out-%04d.jpg, numbered from {first-number} as ffmpeg numbers
                        its images
      --start-number N  with --all, the first file's number (0 to
                        {max-start-number}; default {first-number})
      --pattern NAME    a built-in frame instead of INPUT:
{patterns}Encoding:
  -q, --quality N       {min-quality} to {max-quality} (default {default-quality})
      --subsampling S   the JPEG's sampling: 444, 422, 440, 420 or gray (the
                        luma alone); default the frame's own, 420 for RGB.
                        It may drop chroma the frame has, never add any
      -sample HxV       cjpeg's spelling: 1x1 (444), 2x1 (422), 1x2 (440),
                        2x2 (420), each optionally followed by ,1x1,1x1
      -grayscale        cjpeg's spelling of --subsampling gray
      --dct int|fast    the DCT: int, the accurate integer one (default), or
                        fast, the less accurate one
      --accurate-dct    short for --dct int
      --fast-dct        short for --dct fast
      --optimize        Huffman tables optimised for each frame
      --restart N       a restart marker every N MCU rows (0 to {max-restart})
  -t, --threads N       threads for one frame (0: one per core; default 1);
                        above 1 this puts restart markers in the stream
  -j, --jobs N          frames encoded at once with --all (default: four
                        fifths of the cores this process may run on, when
                        above 4, else all of them)
Metadata:
      --icc FILE        an ICC profile (.icc, .icm), embedded as standard
                        ICC_PROFILE APP2 chunks, any size
      --app2 FILE       a raw APP2 payload written unchanged as one segment
                        (at most {segment} bytes), for callers who build it,
                        after the EXIF segment
      --exif FILE       an EXIF payload (with or without "Exif\0\0") as APP1
Reports:
      --stats[=json]    after encoding, decode the result and report bytes,
                        bits per pixel, PSNR of each component it holds (Y,
                        Cb, Cr) against the frame as it was sampled for it
                        ("exact" when identical) and the encode time
      -v, --verbose     also show the library's info lines (errors always show)
  -h, --help            this help
      --version         the version

INPUT - reads standard input; OUTPUT - writes standard output (one frame only).
A regular output file is written to a temporary file beside it and renamed
into place, keeping its permissions; devices and FIFOs are written directly.
Exit status: 0 done, 1 an encode or a write failed, 2 usage or input error,
128+N stopped by signal N (partial files removed).

Examples:
  tamsel-encode -s 1920x1080 frame.yuv frame.jpg
  tamsel-encode -s 640x480 --gray -q 90 depth.raw depth.jpg
  tamsel-encode -s 1920x1080 -f nv12 --all video.nv12 out-%04d.jpg
  tamsel-encode -s 1920x1080 --frame 2 video.yuv third.jpg
  tamsel-encode -s 1920x1080 --stats frame.yuv frame.jpg
  tamsel-encode -s 1280x720 --pattern bars bars.jpg
  tamsel-encode -s 640x480 -f yuyv422 webcam.yuyv webcam.jpg
  tamsel-encode -s 1920x1080 -f bgra --subsampling 444 screen.bgra screen.jpg
  tamsel-encode -grayscale photo.ppm photo.jpg
  tamsel-encode --icc sRGB.icc clip.y4m first.jpg
  ffmpeg -i clip.mp4 -f yuv4mpegpipe - | tamsel-encode --all - out-%04d.jpg
  ffmpeg -i clip.mp4 -f rawvideo -pix_fmt yuv420p - |
      tamsel-encode -s 1280x720 --range limited --all - out-%04d.jpg
)";

// Codes for options without a short letter. They start at 1000, above any character value, so that
// a result of getopt_long cannot be mistaken for a letter, '?' or ':'.
enum LongOnly {
  kGray = 1000,
  kSubsampling,
  kSample,
  kGrayscale,
  kRange,
  kDct,
  kAccurateDct,
  kFastDct,
  kStartNumber,
  kOptimize,
  kRestart,
  kIcc,
  kApp2,
  kExif,
  kFrame,
  kAll,
  kStats,
  kPattern,
  kVersion
};

// With a null flag pointer, getopt_long returns the last column, which is the code parseOptions
// and applyOption switch on. "sample" and "grayscale" are the names withCjpegSpellings rewrites
// to. The row of zeros ends the table and must stay last.
const option kLongOptions[] = {{"size", required_argument, nullptr, 's'},
                               {"format", required_argument, nullptr, 'f'},
                               {"gray", no_argument, nullptr, kGray},
                               {"subsampling", required_argument, nullptr, kSubsampling},
                               {"sample", required_argument, nullptr, kSample},
                               {"grayscale", no_argument, nullptr, kGrayscale},
                               {"range", required_argument, nullptr, kRange},
                               {"quality", required_argument, nullptr, 'q'},
                               {"dct", required_argument, nullptr, kDct},
                               {"accurate-dct", no_argument, nullptr, kAccurateDct},
                               {"fast-dct", no_argument, nullptr, kFastDct},
                               {"start-number", required_argument, nullptr, kStartNumber},
                               {"optimize", no_argument, nullptr, kOptimize},
                               {"restart", required_argument, nullptr, kRestart},
                               {"threads", required_argument, nullptr, 't'},
                               {"icc", required_argument, nullptr, kIcc},
                               {"app2", required_argument, nullptr, kApp2},
                               {"exif", required_argument, nullptr, kExif},
                               {"frame", required_argument, nullptr, kFrame},
                               {"all", no_argument, nullptr, kAll},
                               {"jobs", required_argument, nullptr, 'j'},
                               {"stats", optional_argument, nullptr, kStats},
                               {"pattern", required_argument, nullptr, kPattern},
                               {"verbose", no_argument, nullptr, 'v'},
                               {"help", no_argument, nullptr, 'h'},
                               {"version", no_argument, nullptr, kVersion},
                               {nullptr, 0, nullptr, 0}};

// The help text with its {names} filled in from the values the checks use.
std::string usageText() {
  const std::pair<const char*, std::string> fields[] = {
      {"{max-size}", std::to_string(kMaxDimension)},
      {"{formats}", frameFormatHelp("                        ")},
      {"{patterns}", patternHelp("                        ")},
      {"{min-quality}", std::to_string(kMinQuality)},
      {"{max-quality}", std::to_string(kMaxQuality)},
      {"{default-quality}", std::to_string(kDefaultQuality)},
      {"{max-restart}", std::to_string(kMaxRestartRows)},
      {"{segment}", std::to_string(kSegmentPayload)},
      {"{first-number}", std::to_string(kFirstFileNumber)},
      {"{max-start-number}", std::to_string(kMaxStartNumber)}};
  std::string text = kUsage;
  for (const auto& [name, value] : fields) {
    // Replaces each occurrence, since {first-number} stands in the text twice. The search resumes
    // at the start of the inserted value, not behind it, so a value must not contain its own
    // placeholder or the loop would not end.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, std::strlen(name), value);
    }
  }
  return text;
}

// A whole decimal number within [low, high]; nothing else accepted.
std::optional<unsigned long> parseNumber(const std::string& text, unsigned long low,
                                         unsigned long high) {
  // Limits the length before any arithmetic: ten digits make at most 9999999999, which a 64-bit
  // unsigned long holds. Leading zeros count too, so an eleven-character "00000000001" is refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (const char c : text) {
    // Signs, spaces and prefixes fail here, so "+5", " 5" and "0x10" are refused, where strtoul
    // would take them or stop partway.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool parseSize(const std::string& text, Options& options) {
  // Splits at the first x: "1920x1080" gives 1920 and 1080. In "640x480x2" the second part is
  // "480x2", which parseNumber refuses, as it does the empty part of "x480".
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const auto width = parseNumber(text.substr(0, x), 1, kMaxDimension);
  const auto height = parseNumber(text.substr(x + 1), 1, kMaxDimension);
  // Both numbers are checked before either is stored, so a bad size leaves the options as they
  // were.
  if (!width || !height) return false;
  options.width = static_cast<int>(*width);
  options.height = static_cast<int>(*height);
  return true;
}

std::string wholeNumber(unsigned long low, unsigned long high) {
  return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// Reads option `name`'s whole number from `low` to `high` into `value`;
// otherwise prints what was expected (the range, unless `expected` says)
// and gives false.
template <typename T>
bool readNumber(const char* name, const std::string& argument, unsigned long low,
                unsigned long high, T& value, const std::string& expected = "") {
  if (const auto number = parseNumber(argument, low, high)) {
    // T may be a std::optional, as for --frame, --threads and --start-number. The cast then yields
    // one that holds a value, so an explicit 0 stays distinct from an option that was not given.
    value = static_cast<T>(*number);
    return true;
  }
  printError(std::string(name) + " '" + argument + "': expected " +
             (expected.empty() ? wholeNumber(low, high) : expected));
  return false;
}

// Prints and returns in one expression for parseOptions. The messages of applyOption do not pass
// through here and so carry no hint about --help.
ParseOutcome usageError(const std::string& message) {
  printError(message + " (see tamsel-encode --help)");
  return ParseOutcome::kUsageError;
}

// One option; false with a message printed when its argument is bad.
bool applyOption(int code, const std::string& argument, Options& options) {
  // Options that share a field overwrite each other and the last one wins: "--gray -f nv12" ends
  // with nv12. The same holds for --subsampling, -sample and -grayscale, and for the three DCT
  // options.
  switch (code) {
    case 's':
      if (parseSize(argument, options)) return true;
      printError("--size '" + argument + "': expected WxH, each 1 to " +
                 std::to_string(kMaxDimension));
      return false;
    case 'f':
      if (const auto format = parseFrameFormat(argument)) {
        options.format = *format;
        return true;
      }
      printError("--format '" + argument + "': expected " + frameFormatChoices() +
                 "; for this layout ask ffmpeg -pix_fmt " + nearestPixelFormat(argument));
      return false;
    case kGray:
      options.format = FrameFormat::kGray;
      return true;
    case kSubsampling:
    case kSample:
      // Both options share this case; the code selects which column of kSubsamplings is searched,
      // so "420" is valid for --subsampling alone and "2x2" for -sample alone.
      if (const auto subsampling = parseSubsampling(argument, code == kSample)) {
        options.subsampling = *subsampling;
        return true;
      }
      printError(code == kSample
                     ? "-sample '" + argument + "': expected 1x1, 2x1, 1x2 or 2x2"
                     : "--subsampling '" + argument + "': expected 444, 422, 440, 420 or gray");
      return false;
    case kGrayscale:
      options.subsampling = Subsampling::kGrey;
      return true;
    case kRange:
      if (argument == "limited" || argument == "full") {
        // The argument is known to be one of the two words here, so a single comparison decides.
        options.range = argument == "full" ? SampleRange::kFull : SampleRange::kLimited;
        return true;
      }
      printError("--range '" + argument + "': expected limited or full");
      return false;
    case kDct:
      if (argument == "int" || argument == "fast") {
        options.accurateDct = argument == "int";
        return true;
      }
      printError("--dct '" + argument + "': expected int (accurate) or fast");
      return false;
    case kAccurateDct:
    case kFastDct:
      options.accurateDct = code == kAccurateDct;
      return true;
    case kStartNumber:
      return readNumber("--start-number", argument, 0, kMaxStartNumber, options.startNumber);
    case kOptimize:
      options.optimizeHuffman = true;
      return true;
    case kRestart:
      return readNumber("--restart", argument, 0, kMaxRestartRows, options.restartRows,
                        "MCU rows from 0 to " + std::to_string(kMaxRestartRows));
    case 't':
      // 0 is a valid value, meaning one thread per core, which is why the field is an optional and
      // not a number with 0 for "not given".
      return readNumber("--threads", argument, 0, kMaxThreads, options.threads);
    case 'q':
      return readNumber("--quality", argument, kMinQuality, kMaxQuality, options.quality);
    case kIcc:
      // Stores just the path, as --app2 and --exif do; the file is not opened during parsing.
      options.iccPath = argument;
      return true;
    case kApp2:
      options.app2Path = argument;
      return true;
    case kExif:
      options.exifPath = argument;
      return true;
    case kFrame:
      // The upper limit is below 2^32, so the number fits size_t even where that has 32 bits.
      // Whether the input has such a frame is not known at this point.
      return readNumber("--frame", argument, 0, 4000000000ul, options.frame,
                        "a frame number from 0");
    case kAll:
      options.all = true;
      return true;
    case 'j':
      // The minimum is 1 because a 0 in options.jobs already means the default for the machine.
      return readNumber("--jobs", argument, 1, kMaxThreads, options.jobs);
    case kStats:
      // getopt_long takes an optional argument only when it is joined by '='. "--stats json"
      // therefore selects the text report and leaves json among the positional arguments.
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
  // Each code in kLongOptions has a case above, except 'h' and kVersion, which parseOptions
  // handles first. An option added to the table without a case would end here, as a usage error
  // with no message.
  return false;
}

}  // namespace

ParseOutcome parseOptions(int argc, char** givenArgv, Options& options) {
  // getopt_long may reorder its array to move positional arguments behind the options; it does so
  // in this copy, and givenArgv keeps its order. The vector must live to the end of the function,
  // since argv points into it.
  std::vector<char*> args = withCjpegSpellings(argc, givenArgv);
  char** argv = args.data();
  opterr = 0;  // our own messages
  optind = 1;
  int code;
  // The leading ':' makes getopt_long return ':' for a missing value instead of '?', which lets
  // the two errors have different messages.
  while ((code = getopt_long(argc, argv, ":s:f:q:j:t:vh", kLongOptions, nullptr)) != -1) {
    if (code == 'h' || code == kVersion) {
      if (code == 'h') {
        std::fputs(usageText().c_str(), stdout);
      } else {
        std::printf("tamsel-encode %s\n", TAMSEL_VERSION);
      }
      // The text may still sit in stdio's buffer, so only the flush shows whether it arrived. With
      // standard output on a full disk this gives kOutputFailed.
      return flushStandardOutput() ? ParseOutcome::kExitSuccess : ParseOutcome::kOutputFailed;
    }
    const std::string offending = argv[optind - 1];
    if (code == '?') return usageError("unknown option '" + offending + "'");
    if (code == ':') return usageError("option '" + offending + "' needs a value");
    // optarg is null for an option without an argument, and a std::string must not be built from
    // null. On false the message is already printed, so usageError is not called again.
    if (!applyOption(code, optarg != nullptr ? optarg : "", options)) {
      return ParseOutcome::kUsageError;
    }
  }

  // What getopt_long left over starts at optind. For "tamsel-encode -s 640x480 a b" argc is 5 and
  // optind 3, which leaves 2.
  const int positional = argc - optind;
  const int expected = options.pattern.empty() ? 2 : 1;
  if (positional != expected) {
    return usageError(options.pattern.empty() ? "expected INPUT and OUTPUT"
                                              : "expected only OUTPUT with --pattern");
  }
  // The count check above guarantees that these elements exist. With an input, the increment moves
  // optind on to OUTPUT; with a pattern, OUTPUT is already there.
  if (options.pattern.empty()) options.input = argv[optind++];
  options.output = argv[optind];
  // A width of 0 can only mean that --size was not given, since parseSize accepts nothing below 1.
  // A pattern has no header to take a size from.
  if (options.width == 0 && !options.pattern.empty()) {
    return usageError("--pattern needs --size WxH");
  }
  // Tests whether --threads was given, not its value, so "--all --threads 0" is refused too. The
  // checks of frame and startNumber below work the same way, which makes "--frame 0" count as
  // given.
  if (options.all && options.threads) {
    return usageError("--threads is for one frame; --all encodes frames at once with --jobs");
  }
  if (!options.app2Path.empty() && !options.iccPath.empty()) {
    return usageError("--app2 and --icc both write APP2: give one");
  }
  if (options.all && options.frame) return usageError("--all and --frame exclude each other");
  if (options.startNumber && !options.all) {
    return usageError("--start-number numbers the files of --all");
  }
  if (options.all && options.output == "-") {
    return usageError("--all writes numbered files: OUTPUT cannot be -");
  }
  // Covers the command line alone: the pattern's name, the numbering in OUTPUT and the files named
  // by options have not been looked at yet.
  return ParseOutcome::kRun;
}

bool flushStandardOutput() {
  // fflush reports just the data still buffered; the stream's error flag also catches a write that
  // failed earlier, when the buffer filled up.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  printError(std::string("writing standard output: ") + std::strerror(errno));
  // Resets the error flag, so that a later call does not report this failure again.
  std::clearerr(stdout);
  return false;
}

}  // namespace tamsel_encode
