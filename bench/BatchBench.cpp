// ornavue-cli --batch over a generated archive (CGeneratedArchive). Run in process with
// 1, 2, 4 and 8 jobs (at most the cores) on 10,000 and 100,000 files, the
// lines written to nowhere. Prints each run's files per second, its speedup
// over one job against the goal of 0.8 x jobs, and the most heap the 10,000
// and 100,000 file runs had in use (memory must stay flat in the number of files).
// Then the bytes --batch --compact writes against --batch over Wine's i386
// modules (a generated archive when Wine is absent), against the goal of at
// most 5%, beside their floor: the files' own rows alone, as --batch writes them.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <thread>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/module/DependencyNode.h"
#include "batch/BatchRunner.h"
#include "bench/GeneratedArchive.h"
#include "bench/RunBenchmarks.h"
#include "report/JsonOut.h"
#include "report/ReportJson.h"

namespace {

// One generated archive per size, made on first use.
// files < 0: -files files in one folder.
CGeneratedArchive& ArchiveOf(int files) {
    static std::map<int, std::unique_ptr<CGeneratedArchive>> archives;
    auto& slot = archives[files];
    if (!slot) slot = std::make_unique<CGeneratedArchive>(std::abs(files), files < 0);
    return *slot;
}

// Counts what is written, keeps nothing.
class CNullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return c; }
};

// Counts what is written, keeps nothing.
class CCountingBuffer : public std::streambuf {
public:
    size_t Count() const { return m_nBytes; }

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        m_nBytes += static_cast<size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++m_nBytes;
        return c;
    }

private:
    size_t m_nBytes = 0;
};

std::map<std::pair<int, int>, double> g_filesPerSecond;  // (files, jobs)
std::map<int, size_t> g_peakHeap;                        // files -> bytes

void BM_Batch(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const int jobs = static_cast<int>(state.range(1));
    CGeneratedArchive& archive = ArchiveOf(files);
    CBatchRunner::Options options;
    options.m_nJobs = static_cast<unsigned>(jobs);
    CBatchRunner runner(CSearchPath{}, options);
    CNullBuffer nowhere;
    std::ostream out(&nowhere);
    // The heap in use, sampled as the paths are handed out (counting every
    // allocation would make the threads contend for the counter).
    const size_t base = mallinfo2().uordblks;
    size_t most = 0;
    for (auto _ : state) {
        size_t at = 0;
        const CBatchRunner::Result result = runner.Run(
            [&](std::string& path) {
                if (at == archive.Paths().size()) return false;
                if (at % 256 == 0) most = std::max(most, mallinfo2().uordblks);
                path = archive.Paths()[at++];
                return true;
            },
            out);
        benchmark::DoNotOptimize(result.m_nFiles);
    }
    g_peakHeap[files] = std::max(g_peakHeap[files], most > base ? most - base : 0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(archive.Paths().size()));
}

void Args(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int files : {10000, 100000})
        for (int jobs : {1, 2, 4, 8})
            if (jobs <= cores) b->Args({files, jobs});
    // The same 10,000 files in one folder, which each file's search lists.
    b->Args({-10000, std::min(8, cores)});
}

// Google Benchmark's reporter, also keeping each run's files per second.
class CKeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            int files = 0, jobs = 0;
            if (items != run.counters.end() &&
                std::sscanf(run.benchmark_name().c_str(), "BM_Batch/%d/%d", &files, &jobs) == 2)
                g_filesPerSecond[{files, jobs}] = items->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The archive of the byte figure: Wine's i386 modules (every file of the
// folder, by name), else a generated archive of 2,000 files.
constexpr const char* kWineI386 = "/usr/lib/i386-linux-gnu/wine/i386-windows";
const std::vector<std::string>& ByteArchive(std::string& name) {
    static std::vector<std::string> paths;
    static std::string archiveName;
    if (paths.empty()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(kWineI386, ec))
            if (entry.is_regular_file(ec)) paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        archiveName = kWineI386;
        if (paths.empty()) {
            paths = ArchiveOf(2000).Paths();
            archiveName = "a generated archive";
        }
    }
    name = archiveName;
    return paths;
}

struct Bytes {
    size_t m_nFiles = 0, m_nDefault = 0, m_nCompact = 0, m_nFloor = 0;
};
Bytes g_bytes;

size_t BatchBytes(const std::vector<std::string>& paths, bool compact) {
    CBatchRunner::Options options;
    options.m_nJobs = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    options.m_report.m_bCompact = compact;
    CCountingBuffer counted;
    std::ostream out(&counted);
    CBatchRunner(CSearchPath{}, options).Run(paths, out);
    return counted.Count();
}

