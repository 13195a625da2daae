#include "faults.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "messages.h"

namespace tamsel_encode {
namespace {

// One writer thread writes files, one at a time; a few spare slots cost nothing.
constexpr int kSlots = 8;

struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<bool> live{false};  // path names a file that may exist
  char path[PATH_MAX];
};

Slot slots[kSlots];

// A stop and a temp file's creation exclude each other: the stop waits for a
// creation under way, whose file it then removes, and a creation that comes
// after the stop never makes its file.
std::atomic<bool> stopping{false};
std::atomic<int> creating{0};

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop's last line, in one write, and only when standard error has room
// for it now: a full pipe nobody reads must not keep the process from ending.
void writeLastLine(const char* const* parts) {
  char line[256];
  size_t length = 0;
  if (progressIsShowing()) line[length++] = '\n';
  for (; *parts != nullptr; ++parts) {
    const size_t part = std::min(std::strlen(*parts), sizeof line - length);
    std::memcpy(line + length, *parts, part);
    length += part;
  }
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (poll(&error, 1, 0) != 1 || (error.revents & POLLOUT) == 0) return;
  ssize_t ignored = write(STDERR_FILENO, line, length);
  (void)ignored;  // nothing more can be done about a failing standard error
}

void removeLiveTemporaries() {
  stopping.store(true);
  while (creating.load() != 0) {
    // the creating thread runs with signals blocked and finishes in a moment
  }
  for (Slot& slot : slots) {
    if (slot.live.load(std::memory_order_acquire)) unlink(slot.path);
  }
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

// Only async-signal-safe calls from here on, since it also runs as a handler.
void stop(int signal, bool lastLine) {
  removeLiveTemporaries();
  const char* const parts[] = {"tamsel-encode: stopped by ", signalName(signal),
                               "; partial output files were removed\n", nullptr};
  if (lastLine) writeLastLine(parts);
  _exit(128 + signal);
}

void stopOnSignal(int signal) { stop(signal, true); }

void stopOnBusError(int) {
  removeLiveTemporaries();
  const char* const parts[] = {"tamsel-encode: the input file shrank while it was read\n", nullptr};
  writeLastLine(parts);
  _exit(2);
}

void handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);  // one handler at a time
  sigaction(signal, &action, nullptr);
}

}  // namespace

bool makeStandardDescriptorsValid() {
  const int modes[] = {O_WRONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", modes[fd]);  // the lowest free number: fd
    if (opened != fd) return false;
  }
  return true;
}

void installSignalHandlers() {
  handle(SIGBUS, stopOnBusError);
  signal(SIGPIPE, SIG_IGN);
  for (const int signal : kStoppingSignals) handle(signal, stopOnSignal);
}

void handleStopsOnTheirOwnThread() {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : kStoppingSignals) sigaddset(&stopping, signal);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  try {
    std::thread([stopping] {
      int signal = 0;
      while (sigwait(&stopping, &signal) != 0) {
      }
      stop(signal, closeTerminal());
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the handlers, as safe but for that last line.
    pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
  }
}

TemporaryFile::TemporaryFile(const char* pathTemplate) : slot_(-1), failure_(ENAMETOOLONG) {
  if (std::strlen(pathTemplate) >= PATH_MAX) return;
  failure_ = EBUSY;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots[i].claimed.exchange(true)) {
      slot_ = i;
      break;
    }
  }
  if (slot_ < 0) return;
  std::strcpy(slots[slot_].path, pathTemplate);
  // Live before the file exists: a signal then removes a name not yet
  // taken, or the file mkostemp has just made, never leaves it behind.
  slots[slot_].live.store(true, std::memory_order_release);
}

TemporaryFile::~TemporaryFile() {
  if (slot_ < 0) return;
  if (created_ && slots[slot_].live.load()) unlink(slots[slot_].path);
  slots[slot_].live.store(false, std::memory_order_release);
  slots[slot_].claimed.store(false);
}

const char* TemporaryFile::path() const { return slot_ < 0 ? "" : slots[slot_].path; }

int TemporaryFile::create() {
  if (slot_ < 0) {
    errno = failure_;
    return -1;
  }
  // No handler may run on this thread while it creates: one that waited
  // for this very creation would never see it end.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  creating.fetch_add(1);
  if (stopping.load()) {
    creating.fetch_sub(1);
    for (;;) pause();  // the process is ending on another thread
  }
  const int fd = mkostemp(slots[slot_].path, O_CLOEXEC);
  created_ = fd >= 0;
  creating.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fd;
}

bool TemporaryFile::commit(const char* target) {
  if (rename(slots[slot_].path, target) != 0) return false;
  slots[slot_].live.store(false, std::memory_order_release);
  return true;
}

}  // namespace tamsel_encode
