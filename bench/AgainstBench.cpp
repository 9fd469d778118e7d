// --against with a profile against --search of the profile's folder: the
// whole graph (--recursive) of five of Wine's programs, copied to a folder
// of their own, with Wine's 64-bit modules as the system, read from their
// files (--search) or from a profile of them (--against; the profile opened
// for each run, as ornavue-cli opens it). Goal: --against within 1.2x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/search/SearchFolders.h"
#include "batch/BatchRunner.h"
#include "index/ArchiveIndex.h"
#include "index/system/IndexSystemProfile.h"
#include "index/system/SystemMaker.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kWine64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const char* const kPrograms[] = {"winecfg.exe", "notepad.exe", "explorer.exe", "msiexec.exe",
                                 "regedit.exe"};

struct Setup {
    testpe::CTempDir dir;
    std::string m_strProfile;
    bool m_bReady = false;
    Setup() {
        if (!std::filesystem::is_directory(kWine64)) return;
        testpe::LinkFiles(kWine64, dir / "Windows/system32");
        std::filesystem::create_directories(dir / "app");
        for (const char* p : kPrograms) std::filesystem::copy_file(kWine64 + p, dir / "app/" + p);
        m_strProfile = dir / "wine.db";
        std::string error;
        auto index = CArchiveIndex::Open(m_strProfile, error);
        m_bReady = index && CSystemMaker::Make(*index, dir / "Windows", "/",
                                               CBatchRunner::StoreInto(*index, 8))
                                .m_strError.empty();
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

std::map<std::string, double> g_seconds;

// Seconds of the five graphs, each of its own search.
double Graphs(bool against) {
    const auto start = std::chrono::steady_clock::now();
    for (const char* p : kPrograms) {
        CSearchFolders::Options folders;
        if (against) {
            std::string error;
            folders.m_pSystem = CIndexSystemProfile::Open(Get().m_strProfile, error);
        } else {
            folders.m_vecSearch = {kWine64};
        }
        CSearchPath search;
        search.m_pExtra = std::make_shared<CSearchFolders>(folders, nullptr);
        CModuleGraphBuilder graphBuilder(search);
        const CModuleGraph graph = graphBuilder.Build(Get().dir / "app/" + p, false);
        benchmark::DoNotOptimize(graph.Modules().size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> g_ratios;

// The two in turn, so that a drift of the machine's speed moves both: the
// ratio is taken pair by pair.
void BM_AgainstVsSearch(benchmark::State& state) {
    if (!Get().m_bReady) {
        state.SkipWithError("Wine's 64-bit modules are not installed");
        return;
    }
    for (auto _ : state) {
        const double search = Graphs(false);
        const double against = Graphs(true);
        g_seconds["search"] += search;
        g_seconds["against"] += against;
        g_ratios.push_back(against / search);
    }
}
BENCHMARK(BM_AgainstVsSearch)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_ratios.empty()) {
        std::sort(g_ratios.begin(), g_ratios.end());
        const double n = static_cast<double>(g_ratios.size());
        std::printf(
            "\n--against with a profile: %.1f ms, --search of its folder: %.1f ms (means of %zu "
            "pairs; five programs' whole graphs)\nmedian ratio of the pairs: %.2fx (goal at most "
            "1.2x)\n",
            g_seconds["against"] / n * 1e3, g_seconds["search"] / n * 1e3, g_ratios.size(),
            g_ratios[g_ratios.size() / 2]);
    }
    return 0;
}
