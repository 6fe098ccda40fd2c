#pragma once

// The main of a benchmark program that runs inside a Qt application. Included by one benchmark
// program each.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quillary::bench {

// Runs the benchmarks the command line names inside an `App` made from it.
template <typename App>
int runBenchmarks(int argc, char** argv) {
  App application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The same over the real engine (the process prepared by prepareEngineProcess): removes the
// run's data folder, then ends the process at once. The engine and its editors end with the
// process: their workers hold nothing to save.
template <typename App>
[[noreturn]] void runEngineBenchmarks(int argc, char** argv, const std::filesystem::path& data) {
  App application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(data, ignored);
  std::_Exit(0);
}

}  // namespace quillary::bench
