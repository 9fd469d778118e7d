// Analyze of a generated program that imports 20 names from each of N
// generated DLLs of 2,000 named exports, 32-bit (PE32) and 64-bit (PE32+).
// Prints the time per supplying module and per export name, and the peak heap
// against the size of the files read. Then the whole path of ornavue-cli
// --json (the analysis and the JSON written to a buffer that keeps nothing):
// the time per export row, and the peak heap against the bytes of the export
// and import tables the analysis read.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <streambuf>

#include "analysis/graph/DependencyAnalyzer.h"
#include "bench/HeapMeter.h"
#include "bench/RunBenchmarks.h"
#include "host/ProcessEnvironment.h"
#include "report/AnalysisReport.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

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
std::map<std::pair<int, int>, Figures> g_figures;  // (N, 32 or 64)

struct CliFigures {
    double m_dPerRowNs = 0;
    size_t m_nPeakHeap = 0;
    uint64_t m_nTableBytes = 0;
};
std::map<std::pair<int, int>, CliFigures> g_cli;

// A stream buffer that counts what it is given and keeps nothing.
class CountingBuf : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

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

struct Modules {
    uint64_t m_nFileBytes = 0;
    uint64_t m_nTableBytes = 0;  // export and import tables, as the analysis reads them
};

// Writes the N DLLs and the program into dir, 64-bit when is64.
Modules MakeModules(const CTempDir& dir, int n, bool is64) {
    Modules m;
    CPeBuilder app;
    if (is64) app.Set64Bit();
    const uint64_t entrySize = is64 ? 8 : 4;
    for (int d = 0; d < n; ++d) {
        std::vector<std::string> names;
        for (int i = 0; i < kExportsPerDll; ++i) names.push_back(ExportName(d, i));
        // Code addresses past the export directory, so that no function reads
        // as a forwarder.
        ExportSpec spec{DllName(d), 1, {}, {}};
        for (int i = 0; i < kExportsPerDll; ++i) {
            spec.m_functions.push_back({static_cast<uint32_t>(0x40000000 + 16 * i), std::nullopt});
            spec.m_names.push_back({names[static_cast<size_t>(i)], static_cast<uint16_t>(i)});
        }
        CPeBuilder builder;
        if (is64) builder.Set64Bit();
        const std::vector<uint8_t> dll = builder.SetExports(std::move(spec)).Build();
        WriteFile(dir / DllName(d), dll);
        m.m_nFileBytes += dll.size();
        // Export directory, function, name and ordinal tables, the names.
        m.m_nTableBytes += 40 + uint64_t{kExportsPerDll} * (4 + 4 + 2);
        for (const std::string& name : names) m.m_nTableBytes += name.size() + 1;
        ImportSpec imports{DllName(d), {}, false};
        for (int i = 0; i < kImportsPerDll; ++i) {
            imports.m_entries.push_back(
                {ExportName(d, i * (kExportsPerDll / kImportsPerDll)), 0, 0});
            // A lookup entry, a hint and a name.
            m.m_nTableBytes += entrySize + 2 + imports.m_entries.back().m_strName.size() + 1;
        }
        m.m_nTableBytes += 20 + entrySize + DllName(d).size() + 1;  // descriptor, list end, name
        app.AddImport(std::move(imports));
    }
    const std::vector<uint8_t> exe = app.Build();
    WriteFile(dir / "app.exe", exe);
    m.m_nFileBytes += exe.size();
    return m;
}

void BM_Analyze(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    CTempDir dir;
    const uint64_t fileBytes = MakeModules(dir, n, width == 64).m_nFileBytes;
    const std::string path = dir / "app.exe";

    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CDependencyAnalyzer analyzer(CProcessEnvironment::SearchPath());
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
        CDependencyAnalyzer analyzer(CProcessEnvironment::SearchPath());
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
    g_figures[{n, width}] = f;
    state.counters["per_module_us"] = f.m_dPerModuleUs;
    state.counters["per_export_ns"] = f.m_dPerExportNs;
    state.counters["peak_heap_MiB"] = static_cast<double>(f.m_nPeakHeap) / (1 << 20);
    state.counters["files_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
}

BENCHMARK(BM_Analyze)->ArgsProduct({{16, 64, 256}, {32, 64}})->Unit(benchmark::kMillisecond);

// The analysis of the program at path and its JSON, as ornavue-cli --json
// makes them, timed over the state's iterations, then run once more for the
// peak heap; rows: how many rows the tables hold.
CliFigures MeasureCliJson(benchmark::State& state, const std::string& path, double rows,
                          uint64_t tableBytes) {
    CountingBuf buf;
    std::ostream out(&buf);
    auto run = [&] {
        CDependencyAnalyzer analyzer(CSearchPath{});
        DependencyTree tree = analyzer.Analyze(path);
        CAnalysisReport(path, tree, analyzer.GetModules()).WriteJson(out);
    };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CHeapMeter::ResetPeak();
    run();
    CliFigures f;
    f.m_dPerRowNs = seconds / static_cast<double>(state.iterations()) / rows * 1e9;
    f.m_nPeakHeap = CHeapMeter::PeakSinceReset();
    f.m_nTableBytes = tableBytes;
    return f;
}

// The analysis and its JSON, as ornavue-cli --json makes them.
void BM_CliJson(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1));
    CTempDir dir;
    const Modules modules = MakeModules(dir, n, width == 64);
    const CliFigures f = MeasureCliJson(state, dir / "app.exe",
                                        static_cast<double>(n) * (kExportsPerDll + kImportsPerDll),
                                        modules.m_nTableBytes);
    g_cli[{n, width}] = f;
    state.counters["per_row_ns"] = f.m_dPerRowNs;
}

