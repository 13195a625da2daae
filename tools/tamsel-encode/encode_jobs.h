// Encoding frames: one, or all of them on worker threads with the results
// written in frame order.
#ifndef TAMSEL_TOOLS_ENCODE_JOBS_H_
#define TAMSEL_TOOLS_ENCODE_JOBS_H_

#include <tamsel/frame.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_source.h"
#include "options.h"

namespace tamsel_encode {

// Exit status of the tool.
enum ExitStatus { kExitOk = 0, kExitEncodeFailed = 1, kExitUsage = 2 };

// The payloads of --icc, --app2 and --exif, read once for every frame.
struct Metadata {
  std::vector<uint8_t> icc;
  std::vector<uint8_t> app2;
  std::vector<uint8_t> exif;
};

// Everything an encode needs besides the frame.
struct EncodeJob {
  const Options& options;
  const Metadata& metadata;
  FrameLayout layout;
  std::string inputName;  // names the input in messages

  brennic::tamsel::EncodeOptions encodeOptions(int threads) const;
};

int encodeOneFrame(const EncodeJob& job, FrameSource& source);
int encodeAllFrames(const EncodeJob& job, FrameSource& source);

// Workers for --all when -j is not given: four fifths of the cores this
// process may run on (its affinity, as the library's threads = 0) when
// more than four (docs/performance.md), else every one.
unsigned defaultJobs();

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_ENCODE_JOBS_H_