// The floor: what no record of the files' own rows can be shorter than, each
// file's exports and the rows it imports from each supplier as --batch writes
// them, and nothing else.
size_t OwnRowBytes(const std::vector<std::string>& paths) {
    const CSearchPath searchPath;
    const SxsResolver sxs = CSideBySide::For(searchPath);
    CCountingBuffer counted;
    std::ostream out(&counted);
    for (const std::string& path : paths) {
        CDependencyAnalyzer analyzer(searchPath);
        analyzer.SetSideBySide(sxs);
        const DependencyTree tree = analyzer.Analyze(path);
        const DependencyNode* root = tree.GetRoot();
        if (!analyzer.GetOpenError().empty() || !root || root->m_apChildren.empty()) continue;
        const DependencyNode& opened = *root->m_apChildren.front();
        const ModuleInfoMap& modules = analyzer.GetModules();
        CJsonOut json(out, true);
        json.StartObject();
        if (const auto own = modules.find(opened.m_strName); own != modules.end())
            CReportJson::WriteRows(json, "exports", own->second.m_arrExports, false);
        for (const auto& child : opened.m_apChildren)
            if (const auto supplier = modules.find(child->m_strName); supplier != modules.end())
                CReportJson::WriteRows(json, "imports", supplier->second.m_arrImports, false);
        json.EndObject();
    }
    return counted.Count();
}

void BM_CompactBytes(benchmark::State& state) {
    std::string name;
    const std::vector<std::string>& paths = ByteArchive(name);
    for (auto _ : state) {
        g_bytes.m_nFiles = paths.size();
        g_bytes.m_nDefault = BatchBytes(paths, false);
        g_bytes.m_nCompact = BatchBytes(paths, true);
    }
    g_bytes.m_nFloor = OwnRowBytes(paths);
    const double percent = g_bytes.m_nDefault ? 100.0 * static_cast<double>(g_bytes.m_nCompact) /
                                                    static_cast<double>(g_bytes.m_nDefault)
                                              : 0;
    state.counters["files"] = static_cast<double>(paths.size());
    state.counters["batch_bytes"] = static_cast<double>(g_bytes.m_nDefault);
    state.counters["compact_bytes"] = static_cast<double>(g_bytes.m_nCompact);
    state.counters["floor_bytes"] = static_cast<double>(g_bytes.m_nFloor);
    state.counters["compact_pct"] = percent;
    state.SetLabel(name + " (goal: compact at most 5% of --batch)");
}

}  // namespace

BENCHMARK(BM_Batch)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CompactBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n--batch throughput (files per second; speedup over 1 job, goal 0.8 x jobs):\n");
    for (const auto& [key, perSecond] : g_filesPerSecond) {
        const auto one = g_filesPerSecond.find({key.first, 1});
        const double speedup = one == g_filesPerSecond.end() ? 0 : perSecond / one->second;
        if (key.first < 0) {
            std::printf("  %6d files in one folder, %d jobs: %8.0f files/s\n", -key.first,
                        key.second, perSecond);
            continue;
        }
        std::printf("  %6d files, %d jobs: %8.0f files/s, %.2fx (goal %.1fx)\n", key.first,
                    key.second, perSecond, speedup, 0.8 * key.second);
    }
    for (const auto& [files, bytes] : g_peakHeap)
        if (files > 0)
            std::printf("  %6d files: most heap in use during a run %.1f MiB\n", files,
                        static_cast<double>(bytes) / 1048576.0);
    if (g_bytes.m_nDefault) {
        std::string name;
        ByteArchive(name);
        const auto mb = [](size_t bytes) { return static_cast<double>(bytes) / 1e6; };
        const auto pct = [&](size_t bytes) {
            return 100.0 * static_cast<double>(bytes) / static_cast<double>(g_bytes.m_nDefault);
        };
        std::printf("\n--batch --compact against --batch over %s (%zu files):\n", name.c_str(),
                    g_bytes.m_nFiles);
        std::printf("  --batch            %10.1f MB\n", mb(g_bytes.m_nDefault));
        std::printf("  --batch --compact  %10.1f MB  %5.2f%% of --batch (goal at most 5%%)\n",
                    mb(g_bytes.m_nCompact), pct(g_bytes.m_nCompact));
        std::printf("  floor (own rows)   %10.1f MB  %5.2f%% of --batch; compact %.2fx the floor\n",
                    mb(g_bytes.m_nFloor), pct(g_bytes.m_nFloor),
                    g_bytes.m_nFloor ? static_cast<double>(g_bytes.m_nCompact) /
                                           static_cast<double>(g_bytes.m_nFloor)
                                     : 0);
    }
    return 0;
}
