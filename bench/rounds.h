// Paired rounds: every method of a case encodes the same frame once per
// round, back to back in a fresh shuffled order, so that the methods of one
// round share the machine's state of that moment. A ratio is taken within
// each round, then the median over the rounds: on a shared, noisy machine
// that is far steadier than the ratio of two medians.
#ifndef TAMSEL_BENCH_ROUNDS_H_
#define TAMSEL_BENCH_ROUNDS_H_

#include <cstddef>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tamsel_bench {

struct Method {
  std::string name;
  std::function<size_t()> encode;  // returns the stream's size
};

// What comes before each timed call of a method.
enum class Lead {
  kNothing,  // whichever method the shuffled round ran before
  kPause,    // a pause long enough for idle worker threads to fall asleep, as between video frames
  kUntimedCall  // the same method, once, untimed: its workers are still awake (back-to-back calls)
};

// A case's methods, and the frames they hold, are made only when it runs and
// freed after it. The first method is the baseline of the printed ratios.
struct Case {
  std::string name;
  std::function<std::vector<Method>()> methods;
  Lead lead = Lead::kNothing;
};

// A method that runs every one of `encodes` at once, each on a thread of its
// own, and returns the sum of their sizes: with one-thread encodes of their
// own copies on their own objects, the throughput the machine gives
// independent work, the ceiling of any one frame's speed-up.
std::function<size_t()> atOnce(std::vector<std::function<size_t()>> encodes);

// Runs a case: two warm-up rounds (buffers, encoder objects, worker threads
// and caches settle; not recorded), then `rounds` rounds. Prints each
// method's median time, stream size and median time over the baseline's to
// stdout; with `json`, also one line {"case", "methods", "bytes", "rounds":
// [[ms of each method], ...]} for bench/compare.py and bench/plot_parallel.py.
void runCase(const Case& c, int rounds, std::mt19937& shuffle, std::FILE* json);

double median(std::vector<double> values);

}  // namespace tamsel_bench

#endif  // TAMSEL_BENCH_ROUNDS_H_
