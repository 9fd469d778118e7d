// The archive index. On generated archives of 20,000 and 100,000 files
// (CGeneratedArchive), with as many jobs as cores (at most 8): a full
// --batch --index build against the --batch run of the same files, its
// floor (goal: at most 1.5x; rounds of the two interleaved, the median of
// the rounds' ratios), and a run again with nothing changed against the
// full build (goal: at most 0.05x). Then each question as ornavue-cli asks
// and prints it, on two indexes made directly: one of 1,000,000 import rows
// (50,000 files of 4 edges of 5 imports each) and one of 20,000 files whose
// DLLs hold 512,000 forwarding exports. Each question's figures are the time
// to its first line and the rows a second of the whole answer (goals: within
// 50 ms, at least 200,000 a second).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
#include "report/index/DependentsReport.h"
#include "report/index/IndexReport.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

class CNullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return c; }
};

// Counts the lines written and notes when the first one was done.
class CLineClock : public std::streambuf {
public:
    explicit CLineClock(Clock::time_point start) : m_start(start) {}
    size_t Lines() const { return m_nLines; }
    double FirstLineSeconds() const { return m_dFirst; }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i)
            if (s[i] == '\n') Line();
        return n;
    }
    int_type overflow(int_type c) override {
        if (c == '\n') Line();
        return c;
    }

private:
    void Line() {
        if (m_nLines++ == 0)
            m_dFirst = std::chrono::duration<double>(Clock::now() - m_start).count();
    }
    Clock::time_point m_start;
    size_t m_nLines = 0;
    double m_dFirst = 0;
};

unsigned Jobs() { return std::min(8u, std::max(1u, std::thread::hardware_concurrency())); }

CGeneratedArchive& Archive(int files) {
    static std::map<int, std::unique_ptr<CGeneratedArchive>> archives;
    auto& archive = archives[files];
    if (!archive) archive = std::make_unique<CGeneratedArchive>(files);
    return *archive;
}

// Seconds of one batch run over the archive, into index (or to nowhere).
double RunBatch(int files, CArchiveIndex* index) {
    CBatchRunner::Options options;
    options.m_nJobs = Jobs();
    options.m_pIndex = index;
    // As ornavue-cli's --batch --index without --hash.
    options.m_bHashRecords = false;
    CNullBuffer nowhere;
    std::ostream out(&nowhere);
    const auto start = Clock::now();
    CBatchRunner(CSearchPath{}, options).Run(Archive(files).Paths(), out);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct BuildFigures {
    double m_dBatch = 0, m_dBuild = 0, m_dRatio = 0, m_dAgain = 0;
};
std::map<int, BuildFigures> g_builds;

void BM_IndexBuild(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    Archive(files);
    const int rounds = files > 50000 ? 3 : 5;
    for (auto _ : state) {
        std::vector<double> batch, build, ratio, again;
        for (int r = 0; r < rounds; ++r) {
            batch.push_back(RunBatch(files, nullptr));
            testpe::CTempDir dir;
            std::string error;
            const auto index = CArchiveIndex::Open(dir / "a.db", error);
            build.push_back(RunBatch(files, index.get()));
            ratio.push_back(build.back() / batch.back());
            // Again, nothing changed: every file is looked up, none read.
            again.push_back(RunBatch(files, index.get()) / build.back());
        }
        g_builds[files] = {Median(batch), Median(build), Median(ratio), Median(again)};
        state.counters["batch_s"] = Median(batch);
        state.counters["build_s"] = Median(build);
        state.counters["build_per_batch"] = Median(ratio);
    }
}

IndexRecord::Edge EdgeOf(std::string dll, std::string kind, int status, std::string supplier) {
    IndexRecord::Edge e;
    e.m_strDll = std::move(dll);
    e.m_strKind = std::move(kind);
    e.m_nStatus = status;
    e.m_strSupplier = std::move(supplier);
    if (status == 3) e.m_strReason = "not found";
    return e;
}

// An index of 50,000 files in 500 folders: each imports KERNEL32.dll (not
// indexed) and three DLLs of its folder, five functions each; each DLL
// exports 20; one file in 50 imports T.DLL, and one of them also
// T.dll!Unique.
const std::string& ImportsIndex() {
    static testpe::CTempDir dir;
    static const std::string path = dir / "big.db";
    static bool made = false;
    if (made) return path;
    made = true;
    std::string error;
    auto index = CArchiveIndex::Open(path, error);
    index->Begin();
    index->BeginBulk();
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
        IndexRecord::Edge kernel = EdgeOf("KERNEL32.dll", "load", 3, "");
        for (int i = 0; i < 5; ++i)
            kernel.m_vecImports.push_back({"K" + std::to_string(i), std::nullopt, true});
        r.m_vecEdges.push_back(kernel);
        for (int k = 0; k < 3; ++k) {
            const int lib = (f + k * 3) % 10;
            const bool target = k == 2 && f % 50 == 0;
            IndexRecord::Edge e = EdgeOf(
                target ? "T.dll" : "lib" + std::to_string(lib) + ".dll", k == 1 ? "delay" : "load",
                target ? 3 : 1, target || dll ? "" : folder + "lib" + std::to_string(lib) + ".dll");
            for (int i = 0; i < 5; ++i)
                e.m_vecImports.push_back(
                    {"Func" + std::to_string((f + i * 4) % 20), std::nullopt, false});
            if (target && f == 25050) e.m_vecImports.push_back({"Unique", std::nullopt, false});
            r.m_vecEdges.push_back(std::move(e));
        }
        index->Put(r);
    }
    index->EndBulk();
    index->Commit();
    return path;
}

