// The folder scan over a generated folder of layered DLLs: 8 layers of W DLLs,
// each importing 5 DLLs of the next layer, and 4W programs importing 5 DLLs of
// the top layer. Scanned for a DLL no file reaches (the worst case) and for one
// of the bottom layer, against the floor: reading every file's import directory
// once. Sizes: W = 12, 50 and 200 (a quarter, the base and four times the folder).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "bench/RunBenchmarks.h"
#include "folder/FolderScanner.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

constexpr int kLayers = 8;
constexpr int kFanOut = 5;

std::string DllName(int layer, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "L%d_D%03d.dll", layer, index);
    return name;
}

struct Folder {
    CTempDir m_dir;
    size_t m_nFiles = 0;
};

// One generated folder per width, made on first use.
Folder& FolderOfWidth(int width) {
    static std::map<int, std::unique_ptr<Folder>> folders;
    auto& slot = folders[width];
    if (slot) return *slot;
    slot = std::make_unique<Folder>();
    auto imports = [&](int layer, int seed) {
        CPeBuilder builder;
        if (layer >= kLayers) {
            builder.AddImport({"KERNEL32.dll", {{"ExitProcess", 0, 0}}, false});
        } else {
            for (int k = 0; k < kFanOut; ++k)
                builder.AddImport(
                    {DllName(layer, (seed * 7 + k * 3) % width), {{"F", 0, 0}}, false});
        }
        return builder;
    };
    for (int layer = 0; layer < kLayers; ++layer)
        for (int d = 0; d < width; ++d) {
            CPeBuilder b = imports(layer + 1, d);
            WriteFile(slot->m_dir / DllName(layer, d),
                      b.SetExports({DllName(layer, d), 1, {{0x1000, {}}}, {{"F", 0}}}).Build());
            ++slot->m_nFiles;
        }
    for (int e = 0; e < 4 * width; ++e) {
        WriteFile(slot->m_dir / ("app" + std::to_string(e) + ".exe"), imports(0, e).Build());
        ++slot->m_nFiles;
    }
    return *slot;
}

std::map<std::string, double> g_msPerRun;

void Record(benchmark::State& state, const std::string& key, double seconds) {
    const double ms = seconds * 1e3 / static_cast<double>(state.iterations());
    g_msPerRun[key] = ms;
    state.counters["ms"] = ms;
}

void BM_Floor(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    Folder& folder = FolderOfWidth(width);
    const auto files = CFolderListings::ListFiles(folder.m_dir.Path(), "*");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t names = 0;
        for (const std::string& name : files) {
            if (auto image = CImageView::Open(folder.m_dir / name)) {
                ReadBudget budget = ReadBudget::ForFile(image->FileSize());
                names += CImportTable::ReadDescriptors(*image, budget).size();
            }
        }
        benchmark::DoNotOptimize(names);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "floor/" + std::to_string(width), seconds);
    state.counters["files"] = static_cast<double>(folder.m_nFiles);
}

void Scan(benchmark::State& state, const std::string& key, const std::string& dll) {
    const int width = static_cast<int>(state.range(0));
    Folder& folder = FolderOfWidth(width);
    double seconds = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows = CFolderScanner::Scan({dll, folder.m_dir.Path(), "*.exe,*.dll"}).m_vecRows.size();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, key + "/" + std::to_string(width), seconds);
    state.counters["rows"] = static_cast<double>(rows);
}

// The large folders (10,000 and 100,000 files), read on the scan's thread
// alone (as before the read-ahead) and with the read-ahead's workers.
void ScanLarge(benchmark::State& state, bool ahead) {
    const int width = static_cast<int>(state.range(0));
    Folder& folder = FolderOfWidth(width);
    CFolderScanner::Request request{"nowhere.dll", folder.m_dir.Path(), "*.exe,*.dll"};
    request.m_nReadAheadFrom = ahead ? 10000 : SIZE_MAX;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CFolderScanner::Scan(request).m_nFilesTested);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, std::string(ahead ? "ahead/" : "onethread/") + std::to_string(width), seconds);
    state.counters["files"] = static_cast<double>(folder.m_nFiles);
}
void BM_ScanLargeOneThread(benchmark::State& state) { ScanLarge(state, false); }
void BM_ScanLargeReadAhead(benchmark::State& state) { ScanLarge(state, true); }

void BM_ScanUnreached(benchmark::State& state) { Scan(state, "unreached", "nowhere.dll"); }
void BM_ScanBottomLayer(benchmark::State& state) { Scan(state, "bottom", DllName(kLayers - 1, 3)); }

BENCHMARK(BM_Floor)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUnreached)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBottomLayer)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
// 12 W files: W = 834 and 8,334 are 10,008 and 100,008 files.
BENCHMARK(BM_ScanLargeOneThread)->Arg(834)->Arg(8334)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanLargeReadAhead)->Arg(834)->Arg(8334)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;

    std::printf("\nthreads: 1 (the scan and the floor each parse on one thread)\n");
    std::printf("%7s %7s %10s %14s %12s %16s %14s\n", "width", "files", "floor ms", "unreached ms",
                "ratio", "bottom-layer ms", "ratio");
    for (int width : {12, 50, 200}) {
        const std::string w = std::to_string(width);
        if (!g_msPerRun.count("floor/" + w)) continue;
        const double floor = g_msPerRun["floor/" + w];
        const double unreached = g_msPerRun["unreached/" + w];
        const double bottom = g_msPerRun["bottom/" + w];
        std::printf("%7d %7zu %10.2f %14.2f %12.2f %16.2f %14.2f\n", width,
                    FolderOfWidth(width).m_nFiles, floor, unreached, unreached / floor, bottom,
                    bottom / floor);
    }
    for (int width : {834, 8334}) {
        const std::string w = std::to_string(width);
        if (!g_msPerRun.count("onethread/" + w) || !g_msPerRun.count("ahead/" + w)) continue;
        std::printf("%zu files: one thread %.0f ms, read ahead %.0f ms: %.2fx faster (goal 1.7x)\n",
                    FolderOfWidth(width).m_nFiles, g_msPerRun["onethread/" + w],
                    g_msPerRun["ahead/" + w],
                    g_msPerRun["onethread/" + w] / g_msPerRun["ahead/" + w]);
    }
    if (g_msPerRun.count("unreached/12") && g_msPerRun.count("unreached/200")) {
        const double perFileQuarter =
            g_msPerRun["unreached/12"] / static_cast<double>(FolderOfWidth(12).m_nFiles);
        const double perFileBase =
            g_msPerRun["unreached/50"] / static_cast<double>(FolderOfWidth(50).m_nFiles);
        const double perFileFour =
            g_msPerRun["unreached/200"] / static_cast<double>(FolderOfWidth(200).m_nFiles);
        std::printf(
            "unreached scan time per file (us): quarter %.2f, base %.2f, four times %.2f "
            "(goal: about equal, linear time); ratio goal: at most 1.5\n",
            perFileQuarter * 1e3, perFileBase * 1e3, perFileFour * 1e3);
    }
    return 0;
}
