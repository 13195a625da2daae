// tamsel-encode: raw frame files to JPEG files, through libtamsel_jpeg.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>

#include "encode_jobs.h"
#include "frame_format.h"
#include "frame_source.h"
#include "messages.h"
#include "options.h"
#include "patterns.h"

namespace tamsel_encode {
namespace {

constexpr size_t kMaxIccSize = 65533;  // the payload of one marker segment

// Reads the --icc file; false with the message printed.
bool loadIcc(const std::string& path, std::vector<uint8_t>& icc) {
  if (path.empty()) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    printError("--icc " + path + ": cannot be read");
    return false;
  }
  // One byte more than the limit tells whether the file is over it.
  icc.resize(kMaxIccSize + 1);
  file.read(reinterpret_cast<char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
  if (file.bad()) {
    printError("--icc " + path + ": cannot be read");
    return false;
  }
  icc.resize(static_cast<size_t>(file.gcount()));
  if (icc.size() > kMaxIccSize) {
    printError("--icc " + path + ": larger than 65533 bytes, the most that one APP2 segment holds");
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  Options options;
  switch (parseOptions(argc, argv, options)) {
    case ParseOutcome::kExitSuccess:
      return kExitOk;
    case ParseOutcome::kUsageError:
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }
  setVerbose(options.verbose);
  std::vector<uint8_t> icc;
  if (!loadIcc(options.iccPath, icc)) return kExitUsage;

  std::unique_ptr<FrameSource> source;
  std::string inputName = options.input == "-" ? "standard input" : options.input;
  if (!options.pattern.empty()) {
    auto frame = makePattern(options.pattern, options.format, options.width, options.height);
    if (!frame) {
      printError("--pattern '" + options.pattern + "': expected one of " + patternNames());
      return kExitUsage;
    }
    source = singleFrameSource(std::move(*frame));
    inputName = "pattern " + options.pattern;
  } else {
    std::string error;
    source = openFrameSource(options.input,
                             fileFrameSize(options.format, options.width, options.height), error);
    if (!source) {
      printError(error);
      return kExitUsage;
    }
  }
  return options.all ? encodeAllFrames(options, icc, *source, inputName)
                     : encodeOneFrame(options, icc, *source, inputName);
}

}  // namespace
}  // namespace tamsel_encode

int main(int argc, char** argv) {
  try {
    return tamsel_encode::run(argc, argv);
  } catch (const std::bad_alloc&) {
    tamsel_encode::printError("out of memory");
    return tamsel_encode::kExitEncodeFailed;
  }
}
