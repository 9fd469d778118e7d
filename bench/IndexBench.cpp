// The archive index. On a generated archive of 10,000 files
// (CGeneratedArchive), with as many jobs as cores (at most 8): a full
// --batch --index build against the --batch run of the same files (goal: at
// most 1.5x), and a run again with nothing changed against the full build
// (goal: at most 0.05x). Then, on an index of 1,000,000 import rows made
// directly (50,000 files of 4 edges of 5 imports each), the time of each
// question (goal: within 50 ms each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

#include "batch/BatchRunner.h"
#include "bench/GeneratedArchive.h"
#include "folder/FolderScanner.h"
#include "index/AbiCheck.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "tests/support/TempDir.h"

namespace {

class CNullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return c; }
};

unsigned Jobs() { return std::min(8u, std::max(1u, std::thread::hardware_concurrency())); }

CGeneratedArchive& Archive() {
    static CGeneratedArchive archive(10000);
    return archive;
}

// Seconds of one batch run over the archive, into index (or to nowhere).
double RunBatch(CArchiveIndex* index, bool records = false) {
    CBatchRunner::Options options;
    options.m_nJobs = Jobs();
    options.m_pIndex = index;
    options.m_bIndexLines = records;
    CNullBuffer nowhere;
    std::ostream out(&nowhere);
    const auto start = std::chrono::steady_clock::now();
    CBatchRunner(CSearchPath{}, options).Run(Archive().Paths(), out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::map<std::string, double> g_seconds;

void BM_Batch(benchmark::State& state) {
    for (auto _ : state) {
        g_seconds["batch"] = RunBatch(nullptr);
        // The records alone, as --index-lines makes them, written nowhere.
        g_seconds["records"] = RunBatch(nullptr, true);
    }
}

void BM_IndexBuild(benchmark::State& state) {
    for (auto _ : state) {
        testpe::CTempDir dir;
        std::string error;
        const auto index = CArchiveIndex::Open(dir / "a.db", error);
        g_seconds["build"] = RunBatch(index.get());
        // Again, nothing changed: every file is looked up, none read (the
        // median of five runs: one run is short enough for the machine's
        // noise to move it).
        std::vector<double> again;
        for (int i = 0; i < 5; ++i) again.push_back(RunBatch(index.get()));
        std::sort(again.begin(), again.end());
        g_seconds["again"] = again[again.size() / 2];
    }
}

// An index of 50,000 files in 500 folders: each imports KERNEL32.dll (not
// indexed) and three DLLs of its folder, five functions each; each DLL
// exports 20; one file in 50 imports T.DLL.
CArchiveIndex& BigIndex() {
    static testpe::CTempDir dir;
    static std::unique_ptr<CArchiveIndex> index;
    if (index) return *index;
    std::string error;
    index = CArchiveIndex::Open(dir / "big.db", error);
    const auto t0 = std::chrono::steady_clock::now();
    index->Begin();
    for (int f = 0; f < 50000; ++f) {
        IndexRecord r;
        const std::string folder = "/archive/pkg" + std::to_string(f / 100) + "/";
        const bool dll = f % 100 < 10;
        r.m_strPath = folder + (dll ? "lib" + std::to_string(f % 100) + ".dll"
                                    : "app" + std::to_string(f % 100) + ".exe");
        r.m_nInode = static_cast<uint64_t>(f + 1);
        r.m_strKind = "PE32";
        r.m_strMachine = "x86";
        if (dll)
            for (uint32_t e = 0; e < 20; ++e)
                r.m_vecExports.push_back({e + 1, "Func" + std::to_string(e), ""});
        IndexRecord::Edge kernel{"KERNEL32.dll", "load", 3, "", "not found", {}};
        for (int i = 0; i < 5; ++i)
            kernel.m_vecImports.push_back({"K" + std::to_string(i), std::nullopt, true});
        r.m_vecEdges.push_back(kernel);
        for (int k = 0; k < 3; ++k) {
            const int lib = (f + k * 3) % 10;
            const bool target = k == 2 && f % 50 == 0;
            IndexRecord::Edge e{target ? "T.dll" : "lib" + std::to_string(lib) + ".dll",
                                k == 1 ? "delay" : "load",
                                target ? 3 : 1,
                                target ? "" : folder + "lib" + std::to_string(lib) + ".dll",
                                "",
                                {}};
            if (dll && !target) e.m_strSupplier.clear();  // no DLL imports another here
            for (int i = 0; i < 5; ++i)
                e.m_vecImports.push_back(
                    {"Func" + std::to_string((f + i * 4) % 20), std::nullopt, false});
            r.m_vecEdges.push_back(std::move(e));
        }
        index->Put(r);
    }
    index->Commit();
    g_seconds["big"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return *index;
}

void Question(benchmark::State& state, const std::string& name,
              const std::function<size_t(CArchiveIndex&)>& ask) {
    CArchiveIndex& index = BigIndex();
    size_t answers = 0;
    const auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        answers = ask(index);
        ++n;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_seconds[name] = seconds / static_cast<double>(std::max<int64_t>(1, n));
    state.counters["answers"] = static_cast<double>(answers);
}

const CFolderScanner::Request kRequest{"T.dll", "", "*.exe,*.dll", std::nullopt};

}  // namespace

BENCHMARK(BM_Batch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Question, depends_on_dll, std::string("depends-on T.dll"), [](CArchiveIndex& i) {
    return CFolderScanner::Ask(i, kRequest, "").m_vecRows.size();
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Question, depends_on_dll_in_folder, std::string("depends-on T.dll --folder"),
                  [](CArchiveIndex& i) {
                      return CFolderScanner::Ask(i, kRequest, "/archive/pkg7/").m_vecRows.size();
                  })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Question, depends_on_function, std::string("depends-on lib3.dll!Func7"),
                  [](CArchiveIndex& i) {
                      CFolderScanner::Request r = kRequest;
                      r.m_strDllName = "lib3.dll";
                      r.m_strFunction = "Func7";
                      return CFolderScanner::Ask(i, r, "").m_vecRows.size();
                  })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Question, who_exports, std::string("who-exports Func7"), [](CArchiveIndex& i) {
    return CIndexQuestions(i).WhoExports("Func7").size();
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Question, missing, std::string("missing"), [](CArchiveIndex& i) {
    return CIndexQuestions(i).Missing().size();
})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    Question, abi_check, std::string("abi-check (importers of 2 names, 1 ordinal)"),
    [](CArchiveIndex& i) {
        return CIndexQuestions(i).ImportersOf("LIB3.DLL", {"Func7", "Func8"}, {9}).size();
    })
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Archive();  // generated before any run is timed
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nThe archive index (%u jobs, %zu files):\n", Jobs(), Archive().Paths().size());
    if (g_seconds.count("batch") && g_seconds.count("build")) {
        std::printf(
            "  --batch: %.2f s; --batch --index: %.2f s, %.2fx the batch (goal at most 1.5x)\n",
            g_seconds["batch"], g_seconds["build"], g_seconds["build"] / g_seconds["batch"]);
        std::printf("  (the records alone, as --index-lines makes them: %.2f s)\n",
                    g_seconds["records"]);
        std::printf("  again, nothing changed: %.3f s, %.3fx the build (goal at most 0.05x)\n",
                    g_seconds["again"], g_seconds["again"] / g_seconds["build"]);
    }
    if (g_seconds.count("big"))
        std::printf("  the index of 1,000,000 import rows made in %.2f s\n", g_seconds["big"]);
    for (const auto& [name, seconds] : g_seconds)
        if (name != "batch" && name != "build" && name != "again" && name != "records" &&
            name != "big")
            std::printf("  %-45s %7.2f ms (goal within 50 ms; 1,000,000 import rows)\n",
                        name.c_str(), seconds * 1000);
    return 0;
}
