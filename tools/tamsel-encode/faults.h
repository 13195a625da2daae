// The process-wide safety net: valid standard descriptors, and signals that
// stop the tool without leaving partial files behind.
#ifndef TAMSEL_TOOLS_FAULTS_H_
#define TAMSEL_TOOLS_FAULTS_H_

#include <cstddef>

namespace tamsel_encode {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file the tool opens later takes their place: read-only on 1 and
// write-only on 0, so that using a closed one still fails and is reported,
// and write-only on 2, where there is nobody left to tell. False when even
// that fails.
bool makeStandardDescriptorsValid();

// SIGINT, SIGTERM and SIGHUP remove every temporary file in flight and exit
// with 128 + the signal's number; SIGBUS (a mapped input that shrank) does
// the same with exit status 2; SIGPIPE is ignored, so that a closed pipe
// comes back from write() as EPIPE and is reported. The stopping signals
// are handled where they arrive, which is safe while the calling thread is
// the only one. Call first.
void installSignalHandlers();

// Before the first other thread starts: the stopping signals then go to a
// thread of their own, which takes the terminal first, so that no other
// thread prints a line about a file the stop has just removed. Every thread
// started later inherits the mask. A run that starts no thread never pays
// for this one. Where no thread can be started, the handlers stay as they are.
void handleStopsOnTheirOwnThread();

// A temporary file the signal handlers remove: its path lives in a fixed
// slot that the handlers read without locks. Holds a template ending in
// XXXXXX until create() fills it in.
class TemporaryFile {
 public:
  // Claims a slot for `path` (a mkostemp template); path() is empty when no
  // slot is free or the path is too long.
  explicit TemporaryFile(const char* pathTemplate);
  ~TemporaryFile();  // removes the file unless commit() renamed it
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const char* path() const;
  // Creates the file; its descriptor, or -1 with errno set.
  int create();
  // Renames the file to `target`; false with errno set.
  bool commit(const char* target);

 private:
  int slot_;
  int failure_;  // errno for create() when no slot was claimed
  bool created_ = false;
};

}  // namespace tamsel_encode

#endif  // TAMSEL_TOOLS_FAULTS_H_
