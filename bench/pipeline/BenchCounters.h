#pragma once

// Counters of the pipeline benchmarks: the process's peak resident memory and its CPU time per
// frame (every thread of the process, the OpenCL device's included), a measure that other load on
// the machine disturbs less than the wall-clock time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>

namespace korvesta::bench {

// User and system time of every thread of the process, in ms.
inline double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// peak_MB and process_cpu_ms (per iteration since `cpu_ms_at_start`).
inline void report(benchmark::State& state, double cpu_ms_at_start) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["process_cpu_ms"] =
      (process_cpu_ms() - cpu_ms_at_start) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

}  // namespace korvesta::bench
