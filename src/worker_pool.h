// Threads that belong to one encoder object and run its parallel work.
#ifndef TAMSEL_SRC_WORKER_POOL_H_
#define TAMSEL_SRC_WORKER_POOL_H_

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace brennic {
namespace tamsel {
namespace detail {

// Runs the items of one job on the calling thread and up to `seats` - 1
// workers at once. Items are taken one at a time from a shared counter, so
// a thread that finishes early takes the next item instead of waiting. A
// worker that runs out of items stays awake for a moment, so that the next
// job of the same call finds it running; after that it sleeps until the next
// job. Workers are started when a job first needs them and joined by the
// destructor. Each worker is kept on a processor of its own from the
// affinity set, the caller's excepted while there are enough: woken
// together, unpinned workers were often put on a processor that already ran
// another of them, and started a millisecond late.
//
// A child forked from the process that started the workers has none of
// them: there the pool forgets them, without a call on their threads or on
// the primitives they may have held as the process forked, and starts its
// own when a job needs them; its destructor then joins only those.
//
// Threads: one job at a time, from one thread at a time (the object's rule).
class WorkerPool {
 public:
  // Item `item` of a job, run on seat `seat`: 0 is the calling thread, each
  // worker has its own seat below the job's seat count. Must not throw.
  using Task = void (*)(void* context, size_t item, size_t seat) noexcept;

  // The most items and seats one job can have.
  static constexpr size_t kMaxItems = 0xFFFF;
  static constexpr size_t kMaxSeats = 0xFFF;

  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts workers until there are seats - 1 (fewer if the system has no
  // more threads to give; std::bad_alloc passes through) and returns the
  // seats a job can now have: at most `seats`, at least 1.
  size_t reserve(size_t seats);

  // Runs task(context, item, seat) for every item below `items` on at most
  // `seats` seats (both at most their limits above, seats at most what
  // reserve() gave) and returns when every item has run.
  void run(size_t items, size_t seats, Task task, void* context);

 private:
  // In a process other than the one that started the workers (a forked
  // child), drops the workers and makes the sleep mutex and condition
  // variable anew, and takes this process as the owner.
  void adoptThisProcess();
  void work(size_t seat);
  // Runs items of the published job on `seat` until none is left.
  void takeItems(size_t seat);
  // Waits, awake for a while and then asleep, until the job word differs
  // from `seen` or the pool stops.
  void awaitChange(uint64_t seen);

  // The job word: generation, seats, items and the next item to take,
  // changed as one so that a worker can never take an item of one job with
  // the count of another.
  std::atomic<uint64_t> job_{0};
  std::atomic<size_t> finished_{0};  // items of the current job that have run
  Task task_ = nullptr;              // of the current job; set before it is published
  void* context_ = nullptr;
  std::atomic<bool> stopping_{false};  // set under sleepMutex_, for the sleepers' sake
  std::mutex sleepMutex_;
  std::condition_variable wake_;
  std::vector<std::thread> workers_;
  // Where worker n runs: processor n - 1 of this list, the affinity set as
  // the first reserve() found it, starting after its caller's processor.
  std::vector<int> processors_;
  pid_t owner_ = 0;  // the process whose threads workers_ holds
};

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic

#endif  // TAMSEL_SRC_WORKER_POOL_H_
