// The whole dependency graph of a generated program: 8 levels of W DLLs (W =
// 12, 50, 200), each importing 5 DLLs of the next level, the program 5 of the
// first. Against the floor: opening every module the graph reaches once and
// reading its export table and its import entries. Prints the time per module and per row, and
// the ratio to the floor. Then --list and --list --audit of a graph of about 100 modules,
// each with a load configuration, a debug directory and TLS callbacks to read, and the
// ratio of the two.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "bench/RunBenchmarks.h"
#include "report/AuditReport.h"
#include "report/GraphReport.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

constexpr int kLevels = 8;
constexpr int kFanOut = 5;
constexpr int kExports = 50;

std::string DllName(int level, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "G%d_D%03d.dll", level, index);
    return name;
}

// "F00" to "F49": in name order as the ordinals go, as a linker writes an
// export name table (sorted, for the loader's binary search).
std::string FunctionName(int f) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d", f);
    return name;
}

struct Program {
    CTempDir m_dir;
};

// The tables an audit reads, as a linker writes them: a load configuration,
// a CodeView debug entry with its PDB path, and a TLS directory with two
// callbacks.
void AddAuditedTables(CPeBuilder& builder, const std::string& name) {
    builder.SetDllCharacteristics(pe::kDllDynamicBase | pe::kDllNxCompat | pe::kDllGuardCf);
    builder.AddTable(pe::kDirectoryLoadConfig, [](uint32_t rva, uint32_t) {
        pe::IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
        config.Size = sizeof config;
        config.SEHandlerTable = rva;
        config.SEHandlerCount = 1;
        config.GuardFlags = pe::kGuardCfInstrumented;
        std::vector<uint8_t> bytes;
        Append(bytes, config);
        return bytes;
    });
    builder.AddTable(pe::kDirectoryDebug, [name](uint32_t, uint32_t fileOffset) {
        pe::IMAGE_DEBUG_DIRECTORY entry{};
        entry.Type = pe::kDebugTypeCodeView;
        const std::string path = "C:\\build\\" + name + ".pdb";
        entry.SizeOfData = static_cast<uint32_t>(24 + path.size() + 1);
        entry.PointerToRawData = fileOffset + sizeof entry;
        std::vector<uint8_t> bytes;
        Append(bytes, entry);
        Append(bytes, pe::kCodeViewRsds);
        bytes.resize(bytes.size() + 20, 0);
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
        return bytes;
    });
    builder.AddTable(pe::kDirectoryTls, [](uint32_t rva, uint32_t) {
        pe::IMAGE_TLS_DIRECTORY32 tls{};
        tls.AddressOfCallBacks = CPeBuilder::kImageBase + rva + sizeof tls;
        std::vector<uint8_t> bytes;
        Append(bytes, tls);
        for (const uint32_t callback : {0x40001000u, 0x40001010u, 0u}) Append(bytes, callback);
        return bytes;
    });
}

Program& ProgramOfWidth(int width, bool audited = false) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Program>> programs;
    auto& slot = programs[{width, audited}];
    if (slot) return *slot;
    slot = std::make_unique<Program>();
    auto imports = [&](CPeBuilder& builder, int level, int seed) {
        if (level >= kLevels) return;
        for (int k = 0; k < kFanOut; ++k) {
            ImportSpec spec{DllName(level, (seed * 7 + k * 3) % width), {}, false};
            for (int f = 0; f < 4; ++f) spec.m_entries.push_back({FunctionName(f * 3), 0, 0});
            builder.AddImport(std::move(spec));
        }
    };
    for (int level = 0; level < kLevels; ++level)
        for (int d = 0; d < width; ++d) {
            CPeBuilder builder;
            ExportSpec spec{DllName(level, d), 1, {}, {}};
            for (int f = 0; f < kExports; ++f) {
                spec.m_functions.push_back(
                    {static_cast<uint32_t>(0x40000000 + 16 * f), std::nullopt});
                spec.m_names.push_back({FunctionName(f), static_cast<uint16_t>(f)});
            }
            builder.SetExports(std::move(spec));
            imports(builder, level + 1, d);
            if (audited) AddAuditedTables(builder, DllName(level, d));
            WriteFile(slot->m_dir / DllName(level, d), builder.Build());
        }
    CPeBuilder app;
    imports(app, 0, 1);
    if (audited) AddAuditedTables(app, "app");
    WriteFile(slot->m_dir / "app.exe", app.Build());
    return *slot;
}

