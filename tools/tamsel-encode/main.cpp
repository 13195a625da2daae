// tamsel-encode: raw frame files to JPEG files, through libtamsel_jpeg.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "encode_jobs.h"
#include "faults.h"
#include "frame_format.h"
#include "frame_source.h"
#include "messages.h"
#include "options.h"
#include "output.h"
#include "patterns.h"
#include "tool_limits.h"

namespace tamsel_encode {
namespace {

// Drives one run of the encoder from the command line to an exit status. Options are parsed first,
// then the metadata files are loaded whole into memory, then the input is opened as a file, a
// stream or a one-frame pattern. Both kinds of input end up as an OpenedInput, so the checks and
// the encoding after that point are the same for either. Refusals up to there print a message and
// give the usage status; exceptions that reach main give the encode-failed status.
constexpr size_t kIccChunk = kSegmentPayload - 14;  // after "ICC_PROFILE\0", seq, count
// The sequence number and the count take one byte each, so a profile can't be split into more than
// 255 chunks; this bounds the size accepted for --icc.
constexpr size_t kIccMaxChunks = 255;
constexpr size_t kIccHeaderSize = 128;
constexpr size_t kIccSignatureAt = 36;
// Spelled out as characters so that sizeof is exactly 6; a string literal would add a terminating
// zero and break the size sums below.
constexpr char kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

// Reads a whole file of at most `limit` bytes; false with the message printed.
bool readPayload(const char* option, const std::string& path, size_t limit,
                 std::vector<uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    printError(std::string(option) + " " + path + ": cannot be read");
    return false;
  }
  // One byte more than the limit tells whether the file is over it.
  bytes.resize(limit + 1);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case here, so only
  // badbit counts as a read error.
  if (file.bad()) {
    printError(std::string(option) + " " + path + ": cannot be read");
    return false;
  }
  // With a limit of 10, a 10-byte file leaves 10 bytes and passes, while a 25-byte file leaves 11
  // and is refused without being read further.
  bytes.resize(static_cast<size_t>(file.gcount()));
  if (bytes.empty() || bytes.size() > limit) {
    printError(std::string(option) + " " + path + ": " +
               (bytes.empty() ? "is empty" : "larger than " + std::to_string(limit) + " bytes"));
    return false;
  }
  return true;
}

bool loadMetadata(const Options& options, Metadata& metadata) {
  if (!options.iccPath.empty()) {
    if (!readPayload("--icc", options.iccPath, kIccChunk * kIccMaxChunks, metadata.icc)) {
      return false;
    }
    // The size test must come first: it keeps the 4-byte comparison at offset 36 inside the
    // buffer.
    if (metadata.icc.size() < kIccHeaderSize ||
        std::memcmp(metadata.icc.data() + kIccSignatureAt, "acsp", 4) != 0) {
      printError("--icc " + options.iccPath +
                 ": not an ICC profile (no 'acsp' signature); --app2 writes raw APP2 payloads");
      return false;
    }
  }
  if (!options.app2Path.empty() &&
      !readPayload("--app2", options.app2Path, kSegmentPayload, metadata.app2)) {
    return false;
  }
  if (!options.exifPath.empty()) {
    if (!readPayload("--exif", options.exifPath, kSegmentPayload, metadata.exif)) return false;
    // The file may come with or without the 6-byte Exif header. With it, the file may fill the
    // whole segment; without it, 6 bytes must stay free for the header.
    const bool prefixed = metadata.exif.size() >= sizeof kExifPrefix &&
                          std::memcmp(metadata.exif.data(), kExifPrefix, sizeof kExifPrefix) == 0;
    if (!prefixed && metadata.exif.size() > kSegmentPayload - sizeof kExifPrefix) {
      printError("--exif " + options.exifPath + ": larger than " +
                 std::to_string(kSegmentPayload - sizeof kExifPrefix) +
                 " bytes, the most one APP1 segment holds after its Exif header");
      return false;
    }
  }
  return true;
}

std::optional<OpenedInput> openPattern(const Options& options) {
  FrameLayout layout;
  layout.width = options.width;
  layout.height = options.height;
  layout.format = options.format.value_or(FrameFormat::kI420);
  layout.range = options.range.value_or(brennic::tamsel::SampleRange::kFull);
  auto frame = makePattern(options.pattern, layout.format, layout.width, layout.height);
  if (!frame) {
    printError("--pattern '" + options.pattern + "': expected one of " + patternNames());
    return std::nullopt;
  }
  return OpenedInput{singleFrameSource(std::move(*frame)), layout, "pattern " + options.pattern,
                     std::nullopt};
}

// Whether the library takes the frames as asked; otherwise one line, as
// for any other usage error, before anything is read.
bool canEncode(const Options& options, const FrameLayout& layout) {
  const brennic::tamsel::FrameFormat format = libraryFormat(layout.format);
  const brennic::tamsel::Sampling frame = brennic::tamsel::samplingOf(format);
  const brennic::tamsel::Sampling target = brennic::tamsel::samplingOf(format, options.subsampling);
  // Chroma can be reduced but not regained: I420 frames carry 4:2:0, so a 4:4:4 JPEG is refused.
  if (brennic::tamsel::isFinerThan(target, frame)) {
    printError("--subsampling: a " + samplingName(target) + " JPEG needs chroma that " +
               frameFormatName(layout.format) + " frames (" + samplingName(frame) +
               ") do not have; give " + samplingName(frame) + " or coarser");
    return false;
  }
  if (format == brennic::tamsel::FrameFormat::kRgb &&
      layout.range == brennic::tamsel::SampleRange::kLimited) {
    printError(std::string("--range limited: ") + frameFormatName(layout.format) +
               " frames are always full range");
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
    case ParseOutcome::kOutputFailed:
      return kExitEncodeFailed;
    case ParseOutcome::kRun:
      break;
  }
  setVerbose(options.verbose);
  Metadata metadata;
  if (!loadMetadata(options, metadata)) return kExitUsage;

  std::optional<OpenedInput> input;
  if (!options.pattern.empty()) {
    input = openPattern(options);
  } else {
    std::string error;
    input = openInput({options.input, options.width, options.height, options.format, options.range},
                      error);
    // openPattern prints its own message, whereas openInput only fills in the error, so the
    // printing belongs in this branch.
    if (!input) printError(error);
  }
  if (!input) return kExitUsage;
  if (!canEncode(options, input->layout)) return kExitUsage;
  // The input has to be registered before isProtectedInput is asked about the output path.
  // Patterns have no identity and skip this.
  if (input->identity) protectInput(*input->identity);
  if (!options.all && isProtectedInput(options.output)) {
    printError(options.output + ": is the input file; it was not overwritten");
    return kExitUsage;
  }
  // An unset thread count stands for 1 here; any other value, 0 included, takes this path, as does
  // --all.
  if (options.all || options.threads.value_or(1) != 1) handleStopsOnTheirOwnThread();
  const EncodeJob job{options, metadata, input->layout, input->name};
  const int status =
      options.all ? encodeAllFrames(job, *input->source) : encodeOneFrame(job, *input->source);
  return status;
}

}  // namespace
}  // namespace tamsel_encode

int main(int argc, char** argv) {
  using namespace tamsel_encode;
  // Must run before any file is opened: a new file takes the lowest free descriptor, so with
  // standard error closed it could become descriptor 2 and receive the messages.
  if (!makeStandardDescriptorsValid()) return kExitEncodeFailed;
  installSignalHandlers();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    printError("out of memory");
  } catch (const std::exception& error) {
    printError(error.what());
  }
  return kExitEncodeFailed;
}
