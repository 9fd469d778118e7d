// Analyze of a generated program that imports 20 names from each of N
// generated DLLs of 2,000 named exports, 32-bit (PE32) and 64-bit (PE32+).
// Prints the time per supplying module and per export name, and the peak heap
// against the size of the files read. Then the whole path of ornavue-cli
// --json (the analysis and the JSON written to a buffer that keeps nothing):
// the time per export row, and the peak heap against the bytes of the export
// and import tables the analysis read. Last, the peak heap of the whole
// report as ornavue-cli makes it (--json, and --recursive --json) against the
// tables it reads, for one module of 1,000,000 import rows and for the five
// programs of Wine's PE folders with the largest graphs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <tuple>

#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/search/SearchFolders.h"
#include "bench/HeapMeter.h"
#include "bench/RunBenchmarks.h"
#include "host/ProcessEnvironment.h"
#include "report/AnalysisReport.h"
#include "report/ReportWriter.h"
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

// Writes the program of rows imports from one DLL of 60,000 named exports
// into dir; returns the bytes of their export and import tables.
uint64_t MakeManyRows(const CTempDir& dir, int rows) {
    constexpr int kNames = 60000;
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
    return tables;
}

void BM_CliJsonManyRows(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    CTempDir dir;
    const uint64_t tables = MakeManyRows(dir, rows);
    const CliFigures f = MeasureCliJson(state, dir / "app.exe", rows + 60000, tables);
    g_big[rows] = f;
    state.counters["peak_per_tables"] =
        static_cast<double>(f.m_nPeakHeap) / static_cast<double>(f.m_nTableBytes);
}

