// Encoding frames: one, or all of them on worker threads with the results
// written in frame order.
#ifndef TAMSEL_TOOLS_ENCODE_JOBS_H_
#define TAMSEL_TOOLS_ENCODE_JOBS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frame_source.h"
#include "options.h"

namespace tamsel_encode {

// Exit status of the tool.
enum ExitStatus { kExitOk = 0, kExitEncodeFailed = 1, kExitUsage = 2 };

// `inputName` names the input in messages.
int encodeOneFrame(const Options& options, const std::vector<uint8_t>& icc, FrameSource& source,
                   const std::string& inputName);
int encodeAllFrames(const Options& options, const std::vector<uint8_t>& icc, FrameSource& source,
                    const std::string& inputName);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_ENCODE_JOBS_H_
