// Runs tamsel-encode as a separate process and collects what it did.
#ifndef TAMSEL_TESTS_TOOL_RUNNER_H_
#define TAMSEL_TESTS_TOOL_RUNNER_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tamsel_test {

struct ToolRun {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the tool in `directory` with `args`, feeding `input` on its standard
// input. `inChild`, when given, runs in the child just before the tool starts,
// to change its descriptors, limits or environment.
ToolRun runTool(const std::vector<std::string>& args, const std::string& directory,
                const std::string& input = "", const std::function<void()>& inChild = {});

// Starts the tool in `directory` with standard input from /dev/null and
// standard output and error into `errorPath`; its process id. `inChild` as
// for runTool().
pid_t startTool(const std::vector<std::string>& args, const std::string& directory,
                const std::string& errorPath, const std::function<void()>& inChild = {});
// Exit status of a finished child: its code, or 128 + the signal that ended it.
int waitForExit(pid_t child);

// A command line of the help's examples, split at spaces, run the same way.
ToolRun runToolLine(const std::string& line, const std::string& directory);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
std::vector<std::string> filesIn(const std::string& directory);
// A new empty directory for one test, and its removal.
std::string freshDirectory(const std::string& name);
void removeTree(const std::string& directory);

}  // namespace tamsel_test

#endif  // TAMSEL_TESTS_TOOL_RUNNER_H_
