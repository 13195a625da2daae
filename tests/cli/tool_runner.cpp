/*
 * Runs the encoder as a child process and gives tests small file helpers. A run either goes
 * through pipes, with input fed and both output streams collected until the child ends, or starts
 * in the background with its output sent to a file, to be reaped later by process id. Both ways
 * fork, redirect the standard streams, change directory, call an optional hook and then exec, so a
 * child that fails before the tool starts exits with 127.
 */
#include "tool_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tamsel_test {

namespace {

[[noreturn]] void execTool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(TAMSEL_ENCODE_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(TAMSEL_ENCODE_PATH, argv.data());
  _exit(127);
}

}  // namespace

// The caller must reap the returned pid, for instance with waitForExit. errorPath is opened before
// chdir, so a relative one resolves against the caller's directory, and it receives both stdout
// and stderr.
pid_t startTool(const std::vector<std::string>& args, const std::string& directory,
                const std::string& errorPath, const std::function<void()>& inChild) {
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(err, 1);
    dup2(err, 2);
    // Runs last before exec, so process state that survives exec, such as resource limits or
    // environment changes, reaches the tool.
    if (inChild) inChild();
    execTool(args);
  }
  return child;
}

int waitForExit(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // Death by signal maps to 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& directory,
                const std::string& input, const std::function<void()>& inChild) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A child still holding in[1] would never see end of file on its own stdin.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(127);
    if (inChild) inChild();
    execTool(args);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A tool that exits before reading all its input must make write fail with EPIPE, not kill the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  // Feeding must not block while the tool itself waits for its output to be drained, or both would
  // hang.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  ToolRun run;
  size_t fed = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  int open = 2;
  while (open > 0 || in[1] >= 0) {
    // poll skips negative descriptors and leaves their revents at zero, so closed ends are set to
    // -1.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(in[1], input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      if (n < 0 || fed == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Unlike waitForExit, this reports death by any signal as -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Splits on whitespace only; quotes have no special meaning.
ToolRun runToolLine(const std::string& line, const std::string& directory) {
  std::istringstream words(line);
  std::vector<std::string> args;
  std::string word;
  words >> word;  // the tool's own name
  while (words >> word) args.push_back(word);
  return runTool(args, directory);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string freshDirectory(const std::string& name) {
  char pattern[256];
  std::snprintf(pattern, sizeof pattern, "/tmp/tamsel-%s-XXXXXX", name.c_str());
  // mkdtemp overwrites the six X characters in place, so pattern must be a writable array.
  const char* made = mkdtemp(pattern);
  if (made == nullptr) std::abort();
  return made;
}

// FTW_DEPTH visits contents before their directory, which remove needs empty; FTW_PHYS deletes
// symbolic links themselves and leaves their targets alone.
void removeTree(const std::string& directory) {
  nftw(
      directory.c_str(),
      [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

}  // namespace tamsel_test
