#pragma once

// Timing and identity helpers shared by the drawing benchmarks. Included by one benchmark
// program each.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

#include "drawing/geometry/mark.h"

namespace quillary::bench {

// CPU time of this thread: on a shared machine the wall clock mostly measures the neighbours.
inline double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double secondsOf(const std::function<void()>& work) {
  const double start = threadSeconds();
  work();
  return threadSeconds() - start;
}

// A distinct, repeatable identity per seed; `family` keeps pages, drawings and records apart.
inline drawing::Uuid seededIdentity(size_t seed, uint8_t family) {
  drawing::Uuid id{};
  id[0] = static_cast<uint8_t>(seed);
  id[1] = static_cast<uint8_t>(seed >> 8);
  id[2] = static_cast<uint8_t>(seed >> 16);
  id[3] = family;
  id[15] = 1;
  return id;
}

// Times `work` per iteration, each beside one run of `reference`, and reports the ratio of the
// two sums as `ratioName` and the reference's mean as `referenceName`: interleaving keeps the
// ratio steady while the machine's load changes.
inline void measureAgainst(benchmark::State& state, const std::function<void()>& reference,
                           const std::function<void()>& work, const char* ratioName,
                           const char* referenceName) {
  double baseline = 0;
  double total = 0;
  for (auto _ : state) {
    baseline += secondsOf(reference);
    const double seconds = secondsOf(work);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters[ratioName] = total / baseline;
  state.counters[referenceName] = baseline * 1000 / static_cast<double>(state.iterations());
}

}  // namespace quillary::bench