struct Figures {
    double m_dGraphMs = 0, m_dFloorMs = 0;
    size_t m_nModules = 0, m_nRows = 0;
};
std::map<int, Figures> g_figures;

void BM_Floor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    Program& program = ProgramOfWidth(width);
    // The floor reads the modules the graph reaches, each once.
    std::vector<std::string> reached;
    {
        CModuleGraphBuilder graphBuilder(CSearchPath{});
        const CModuleGraph graph = graphBuilder.Build(program.m_dir / "app.exe");
        for (const auto& m : graph.Modules())
            if (!m.m_info.m_strPath.empty()) reached.push_back(m.m_info.m_strPath);
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t rows = 0;
        for (const std::string& path : reached) {
            auto image = CImageView::Open(path);
            if (!image) continue;
            rows += CExportTable::ReadEntries(*image).m_vecEntries.size();
            ReadBudget budget = ReadBudget::ForFile(image->FileSize());
            uint32_t count = 1;
            for (const auto& d : CImportTable::ReadDescriptors(*image, budget)) {
                std::vector<ImportLookup> entries;
                CImportTable::ReadEntries(*image, d, entries, count, budget);
                rows += entries.size();
            }
        }
        benchmark::DoNotOptimize(rows);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_figures[width].m_dFloorMs = seconds * 1e3 / static_cast<double>(state.iterations());
}

void BM_Graph(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    Program& program = ProgramOfWidth(width);
    double seconds = 0;
    Figures& f = g_figures[width];
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CModuleGraphBuilder graphBuilder(CSearchPath{});
        const CModuleGraph graph = graphBuilder.Build(program.m_dir / "app.exe");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        f.m_nModules = graph.Modules().size();
        f.m_nRows = 0;
        for (const auto& m : graph.Modules()) f.m_nRows += m.m_info.m_arrExports.size();
        for (const auto& e : graph.Edges()) f.m_nRows += e.m_arrRows.size();
    }
    f.m_dGraphMs = seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["modules"] = static_cast<double>(f.m_nModules);
}

// --list (arg 0) or --list --audit (1): the graph built and its text written,
// of width 16: about 100 modules.
constexpr int kAuditWidth = 16;
double g_listMs[2] = {0, 0};
size_t g_listModules = 0;

void BM_List(benchmark::State& state) {
    const bool audit = state.range(0) != 0;
    Program& program = ProgramOfWidth(kAuditWidth, true);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CModuleGraphBuilder graphBuilder(CSearchPath{});
        graphBuilder.SetExportRows(false);
        const CModuleGraph graph = graphBuilder.Build(program.m_dir / "app.exe");
        std::ostringstream out;
        if (audit)
            CAuditReport::WriteTable(out, CAuditReport::ModulesOf(graph));
        else
            CGraphReport(graph).WriteList(out);
        benchmark::DoNotOptimize(out.str().size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_listModules = graph.Modules().size();
    }
    g_listMs[audit ? 1 : 0] = seconds * 1e3 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Floor)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Graph)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;
    std::printf("\n%6s %8s %9s %10s %10s %8s %16s %14s\n", "width", "modules", "rows", "graph ms",
                "floor ms", "ratio", "us per module", "ns per row");
    for (const auto& [w, f] : g_figures) {
        if (f.m_nModules == 0 || f.m_dFloorMs == 0) continue;
        std::printf("%6d %8zu %9zu %10.2f %10.2f %8.2f %16.2f %14.1f\n", w, f.m_nModules, f.m_nRows,
                    f.m_dGraphMs, f.m_dFloorMs, f.m_dGraphMs / f.m_dFloorMs,
                    f.m_dGraphMs * 1e3 / static_cast<double>(f.m_nModules),
                    f.m_dGraphMs * 1e6 / static_cast<double>(f.m_nRows));
    }
    std::printf("(goal: at most 1.5x the floor, time per module about equal at every width)\n");
    if (g_listMs[0] > 0 && g_listMs[1] > 0)
        std::printf(
            "\n--list of %zu modules: %.2f ms; --list --audit: %.2f ms; ratio %.3f "
            "(goal: at most 1.1)\n",
            g_listModules, g_listMs[0], g_listMs[1], g_listMs[1] / g_listMs[0]);
    return 0;
}