// An index of 20,000 files in 200 folders, the shape of a system's API-set
// DLLs: each folder's ten api<d>.dll forward 256 functions each to
// core<d>.dll (which the index does not hold), 512,000 forwarding exports in
// all; its 90 programs import five functions from each of three of them,
// through the forwarders, and ExitProcess from KERNEL32.dll. Twenty programs
// miss one function.
const std::string& ForwardersIndex() {
    static testpe::CTempDir dir;
    static const std::string path = dir / "forwarders.db";
    static bool made = false;
    if (made) return path;
    made = true;
    std::string error;
    auto index = CArchiveIndex::Open(path, error);
    index->Begin();
    index->BeginBulk();
    int missing = 0;
    for (int f = 0; f < 20000; ++f) {
        const int p = f / 100, n = f % 100;
        IndexRecord r;
        const std::string folder = "/fwd/pkg" + std::to_string(p) + "/";
        r.m_nInode = static_cast<uint64_t>(f + 1);
        r.m_strKind = "PE32+";
        r.m_strMachine = "x64";
        if (n < 10) {
            r.m_strPath = folder + "api" + std::to_string(n) + ".dll";
            for (uint32_t k = 0; k < 256; ++k)
                r.m_vecExports.push_back({k + 1, "F" + std::to_string(k),
                                          "core" + std::to_string(n) + ".R" + std::to_string(p) +
                                              "_" + std::to_string(k)});
            IndexRecord::Edge core = EdgeOf("core" + std::to_string(n) + ".dll", "load", 3, "");
            r.m_vecEdges.push_back(core);
        } else {
            r.m_strPath = folder + "app" + std::to_string(n) + ".exe";
            IndexRecord::Edge kernel = EdgeOf("KERNEL32.dll", "load", 1, "");
            kernel.m_vecImports.push_back({"ExitProcess", std::nullopt, false});
            r.m_vecEdges.push_back(kernel);
            for (int k = 0; k < 3; ++k) {
                const int lib = (n + k * 3) % 10;
                const std::string name = "api" + std::to_string(lib) + ".dll";
                const bool misses = k == 0 && n == 50 && missing < 20 && p % 10 == 0;
                IndexRecord::Edge e = EdgeOf(name, "load", misses ? 2 : 1, folder + name);
                for (int i = 0; i < 5; ++i)
                    e.m_vecImports.push_back({"F" + std::to_string((n * 7 + k * 31 + i * 53) % 256),
                                              std::nullopt, false});
                if (misses) {
                    e.m_vecImports.push_back({"Gone", std::nullopt, true});
                    ++missing;
                }
                r.m_vecEdges.push_back(std::move(e));
            }
        }
        index->Put(r);
    }
    index->EndBulk();
    index->Commit();
    return path;
}

struct QuestionFigures {
    double m_dFirstMs = 0, m_dRowsPerSecond = 0;
    size_t m_nLines = 0;
};
std::map<std::string, QuestionFigures> g_questions;

// One question asked of an index and printed as ornavue-cli prints it: the
// index opened for it, as a run of ornavue-cli opens it.
using Ask = std::function<void(CArchiveIndex&, std::ostream&)>;

void Question(benchmark::State& state, const std::string& name,
              const std::function<const std::string&()>& which, const Ask& ask) {
    const std::string& path = which();
    std::vector<double> first, rate;
    size_t lines = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        CLineClock clock(start);
        std::ostream out(&clock);
        std::string error;
        const auto index = CArchiveIndex::Open(path, error, true);
        if (!index) {
            state.SkipWithError(error.c_str());
            return;
        }
        ask(*index, out);
        out.flush();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        first.push_back(clock.FirstLineSeconds());
        lines = clock.Lines();
        rate.push_back(static_cast<double>(lines) / seconds);
    }
    const QuestionFigures figures{Median(first) * 1000, Median(rate), lines};
    g_questions[name] = figures;
    state.counters["first_line_ms"] = figures.m_dFirstMs;
    state.counters["rows_per_s"] = figures.m_dRowsPerSecond;
    state.counters["lines"] = static_cast<double>(lines);
}

