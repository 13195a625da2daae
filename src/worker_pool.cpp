// The job word and the workers' loop.
//
// A job is published as one 64-bit word: a generation, its seat count, its
// item count and the next item to take. A thread takes an item by advancing
// that word with a compare-and-swap, so an item can only be taken while its
// own job is the published one; the task and its context, written before the
// word, are read only after such a take, and cannot change before that item
// has finished, since the caller publishes the next job only once every item
// of this one has.
#include "worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace brennic {
namespace tamsel {
namespace detail {
namespace {

constexpr unsigned kNextBits = 16, kItemBits = 16, kSeatBits = 12;
constexpr uint64_t kNextMask = (uint64_t{1} << kNextBits) - 1;
constexpr uint64_t kItemMask = (uint64_t{1} << kItemBits) - 1;
constexpr uint64_t kSeatMask = (uint64_t{1} << kSeatBits) - 1;
constexpr unsigned kItemShift = kNextBits, kSeatShift = kItemShift + kItemBits,
                   kGenerationShift = kSeatShift + kSeatBits;

// How long an idle worker watches for the next job before it sleeps: enough
// to cover the gap between the jobs of one call, short enough not to hold a
// core long after a call.
constexpr auto kAwakeTime = std::chrono::microseconds(200);
// Busy-wait rounds between looks at the clock, and between offers of the
// core to other threads (which matter where threads outnumber cores).
constexpr int kSpinsPerRound = 64;

size_t nextOf(uint64_t word) { return word & kNextMask; }
size_t itemsOf(uint64_t word) { return (word >> kItemShift) & kItemMask; }
size_t seatsOf(uint64_t word) { return (word >> kSeatShift) & kSeatMask; }

uint64_t nextGeneration(uint64_t word, size_t seats, size_t items) {
  const uint64_t generation = (word >> kGenerationShift) + 1;
  return generation << kGenerationShift | uint64_t{seats} << kSeatShift |
         uint64_t{items} << kItemShift;
}

// One round of a busy wait, telling the core that it is one.
void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Busy-waits until done() holds.
template <typename Done>
void spinUntil(Done done) {
  for (;;) {
    for (int spin = 0; spin < kSpinsPerRound; ++spin) {
      if (done()) return;
      relax();
    }
    std::this_thread::yield();
  }
}

// The processors of this thread's affinity set, starting after the one it
// runs on, which comes last: the calling thread keeps its own processor.
std::vector<int> processorsAfterThisOne() {
  cpu_set_t set;
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  const int own = sched_getcpu();
  size_t after = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    processors.push_back(cpu);
    if (cpu == own) after = processors.size();
  }
  std::rotate(processors.begin(), processors.begin() + after, processors.end());
  return processors;
}

// Keeps the calling thread on `processor`. Where that is refused the thread
// simply runs wherever the system puts it.
void pinTo(int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

static_assert(WorkerPool::kMaxItems == kItemMask && WorkerPool::kMaxSeats == kSeatMask,
              "the limits are what the job word holds");

}  // namespace

WorkerPool::~WorkerPool() {
  adoptThisProcess();
  if (workers_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::adoptThisProcess() {
  const pid_t process = getpid();
  if (process == owner_) return;
  // The workers' threads do not exist in a forked child, and their handles
  // may name memory the child has since reused for threads of its own: each
  // handle is overwritten unjoined. A worker may have held the mutex, or
  // waited on the condition variable, as the process forked, and in the
  // child nothing will ever release either: both are made anew in place,
  // their old states abandoned without a call that could wait on them.
  for (std::thread& worker : workers_) new (&worker) std::thread();
  workers_.clear();
  processors_.clear();
  new (&sleepMutex_) std::mutex();
  new (&wake_) std::condition_variable();
  owner_ = process;
}

size_t WorkerPool::reserve(size_t seats) {
  adoptThisProcess();
  seats = std::min(std::max<size_t>(seats, 1), kMaxSeats);
  if (workers_.size() + 1 >= seats) return seats;
  workers_.reserve(seats - 1);
  if (processors_.empty()) processors_ = processorsAfterThisOne();
  try {
    while (workers_.size() + 1 < seats) {
      const size_t seat = workers_.size() + 1;
      const int processor = processors_.empty() ? -1 : processors_[(seat - 1) % processors_.size()];
      workers_.emplace_back([this, seat, processor] {
        if (processor >= 0) pinTo(processor);
        work(seat);
      });
    }
  } catch (const std::system_error&) {
    // No more threads to be had: the job runs on the ones there are.
  }
  return workers_.size() + 1;
}

void WorkerPool::run(size_t items, size_t seats, Task task, void* context) {
  task_ = task;
  context_ = context;
  finished_.store(0, std::memory_order_relaxed);
  job_.store(nextGeneration(job_.load(std::memory_order_relaxed), seats, items),
             std::memory_order_release);
  if (seats > 1) {
    // Taking the mutex orders this job before any sleeper's last look at the word.
    { std::lock_guard<std::mutex> lock(sleepMutex_); }
    wake_.notify_all();
  }
  takeItems(0);
  spinUntil([&] { return finished_.load(std::memory_order_acquire) >= items; });
}

void WorkerPool::work(size_t seat) {
  for (;;) {
    awaitChange(job_.load(std::memory_order_acquire));
    if (stopping_.load(std::memory_order_acquire)) return;
    takeItems(seat);
  }
}

void WorkerPool::takeItems(size_t seat) {
  uint64_t word = job_.load(std::memory_order_acquire);
  while (seat < seatsOf(word) && nextOf(word) < itemsOf(word)) {
    if (!job_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      continue;  // `word` now holds the current value
    }
    task_(context_, nextOf(word), seat);
    finished_.fetch_add(1, std::memory_order_release);
    word = job_.load(std::memory_order_acquire);
  }
}

void WorkerPool::awaitChange(uint64_t seen) {
  const auto changed = [&] {
    return job_.load(std::memory_order_acquire) != seen ||
           stopping_.load(std::memory_order_acquire);
  };
  const auto sleepAt = std::chrono::steady_clock::now() + kAwakeTime;
  bool awake = true;
  spinUntil([&] { return changed() || !(awake = std::chrono::steady_clock::now() < sleepAt); });
  if (awake) return;
  std::unique_lock<std::mutex> lock(sleepMutex_);
  wake_.wait(lock, changed);
}

}  // namespace detail
}  // namespace tamsel
}  // namespace brennic
