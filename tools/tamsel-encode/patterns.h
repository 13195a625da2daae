// Built-in test frames, in any size and in the file layout of any format.
#ifndef TAMSEL_TOOLS_PATTERNS_H_
#define TAMSEL_TOOLS_PATTERNS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_format.h"

namespace tamsel_encode {

// The pattern's names, for messages: "bars, gradient".
const char* patternNames();

// The named pattern as one frame of FrameLayout::frameSize()
// bytes; nullopt for an unknown name.
std::optional<std::vector<uint8_t>> makePattern(const std::string& name, FrameFormat format,
                                                int width, int height);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_PATTERNS_H_
