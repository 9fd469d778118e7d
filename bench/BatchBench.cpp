// ornavue-cli --batch over a generated archive (CGeneratedArchive). Run in process with
// 1, 2, 4 and 8 jobs (at most the cores) on 10,000 and 100,000 files, the
// lines written to nowhere. Prints each run's files per second, its speedup
// over one job against the goal of 0.8 x jobs, and the most heap the 10,000
// and 100,000 file runs had in use (memory must stay flat in the number of files).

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

#include "batch/BatchRunner.h"
#include "bench/GeneratedArchive.h"
#include "bench/RunBenchmarks.h"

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

}  // namespace

BENCHMARK(BM_Batch)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
    return 0;
}
