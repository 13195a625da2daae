// Lines on standard error, every one starting with "tamsel-encode: ", and
// the progress bar they share the terminal with.
#ifndef TAMSEL_TOOLS_MESSAGES_H_
#define TAMSEL_TOOLS_MESSAGES_H_

#include <string>

namespace tamsel_encode {

// Each prints one whole line, on a line of its own even while the progress
// bar is showing; safe from any thread.
void printError(const std::string& message);
void printWarning(const std::string& message);
void printNote(const std::string& message);

// Redraws the progress bar in place (no newline), and ends its line.
void showProgress(const std::string& bar);
void endProgress();
// Whether the cursor is at the end of the progress bar; async-signal-safe.
bool progressIsShowing();
// For a thread about to end the process: no other thread prints a line
// after this. Waits a moment for a line being written; true when the
// terminal is then the caller's, false when that write is still blocked
// (standard error is a full pipe nobody reads).
bool closeTerminal();

// Whether the library's info lines are shown (-v).
void setVerbose(bool verbose);
// Names the frame that this thread encodes, for the library's lines; -1: none.
// While a frame is named, the library's error lines are held back: the
// tool reports the failure itself, in one line with the library's reason.
void setCurrentFrame(long long frame);

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_MESSAGES_H_