BENCHMARK(BM_CliJsonManyRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The bytes of the export table of image as the analysis reads it: the
// directory, the address, name pointer and ordinal tables, the names and
// forwarders.
uint64_t ExportTableBytes(const CImageView& image) {
    if (image.Directory(pe::kDirectoryExport).VirtualAddress == 0) return 0;
    const ExportList list = CExportTable::ReadEntries(image);
    return 40 + 4 * uint64_t{list.m_vecEntries.size()} + 6 * uint64_t{list.m_vecNames.size()} +
           list.m_strTexts.size();
}

// The bytes of the import table of image: the descriptors and the list's
// end, each module's name, lookup entries and the hints and names.
uint64_t ImportTableBytes(const CImageView& image) {
    ReadBudget budget = ReadBudget::ForFile(image.FileSize());
    const CImportTable::DescriptorList descriptors = CImportTable::ReadDescriptors(image, budget);
    const uint64_t entrySize = image.Is64Bit() ? 8 : 4;
    uint64_t bytes = 20 * (uint64_t{descriptors.size()} + 1);
    for (const CImportTable::Descriptor& d : descriptors) {
        bytes += d.m_strName.size() + 1;
        std::vector<ImportLookup> entries;
        uint32_t count = 1;
        CImportTable::ReadEntries(image, d, entries, count, budget);
        bytes += entrySize * (entries.size() + 1);
        for (const ImportLookup& e : entries)
            if (!e.m_bByOrdinal) bytes += 2 + e.m_strName.size() + 1;
    }
    return bytes;
}

// The files whose export tables the first level reads to follow the
// forwarders of what the program imports, hop by hop as the loader follows
// them (each module located as the whole graph located it), into files.
void ForwardTargets(const CModuleGraph& graph, std::set<std::string>& files) {
    std::map<std::string, ExportList> read;
    const auto exportsOf = [&](const std::string& file) -> const ExportList& {
        auto it = read.find(file);
        if (it != read.end()) return it->second;
        std::optional<CImageView> image = CImageView::Open(file);
        return read.emplace(file, image ? CExportTable::ReadEntries(*image) : ExportList())
            .first->second;
    };
    const auto& modules = graph.Modules();
    for (size_t e : modules.front().m_vecEdges) {
        const CModuleGraph::Edge& edge = graph.Edges()[e];
        if (edge.m_eKind != CModuleGraph::EdgeKind::LoadTime) continue;
        const std::string& supplier = modules[edge.m_nSupplier].m_info.m_strPath;
        if (supplier.empty()) continue;
        for (size_t i = 0; i < edge.m_arrRows.size(); ++i) {
            const FunctionInfoArray::Row row = edge.m_arrRows.RowAt(i);
            const ExportList* exports = &exportsOf(supplier);
            const ExportEntry* entry = row.m_eKind == FunctionInfoArray::Row::kImportByOrdinal
                                           ? exports->ByOrdinal(row.m_nNumber)
                                       : row.m_eKind == FunctionInfoArray::Row::kImportByName
                                           ? exports->ByName(edge.m_arrRows.Text(row.m_nName))
                                           : nullptr;
            for (int hop = 0; entry && entry->m_nForwarder != ExportEntry::kNone &&
                              hop < CModuleGraph::kMaxForwards;
                 ++hop) {
                const std::string forwarder(exports->Text(entry->m_nForwarder));
                const size_t dot = forwarder.rfind('.');
                if (dot == std::string::npos || dot == 0 || dot + 1 == forwarder.size()) break;
                std::string module = forwarder.substr(0, dot);
                if (module.find('.') == std::string::npos) module += ".DLL";
                const std::optional<size_t> m = graph.Find(CDependencyAnalyzer::ModuleKey(module));
                if (!m || modules[*m].m_info.m_strPath.empty()) break;
                const std::string& file = modules[*m].m_info.m_strPath;
                files.insert(file);
                exports = &exportsOf(file);
                const std::string function = forwarder.substr(dot + 1);
                entry =
                    function[0] == '#'
                        ? exports->ByOrdinal(static_cast<uint32_t>(std::atoi(function.c_str() + 1)))
                        : exports->ByName(function);
            }
        }
    }
}

// The tables a report of the program at path reads: one level, its import
// and export tables and the export tables of the files it imports and of
// those their forwarders lead to; the whole graph, the import and export
// tables of every file of it.
uint64_t TablesRead(const std::string& path, const CSearchPath& searchPath, bool recursive) {
    std::set<std::string> files;
    CModuleGraphBuilder builder(searchPath);
    builder.SetExportRows(false);
    const CModuleGraph graph = recursive ? builder.Build(path) : builder.BuildFirstLevel(path);
    for (const CModuleGraph::Module& m : graph.Modules())
        if (!m.m_info.m_strPath.empty()) files.insert(m.m_info.m_strPath);
    if (!recursive) ForwardTargets(builder.Build(path), files);
    uint64_t bytes = 0;
    for (const std::string& file : files) {
        const std::optional<CImageView> image = CImageView::Open(file);
        if (!image) continue;
        bytes += ExportTableBytes(*image);
        if (recursive || file == graph.Modules().front().m_info.m_strPath)
            bytes += ImportTableBytes(*image);
    }
    return bytes;
}

// The search path of ornavue-cli --search=DIR (none without DIR).
CSearchPath SearchPathFor(const std::string& searchDir) {
    CSearchPath searchPath;
    if (searchDir.empty()) return searchPath;
    CSearchFolders::Options folders;
    folders.m_vecSearch.push_back(searchDir);
    searchPath.m_pExtra = std::make_shared<CSearchFolders>(folders, [](const std::string&) {});
    return searchPath;
}

// The peak heap of ornavue-cli [--recursive] --json [--search=DIR] FILE, from
// the search path made to the last byte written (to a buffer that keeps
// nothing): the file opened once, its report written by the writer the
// command line uses.
size_t ReportPeak(const std::string& file, const std::string& searchDir, bool recursive) {
    CountingBuf buf;
    std::ostream out(&buf);
    CHeapMeter::ResetPeak();
    {
        const CSearchPath searchPath = SearchPathFor(searchDir);
        const std::optional<CImageView> image = CImageView::Open(file);
        CReportWriter::Options options;
        options.m_bJson = true;
        options.m_bRecursive = recursive;
        options.m_pImage = image ? &*image : nullptr;
        CReportWriter::Write(out, file, searchPath, options);
    }
    return CHeapMeter::PeakSinceReset();
}

struct HeapFigures {
    std::string m_strName;
    size_t m_nPeak = 0;
    uint64_t m_nTables = 0;
    double Ratio() const { return static_cast<double>(m_nPeak) / static_cast<double>(m_nTables); }
};
std::map<std::pair<int, int>, HeapFigures> g_heap;  // (program, recursive)
constexpr int kManyRows = -1;                       // the generated program's place in g_heap
constexpr double kHeapGoal = 1.5;

void ReportHeap(benchmark::State& state, int program, bool recursive, const std::string& name,
                const std::string& file, const std::string& searchDir) {
    HeapFigures f;
    f.m_strName = name;
    f.m_nTables = TablesRead(file, SearchPathFor(searchDir), recursive);
    for (auto _ : state) f.m_nPeak = ReportPeak(file, searchDir, recursive);
    state.counters["peak_MiB"] = static_cast<double>(f.m_nPeak) / (1 << 20);
    state.counters["tables_MiB"] = static_cast<double>(f.m_nTables) / (1 << 20);
    state.counters["peak_per_tables"] = f.Ratio();
    state.SetLabel(name + (recursive ? " --recursive --json" : " --json"));
    g_heap[{program, recursive ? 1 : 0}] = f;
}

// The module of 1,000,000 import rows, made once for both forms.
const CTempDir& ManyRowsDir() {
    static const std::unique_ptr<CTempDir> dir = [] {
        auto made = std::make_unique<CTempDir>();
        MakeManyRows(*made, 1000000);
        return made;
    }();
    return *dir;
}

void BM_HeapManyRows(benchmark::State& state) {
    const bool recursive = state.range(0) != 0;
    ReportHeap(state, kManyRows, recursive, "1,000,000 import rows", ManyRowsDir() / "app.exe", {});
}

BENCHMARK(BM_HeapManyRows)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The five programs of Wine's PE folders (both architectures) with the most
// modules in their graphs, each with its folder searched: (file, folder).
const std::vector<std::pair<std::string, std::string>>& LargestWinePrograms() {
    static const std::vector<std::pair<std::string, std::string>> programs = [] {
        std::vector<std::tuple<size_t, std::string, std::string>> all;
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                                "/usr/lib/i386-linux-gnu/wine/i386-windows"}) {
            std::error_code ec;
            if (!std::filesystem::is_directory(dir, ec)) continue;
            const CSearchPath searchPath = SearchPathFor(dir);
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                if (entry.path().extension() != ".exe") continue;
                CModuleGraphBuilder builder(searchPath);
                builder.SetExportRows(false);
                const size_t modules = builder.Build(entry.path().string()).Modules().size();
                all.emplace_back(modules, entry.path().string(), dir);
            }
        }
        // Most modules first; of equal graphs, by path.
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b)
                                                    : std::get<1>(a) < std::get<1>(b);
        });
        std::vector<std::pair<std::string, std::string>> five;
        for (size_t i = 0; i < all.size() && i < 5; ++i)
            five.emplace_back(std::get<1>(all[i]), std::get<2>(all[i]));
        return five;
    }();
    return programs;
}

