// The ratio table that kelvast_bench prints after its runs: pairs of benchmarks
// by name, ours against the other, with the goal where there is one. Benchmark
// files other than bench.cpp add their pairs with a static BenchPairs object.
#pragma once

#include <initializer_list>
#include <vector>

namespace kelvast::bench {

struct Pair {
  const char* what;
  const char* ours;
  const char* other;
  const char* against;
  double goal;  // the ratio must be at most this; 0 for no goal
};

// The pairs added by other files, in the order they were added.
std::vector<Pair>& ExtraPairs();

struct BenchPairs {
  BenchPairs(std::initializer_list<Pair> pairs) {
    ExtraPairs().insert(ExtraPairs().end(), pairs.begin(), pairs.end());
  }
};

}  // namespace kelvast::bench
