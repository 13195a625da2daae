/*
 * Runs one benchmark case and reports it. runCase() builds the methods, times each once per round
 * in shuffled order through timeOnce(), and keeps the times by round and method. Medians of the
 * times and of the per-round ratios go to stdout, the raw times to the JSON file if there is one.
 * atOnce() builds a method that runs several encodes in parallel.
 */
#include "rounds.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

namespace tamsel_bench {
namespace {

constexpr int kWarmUpRounds = 2;
// Idle workers sleep after 0.2 ms; a video frame arrives every 17 to 40 ms.
constexpr auto kPause = std::chrono::milliseconds(5);

// The pause or the untimed call comes before the clock starts, so neither counts in the result.
double timeOnce(const Method& method, Lead lead, size_t& bytes) {
  if (lead == Lead::kPause) std::this_thread::sleep_for(kPause);
  if (lead == Lead::kUntimedCall) method.encode();
  const auto start = std::chrono::steady_clock::now();
  bytes = method.encode();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Writes the whole case as one line and flushes it, so finished cases are in the file even if a
// later one throws.
void writeJson(std::FILE* json, const std::string& name, const std::vector<Method>& methods,
               const std::vector<size_t>& bytes, const std::vector<std::vector<double>>& times) {
  std::fprintf(json, "{\"case\": \"%s\", \"methods\": [", name.c_str());
  for (size_t i = 0; i < methods.size(); ++i)
    std::fprintf(json, "%s\"%s\"", i ? ", " : "", methods[i].name.c_str());
  std::fprintf(json, "], \"bytes\": [");
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(json, "%s%zu", i ? ", " : "", bytes[i]);
  std::fprintf(json, "], \"rounds\": [");
  for (size_t r = 0; r < times.size(); ++r) {
    std::fprintf(json, "%s[", r ? ", " : "");
    for (size_t i = 0; i < times[r].size(); ++i)
      std::fprintf(json, "%s%.4f", i ? ", " : "", times[r][i]);
    std::fprintf(json, "]");
  }
  std::fprintf(json, "]}\n");
  std::fflush(json);
}

}  // namespace

// The returned function keeps its own copy of the encodes. Each thread writes only its own slot of
// sizes, so no lock is needed, and the joins come before the sum. Starting the threads is part of
// the measured time.
std::function<size_t()> atOnce(std::vector<std::function<size_t()>> encodes) {
  return [encodes] {
    std::vector<size_t> sizes(encodes.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < encodes.size(); ++i)
      threads.emplace_back([&, i] { sizes[i] = encodes[i](); });
    for (std::thread& thread : threads) thread.join();
    return std::accumulate(sizes.begin(), sizes.end(), size_t{0});
  };
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void runCase(const Case& c, int rounds, std::mt19937& shuffle, std::FILE* json) {
  const std::vector<Method> methods = c.methods();
  std::vector<size_t> order(methods.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<size_t> bytes(methods.size());
  std::vector<std::vector<double>> times;  // [round][method]
  // Negative rounds are the warm-ups: with 31 rounds, r runs from -2 to 30 and 31 are stored.
  for (int r = -kWarmUpRounds; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    std::vector<double> round(methods.size());
    // Stored by method index, not by running order, so column 0 is the baseline in every round.
    for (const size_t i : order) round[i] = timeOnce(methods[i], c.lead, bytes[i]);
    if (r >= 0) times.push_back(round);
  }
  const std::string ratio = "time/" + methods[0].name;
  std::printf("%s, %d rounds\n  %-24s %10s %10s  %s\n", c.name.c_str(), rounds, "method",
              "median ms", "bytes", ratio.c_str());
  for (size_t i = 0; i < methods.size(); ++i) {
    std::vector<double> own, ratios;
    for (const auto& round : times) {
      own.push_back(round[i]);
      // Time over the baseline's, so lower is faster: 10 ms against 40 ms gives 0.25.
      ratios.push_back(round[i] / round[0]);
    }
    std::printf("  %-24s %10.3f %10zu  %.3f\n", methods[i].name.c_str(), median(own), bytes[i],
                median(ratios));
  }
  std::fflush(stdout);
  if (json != nullptr) writeJson(json, c.name, methods, bytes, times);
}

}  // namespace tamsel_bench