void BM_HeapWine(benchmark::State& state) {
    const auto rank = static_cast<size_t>(state.range(0));
    const bool recursive = state.range(1) != 0;
    const auto& programs = LargestWinePrograms();
    if (rank >= programs.size()) {
        state.SkipWithError("Wine's PE folders are not installed");
        for (auto _ : state) {
        }
        return;
    }
    const auto& [file, dir] = programs[rank];
    const std::string arch = dir.find("i386") != std::string::npos ? "i386 " : "x86_64 ";
    ReportHeap(state, static_cast<int>(rank), recursive,
               arch + std::filesystem::path(file).filename().string(), file, dir);
}

BENCHMARK(BM_HeapWine)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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
    if (!g_heap.empty()) {
        std::printf(
            "\npeak heap of the whole report as ornavue-cli makes it, against the tables it "
            "reads\n");
        std::printf("%-26s %-20s %14s %14s %12s\n", "program", "form", "peak heap MiB",
                    "tables MiB", "peak/tables");
        for (const auto& [key, f] : g_heap)
            std::printf("%-26s %-20s %14.3f %14.3f %12.2f\n", f.m_strName.c_str(),
                        key.second ? "--recursive --json" : "--json",
                        static_cast<double>(f.m_nPeak) / (1 << 20),
                        static_cast<double>(f.m_nTables) / (1 << 20), f.Ratio());
        std::printf("(goal: peak heap at most %.1fx the tables read)\n", kHeapGoal);
    }
    return 0;
}
