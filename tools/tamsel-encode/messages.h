// Lines on standard error, every one starting with "tamsel-encode: ".
#ifndef TAMSEL_TOOLS_MESSAGES_H_
#define TAMSEL_TOOLS_MESSAGES_H_

#include <string>

namespace tamsel_encode {

void printError(const std::string& message);
void printWarning(const std::string& message);
void printNote(const std::string& message);

// Whether the library's info lines are shown (-v).
void setVerbose(bool verbose);
// Names the frame that this thread encodes, for the library's lines; -1: none.
void setCurrentFrame(long long frame);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_MESSAGES_H_