Ask DependsOn(std::string dll, std::string function, std::string folder) {
    return [=](CArchiveIndex& index, std::ostream& out) {
        CFolderScanner::Request request{dll, folder, "*.exe,*.dll", std::nullopt};
        request.m_strFunction = function;
        CDependentsReport::WriteTextAsAsked(out, index, request, folder, "archive.db");
    };
}

Ask WhoExports(std::string function) {
    return [=](CArchiveIndex& index, std::ostream& out) {
        CIndexReport::WriteWhoExports(out, false, "archive.db", function,
                                      CIndexQuestions(index).WhoExports(function));
    };
}

void Missing(CArchiveIndex& index, std::ostream& out) {
    CIndexQuestions questions(index);
    CIndexReport::WriteMissingText(out, "archive.db", questions);
}

// The DLL at path, and a new build of it that drops every third export and
// moves the ordinal of every seventh.
Ask AbiCheck(std::string path) {
    return [=](CArchiveIndex& index, std::ostream& out) {
        const std::optional<IndexRecord> old = index.Get(path);
        if (!old) return;
        IndexRecord next = *old;
        next.m_vecExports.clear();
        for (size_t i = 0; i < old->m_vecExports.size(); ++i) {
            if (i % 3 == 0) continue;
            IndexRecord::Export e = old->m_vecExports[i];
            if (i % 7 == 0) e.m_nOrdinal += 1000;
            next.m_vecExports.push_back(std::move(e));
        }
        CIndexReport::AbiAnswer answer = CAbiCheck::Changes(*old, next);
        answer.m_strOld = path;
        answer.m_strNew = "new/" + path;
        CIndexReport::WriteAbiChanges(out, answer);
        CAbiCheck::FindImporters(index, answer);
        CIndexReport::WriteAbiImporters(out, answer);
    };
}

void Register(const std::string& name, const std::function<const std::string&()>& which,
              const Ask& ask) {
    benchmark::RegisterBenchmark(
        name.c_str(), [=](benchmark::State& state) { Question(state, name, which, ask); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
}

void RegisterQuestions() {
    const auto imports = []() -> const std::string& { return ImportsIndex(); };
    const auto forwarders = []() -> const std::string& { return ForwardersIndex(); };
    Register("imports/depends-on T.dll", imports, DependsOn("T.dll", "", ""));
    Register("imports/depends-on T.dll --folder", imports,
             DependsOn("T.dll", "", "/archive/pkg7/"));
    Register("imports/depends-on T.dll!Unique", imports, DependsOn("T.dll", "Unique", ""));
    Register("imports/depends-on lib3.dll!Func7", imports, DependsOn("lib3.dll", "Func7", ""));
    Register("imports/who-exports Func7", imports, WhoExports("Func7"));
    Register("imports/missing", imports, Missing);
    Register("imports/abi-check lib3.dll", imports, AbiCheck("/archive/pkg7/lib3.dll"));
    Register("forwarders/depends-on api3.dll", forwarders, DependsOn("api3.dll", "", ""));
    Register("forwarders/depends-on core3.dll!R7_1", forwarders,
             DependsOn("core3.dll", "R7_1", ""));
    Register("forwarders/depends-on api3.dll!F1", forwarders, DependsOn("api3.dll", "F1", ""));
    Register("forwarders/who-exports F100", forwarders, WhoExports("F100"));
    Register("forwarders/missing", forwarders, Missing);
    Register("forwarders/abi-check api3.dll", forwarders, AbiCheck("/fwd/pkg7/api3.dll"));
}

}  // namespace

BENCHMARK(BM_IndexBuild)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RegisterQuestions();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nThe archive index (%u jobs):\n", Jobs());
    for (const auto& [files, b] : g_builds)
        std::printf(
            "  %6d files: --batch (the floor) %.2f s; --batch --index %.2f s; the median round "
            "%.2fx the batch (goal at most 1.5x); again, nothing changed, %.3fx the build (goal "
            "at most 0.05x)\n",
            files, b.m_dBatch, b.m_dBuild, b.m_dRatio, b.m_dAgain);
    if (!g_questions.empty())
        std::printf("  %-42s %14s %14s %8s\n", "question (goals: 50 ms, 200,000 rows/s)",
                    "first line ms", "rows/s", "lines");
    for (const auto& [name, q] : g_questions)
        std::printf("  %-42s %14.2f %14.0f %8zu\n", name.c_str(), q.m_dFirstMs, q.m_dRowsPerSecond,
                    q.m_nLines);
    return 0;
}
