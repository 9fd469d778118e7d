// A profile made from an install image (a WIM captured by wimlib-imagex)
// against one made from the same tree as a folder: Wine's 64-bit modules as
// System32 and its 32-bit ones as SysWOW64 (the first 150 of each, by name),
// each profile made into a fresh index. Goals: the image within 2x the
// folder's time, and at its peak no more disk in the private folder than the
// profile's own files take.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/BatchRunner.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemMaker.h"
#include "index/system/SystemSourceOpener.h"
#include "index/system/TempFolder.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kWine64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const std::string kWine32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
constexpr size_t kModules = 150;

// The first count DLLs of from, by name, copied into to.
void CopyDlls(const std::string& from, const std::string& to, size_t count) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file() && e.path().extension() == ".dll")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    names.resize(std::min(names.size(), count));
    fs::create_directories(to);
    for (const std::string& n : names) fs::copy_file(from + n, to + n);
}

unsigned long long DiskUse(const std::string& root) {
    unsigned long long bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) bytes += (fs::file_size(e.path()) + 4095) / 4096 * 4096;
    return bytes;
}

struct Setup {
    testpe::CTempDir dir;
    std::string m_strWim = dir / "win.wim";
    unsigned long long m_nOwnBytes = 0;
    bool m_bReady = false;
    Setup() {
        if (!fs::is_directory(kWine64) || !fs::is_directory(kWine32) ||
            std::system("command -v wimlib-imagex >/dev/null 2>&1") != 0)
            return;
        CopyDlls(kWine64, dir / "tree/Windows/System32/", kModules);
        CopyDlls(kWine32, dir / "tree/Windows/SysWOW64/", kModules);
        m_nOwnBytes = DiskUse(dir / "tree/Windows");
        m_bReady = std::system(("wimlib-imagex capture '" + dir / "tree" + "' '" + m_strWim +
                                "' Bench >/dev/null 2>&1")
                                   .c_str()) == 0;
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

// Seconds to make a profile of source into a fresh index; peak gets the
// private folder's disk use when the source is an image.
double Profile(const std::string& source, unsigned workers, unsigned long long* peak) {
    const std::string db = Get().dir / "p.db";
    fs::remove(db);
    const auto start = std::chrono::steady_clock::now();
    CWimReader::Limits limits;
    limits.m_nThreads = workers;
    const CSystemSourceOpener::Opened opened = CSystemSourceOpener::Open(source, "/", limits);
    if (peak && opened.m_pTemp) *peak = std::max(*peak, opened.m_pTemp->DiskUse());
    std::string error;
    auto index = CArchiveIndex::Open(db, error);
    const bool ok = opened.m_strError.empty() && index &&
                    CSystemMaker::Make(*index, opened.m_strFolder, "/",
                                       CBatchRunner::StoreInto(*index, workers))
                        .m_strError.empty();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1;
}

// Per worker count.
std::map<int64_t, std::vector<double>> g_ratios;
std::map<int64_t, double> g_folder, g_image;
unsigned long long g_peak = 0;

// The two in turn, the ratio taken pair by pair.
void BM_ImageVsFolder(benchmark::State& state) {
    if (!Get().m_bReady) {
        state.SkipWithError("Wine's modules or wimlib-imagex (wimtools) are not installed");
        return;
    }
    for (auto _ : state) {
        const unsigned workers = static_cast<unsigned>(state.range(0));
        const double folder = Profile(Get().dir / "tree/Windows", workers, nullptr);
        const double image = Profile(Get().m_strWim, workers, &g_peak);
        if (folder <= 0 || image <= 0) {
            state.SkipWithError("a profile could not be made");
            return;
        }
        g_folder[state.range(0)] += folder;
        g_image[state.range(0)] += image;
        g_ratios[state.range(0)].push_back(image / folder);
    }
    std::vector<double> sorted = g_ratios[state.range(0)];
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_ratio"] = sorted[sorted.size() / 2];
    state.counters["ratio_goal"] = 2.0;
    state.counters["peak_MiB"] = static_cast<double>(g_peak) / (1 << 20);
    state.counters["own_files_MiB"] = static_cast<double>(Get().m_nOwnBytes) / (1 << 20);
}
// Both made by 4, and by 8, workers.
BENCHMARK(BM_ImageVsFolder)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [workers, ratios] : g_ratios) {
        std::sort(ratios.begin(), ratios.end());
        const double n = static_cast<double>(ratios.size());
        std::printf(
            "\n%lld workers: profile from a WIM: %.1f ms, from the same tree as a folder: %.1f ms "
            "(means of %zu pairs; %zu modules a folder)\nmedian ratio of the pairs: %.2fx (goal at "
            "most 2x)\n",
            static_cast<long long>(workers), g_image[workers] / n * 1e3,
            g_folder[workers] / n * 1e3, ratios.size(), kModules, ratios[ratios.size() / 2]);
    }
    if (!g_ratios.empty())
        std::printf(
            "peak disk of the private folder: %.1f MiB; the profile's own files: %.1f MiB (goal: "
            "no more)\n",
            static_cast<double>(g_peak) / (1 << 20),
            static_cast<double>(Get().m_nOwnBytes) / (1 << 20));
    return 0;
}
