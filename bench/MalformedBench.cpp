// The malformed-module corpus, timed: each broken file is analysed as the
// supplier of a program, opened itself, and scanned as part of its folder.
// Prints every case's time, the slowest, and the peak heap of the largest file.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "analysis/graph/DependencyAnalyzer.h"
#include "bench/HeapMeter.h"
#include "bench/RunBenchmarks.h"
#include "folder/FolderScanner.h"
#include "tests/support/MalformedCorpus.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

struct Figure {
    double m_dMs = 0;
    size_t m_nPeakHeap = 0;
    uint64_t m_nFileSize = 0;
};
std::map<std::string, Figure> g_figures;

void RunCase(benchmark::State& state, const MalformedCase& c) {
    CTempDir dir;
    c.m_fnMake(dir.Path());
    WriteImporter(dir.Path());
    struct stat st {};
    const uint64_t size =
        ::lstat((dir / "bad.dll").c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    double seconds = 0;
    size_t peak = 0;
    for (auto _ : state) {
        CHeapMeter::ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        {
            CDependencyAnalyzer supplier{CSearchPath{}};
            supplier.Analyze(dir / "app.exe");
            CDependencyAnalyzer opened{CSearchPath{}};
            opened.Analyze(dir / "bad.dll");
            benchmark::DoNotOptimize(
                CFolderScanner::Scan({"other.dll", dir.Path(), "*.exe,*.dll"}).m_vecRows.size());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, CHeapMeter::PeakSinceReset());
    }
    Figure& f = g_figures[c.m_szName];
    f.m_dMs = seconds * 1e3 / static_cast<double>(state.iterations());
    f.m_nPeakHeap = peak;
    f.m_nFileSize = size;
    state.counters["ms"] = f.m_dMs;
    state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    for (const MalformedCase& c : MalformedCorpus())
        benchmark::RegisterBenchmark(c.m_szName, [c](benchmark::State& state) {
            RunCase(state, c);
        })->Unit(benchmark::kMillisecond);
    if (!RunBenchmarks(argc, argv)) return 1;

    const Figure* slowest = nullptr;
    const Figure* largest = nullptr;
    std::string slowestName, largestName;
    for (const auto& [name, f] : g_figures) {
        if (!slowest || f.m_dMs > slowest->m_dMs) slowest = &f, slowestName = name;
        if (!largest || f.m_nFileSize > largest->m_nFileSize) largest = &f, largestName = name;
    }
    if (slowest)
        std::printf("\nslowest input: %s, %.3f ms for the two analyses and the folder scan\n",
                    slowestName.c_str(), slowest->m_dMs);
    if (largest)
        std::printf("largest input: %s, %.1f MiB file, peak heap %.1f KiB\n", largestName.c_str(),
                    static_cast<double>(largest->m_nFileSize) / (1 << 20),
                    static_cast<double>(largest->m_nPeakHeap) / 1024);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of the whole run: %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