BENCHMARK(BM_CliJson)->ArgsProduct({{16, 64, 256}, {32, 64}})->Unit(benchmark::kMillisecond);

// One program of R imports (R = 100,000 and 1,000,000) from one DLL of
// 60,000 named exports, names taken in turn: the rows of one module.
std::map<int, CliFigures> g_big;

void BM_CliJsonManyRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr int kNames = 60000;
    CTempDir dir;
    uint64_t tables = 0;
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) names.push_back(ExportName(0, i));
    std::sort(names.begin(), names.end());
    ExportSpec spec{DllName(0), 1, {}, {}};
    for (int i = 0; i < kNames; ++i) {
        spec.m_functions.push_back({static_cast<uint32_t>(0x40000000 + 16 * i), std::nullopt});
        spec.m_names.push_back({names[static_cast<size_t>(i)], static_cast<uint16_t>(i)});
        tables += 4 + 4 + 2 + names[static_cast<size_t>(i)].size() + 1;
    }
    WriteFile(dir / DllName(0), CPeBuilder().SetExports(std::move(spec)).Build());
    ImportSpec imports{DllName(0), {}, false};
    for (int i = 0; i < rows; ++i) {
        imports.m_entries.push_back({names[static_cast<size_t>(i % kNames)], 0, 0});
        tables += 4 + 2 + imports.m_entries.back().m_strName.size() + 1;
    }
    WriteFile(dir / "app.exe", CPeBuilder().AddImport(std::move(imports)).Build());
    const CliFigures f = MeasureCliJson(state, dir / "app.exe", rows + kNames, tables);
    g_big[rows] = f;
    state.counters["peak_per_tables"] =
        static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nTableBytes);
}

BENCHMARK(BM_CliJsonManyRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;

    std::printf("\n%6s %6s %16s %16s %14s %14s %12s %12s\n", "N", "width", "per module (us)",
                "per export (ns)", "peak heap MiB", "results MiB", "files MiB", "peak/files");
    for (const auto& [key, f] : g_figures)
        std::printf("%6d %6d %16.1f %16.1f %14.2f %14.2f %12.2f %12.2f\n", key.first, key.second,
                    f.m_dPerModuleUs, f.m_dPerExportNs,
                    static_cast<double>(f.m_nPeakHeap) / (1 << 20),
                    static_cast<double>(f.m_nResultHeap) / (1 << 20),
                    static_cast<double>(f.m_nFileBytes) / (1 << 20),
                    static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nFileBytes));
    std::printf(
        "(results: the heap the analysis still holds when it returns, its records of every "
        "module)\n");
    for (int width : {32, 64})
        if (g_figures.count({16, width}) && g_figures.count({256, width}))
            std::printf(
                "%d-bit: per-module time at 256 / at 16: %.2fx (goal: at most 1.3x)\n", width,
                g_figures[{256, width}].m_dPerModuleUs / g_figures[{16, width}].m_dPerModuleUs);

    std::printf("\nornavue-cli --json path (analysis and JSON to a buffer that keeps nothing)\n");
    std::printf("%6s %6s %14s %14s %14s %12s\n", "N", "width", "per row (ns)", "peak heap MiB",
                "tables MiB", "peak/tables");
    for (const auto& [key, f] : g_cli)
        std::printf("%6d %6d %14.1f %14.2f %14.2f %12.2f\n", key.first, key.second, f.m_dPerRowNs,
                    static_cast<double>(f.m_nPeakHeap) / (1 << 20),
                    static_cast<double>(f.m_nTableBytes) / (1 << 20),
                    static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nTableBytes));
    std::printf("(goal: peak heap at most twice the tables read)\n");
    for (int width : {32, 64})
        if (g_cli.count({16, width}) && g_cli.count({256, width}))
            std::printf("%d-bit: per-row time at 256 / at 16: %.2fx (goal: at most 1.3x)\n", width,
                        g_cli[{256, width}].m_dPerRowNs / g_cli[{16, width}].m_dPerRowNs);
    if (!g_big.empty()) {
        std::printf("\none module of many import rows (from a DLL of 60,000 exports)\n");
        std::printf("%9s %14s %14s %14s %12s\n", "rows", "per row (ns)", "peak heap MiB",
                    "tables MiB", "peak/tables");
        for (const auto& [rows, f] : g_big)
            std::printf("%9d %14.1f %14.2f %14.2f %12.2f\n", rows, f.m_dPerRowNs,
                        static_cast<double>(f.m_nPeakHeap) / (1 << 20),
                        static_cast<double>(f.m_nTableBytes) / (1 << 20),
                        static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nTableBytes));
        std::printf("(goal: peak heap at most twice the tables read)\n");
    }
    return 0;
}
