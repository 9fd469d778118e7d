#pragma once

#include <benchmark/benchmark.h>

/// Runs the registered benchmarks as Google Benchmark's own main would; false
/// on an unknown argument. The caller prints its summary afterwards.
inline bool RunBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}
