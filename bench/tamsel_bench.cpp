// The benchmarks, all in paired rounds (see rounds.h):
//
//   tamsel_bench [--rounds N] [--json FILE] [--quick] [--list] [FILTER...]
//
// Runs every case whose name contains one of the FILTERs (all cases without
// one), e.g. `encode/`, `frame/`, `parallel/`, `formats/` or `photo/1920x1080`. --quick
// keeps the smaller sizes only; --json appends each case's rounds to FILE.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "cases.h"

namespace {

constexpr int kDefaultRounds = 31;
constexpr unsigned kShuffleSeed = 7;

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--rounds N] [--json FILE] [--quick] [--list] [FILTER...]\n",
               program);
  return 2;
}

bool selected(const std::string& name, const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  for (const std::string& filter : filters)
    if (name.find(filter) != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamsel_bench;
  int rounds = kDefaultRounds;
  bool quick = false, list = false;
  std::FILE* json = nullptr;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--json" && i + 1 < argc) {
      json = std::fopen(argv[++i], "a");
      if (json == nullptr) {
        std::perror(argv[i]);
        return 1;
      }
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--list") {
      list = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(argv[0]);
    } else {
      filters.push_back(arg);
    }
  }
  std::vector<Case> cases;
  for (auto group : {encodeCases, frameCases, parallelCases, formatCases})
    for (Case& c : group(quick))
      if (selected(c.name, filters)) cases.push_back(std::move(c));
  std::mt19937 shuffle(kShuffleSeed);
  try {
    for (const Case& c : cases) {
      if (list) {
        std::printf("%s\n", c.name.c_str());
      } else {
        runCase(c, rounds, shuffle, json);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (json != nullptr) std::fclose(json);
  return 0;
}
