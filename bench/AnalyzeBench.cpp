// Analyze of a generated program that imports 20 names from each of N
// generated DLLs of 2,000 named exports. Prints the time per supplying module
// and per export name, and the peak heap against the size of the files read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "DependencyAnalyzer.h"
#include "HeapMeter.h"
#include "PeBuilder.h"
#include "RunBenchmarks.h"
#include "TempDir.h"

using namespace testpe;

namespace {

constexpr int kExportsPerDll = 2000;
constexpr int kImportsPerDll = 20;

struct Figures {
    double m_dPerModuleUs = 0;
    double m_dPerExportNs = 0;
    size_t m_nPeakHeap = 0;
    size_t m_nResultHeap = 0;
    uint64_t m_nFileBytes = 0;
};
std::map<int, Figures> g_figures;

std::string DllName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "lib%03d.dll", i);
    return name;
}

std::string ExportName(int dll, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Lib%03dFunction%04d", dll, i);
    return name;
}

// Writes the N DLLs and the program into dir; returns the bytes written.
uint64_t MakeModules(const CTempDir& dir, int n) {
    uint64_t bytes = 0;
    CPeBuilder app;
    for (int d = 0; d < n; ++d) {
        std::vector<std::string> names;
        for (int i = 0; i < kExportsPerDll; ++i) names.push_back(ExportName(d, i));
        const std::vector<uint8_t> dll = CPeBuilder::SimpleDll(DllName(d), names);
        WriteFile(dir / DllName(d), dll);
        bytes += dll.size();
        ImportSpec spec{DllName(d), {}, false};
        for (int i = 0; i < kImportsPerDll; ++i)
            spec.m_entries.push_back({ExportName(d, i * (kExportsPerDll / kImportsPerDll)), 0, 0});
        app.AddImport(std::move(spec));
    }
    const std::vector<uint8_t> exe = app.Build();
    WriteFile(dir / "app.exe", exe);
    return bytes + exe.size();
}

void BM_Analyze(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CTempDir dir;
    const uint64_t fileBytes = MakeModules(dir, n);
    const std::string path = dir / "app.exe";

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CDependencyAnalyzer analyzer;
        DependencyTree tree = analyzer.Analyze(path);
        benchmark::DoNotOptimize(analyzer.GetModules().size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (analyzer.GetModules().size() != static_cast<size_t>(n + 1))
            state.SkipWithError("wrong module count");
    }

    // One more run, untimed, for the heap it takes at its peak (results included).
    CHeapMeter::ResetPeak();
    size_t held = 0;
    {
        CDependencyAnalyzer analyzer;
        DependencyTree tree = analyzer.Analyze(path);
        benchmark::DoNotOptimize(tree.GetRoot());
        held = CHeapMeter::HeldSinceReset();  // the results: records of every module
    }
    Figures f;
    const double perRun = seconds / static_cast<double>(state.iterations());
    f.m_dPerModuleUs = perRun / n * 1e6;
    f.m_dPerExportNs = perRun / (static_cast<double>(n) * kExportsPerDll) * 1e9;
    f.m_nPeakHeap = CHeapMeter::PeakSinceReset();
    f.m_nResultHeap = held;
    f.m_nFileBytes = fileBytes;
    g_figures[n] = f;
    state.counters["per_module_us"] = f.m_dPerModuleUs;
    state.counters["per_export_ns"] = f.m_dPerExportNs;
    state.counters["peak_heap_MiB"] = static_cast<double>(f.m_nPeakHeap) / (1 << 20);
    state.counters["files_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
}

BENCHMARK(BM_Analyze)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;

    std::printf("\n%6s %16s %16s %14s %14s %12s %12s\n", "N", "per module (us)", "per export (ns)",
                "peak heap MiB", "results MiB", "files MiB", "peak/files");
    for (const auto& [n, f] : g_figures)
        std::printf("%6d %16.1f %16.1f %14.2f %14.2f %12.2f %12.2f\n", n, f.m_dPerModuleUs,
                    f.m_dPerExportNs, static_cast<double>(f.m_nPeakHeap) / (1 << 20),
                    static_cast<double>(f.m_nResultHeap) / (1 << 20),
                    static_cast<double>(f.m_nFileBytes) / (1 << 20),
                    static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nFileBytes));
    std::printf(
        "(results: the heap the analysis still holds when it returns, its records of every "
        "module;\n"
        " goal: peak heap under twice the size of the files read)\n");
    if (g_figures.count(16) && g_figures.count(256))
        std::printf("per-module time at 256 / at 16: %.2fx (goal: at most 1.3x)\n",
                    g_figures[256].m_dPerModuleUs / g_figures[16].m_dPerModuleUs);
    return 0;
}
