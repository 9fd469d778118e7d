// The folder scan over a generated folder of layered DLLs: 8 layers of W DLLs,
// each importing 5 DLLs of the next layer, and 4W programs importing 5 DLLs of
// the top layer. Scanned for a DLL no file reaches (the worst case) and for one
// of the bottom layer, against the floor: reading every file's import directory
// once. Sizes: W = 12, 50 and 200 (a quarter, the base and four times the folder).
//
// Folder Depends at 10,008 and 100,008 files (W = 834 and 8,334), for a DLL
// nothing reaches and for KERNEL32.dll, which every file reaches: each round
// runs the large floor (list the folder, read each file's import names with
// pread on six threads, walk the reverse edges once) and then the scan, as
// --depends-on runs it and as the dialog runs it (its callbacks taking a
// lock), and prints the median of the rounds' ratios to the floor and the
// scan's wall and CPU time per file. The large folders are kept under the
// temporary folder (ornavue-folder-bench/) for the next run.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/FileProbe.h"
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

// A folder of the layered DLLs: a temporary one, or (kept) one under the
// temporary folder that the next run finds complete and uses again.
struct Folder {
    std::unique_ptr<CTempDir> m_pDir;
    std::string m_strPath;  // ending in '/'
    size_t m_nFiles = 0;
    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& name) const { return m_strPath + name; }
};

// The folders from 10,000 files on are kept between runs: making them takes
// longer than the benchmarks that use them.
constexpr int kKeptFromWidth = 834;

size_t Generate(const std::string& dir, int width) {
    size_t files = 0;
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
            WriteFile(dir + DllName(layer, d),
                      b.SetExports({DllName(layer, d), 1, {{0x1000, {}}}, {{"F", 0}}}).Build());
            ++files;
        }
    for (int e = 0; e < 4 * width; ++e) {
        WriteFile(dir + "app" + std::to_string(e) + ".exe", imports(0, e).Build());
        ++files;
    }
    return files;
}

// One generated folder per width, made on first use.
Folder& FolderOfWidth(int width) {
    static std::map<int, std::unique_ptr<Folder>> folders;
    auto& slot = folders[width];
    if (slot) return *slot;
    slot = std::make_unique<Folder>();
    if (width < kKeptFromWidth) {
        slot->m_pDir = std::make_unique<CTempDir>();
        slot->m_strPath = slot->m_pDir->Path();
        slot->m_nFiles = Generate(slot->m_strPath, width);
        return *slot;
    }
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "ornavue-folder-bench";
    const std::string name = "w" + std::to_string(width) + "-v1";
    const fs::path done = root / (name + ".complete");
    slot->m_strPath = (root / name).string() + "/";
    slot->m_nFiles = static_cast<size_t>(12 * width);
    if (fs::exists(done)) return *slot;
    // Made under another name and renamed when whole: a run stopped half way
    // leaves no folder that looks complete.
    const fs::path making = root / (name + ".making");
    fs::remove_all(making);
    fs::remove_all(root / name);
    fs::create_directories(making);
    Generate(making.string() + "/", width);
    fs::rename(making, root / name);
    WriteFile(done.string(), {});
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
    const auto files = CFolderListings::ListFiles(folder.Path(), "*");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t names = 0;
        for (const std::string& name : files) {
            if (auto image = CImageView::Open(folder / name)) {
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
        rows = CFolderScanner::Scan({dll, folder.Path(), "*.exe,*.dll"}).m_vecRows.size();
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
    CFolderScanner::Request request{"nowhere.dll", folder.Path(), "*.exe,*.dll"};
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

// The floor of a large scan, on six threads as the scan reads: the folder
// listed (nothing stat'ed, nothing sorted), each file's import names read with
// one openat, one pread and a close (files past 64 KiB are read that far), and
// the reverse edges (who imports a name) walked once from target (upper case).
// Returns how many files reach it.
size_t FloorDependents(const std::string& folder, const std::string& target) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const int dirFd = ::dirfd(dir.get());
    std::vector<std::vector<std::string>> imports(names.size());
    std::atomic<size_t> next{0};
    constexpr size_t kChunk = 64;
    const auto work = [&] {
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
            const size_t from = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (from >= names.size()) return;
            for (size_t i = from; i < std::min(names.size(), from + kChunk); ++i) {
                const int fd = ::openat(dirFd, names[i].c_str(),
                                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
                if (fd < 0) continue;
                const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), 0);
                ::close(fd);
                if (got <= 0) continue;
                auto bytes =
                    std::make_shared<std::vector<uint8_t>>(buffer.begin(), buffer.begin() + got);
                const std::optional<CImageView> image = CImageView::FromBytes(std::move(bytes));
                if (!image) continue;
                ReadBudget budget = ReadBudget::ForFile(image->FileSize());
                for (CImportTable::Descriptor& d : CImportTable::ReadDescriptors(*image, budget))
                    imports[i].push_back(CFileProbe::ToUpper(std::move(d.m_strName)));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();

    std::unordered_map<std::string, std::vector<uint32_t>> importers;
    importers.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        for (const std::string& key : imports[i])
            importers[key].push_back(static_cast<uint32_t>(i));
    std::vector<bool> reached(names.size());
    std::vector<std::string> open{target};
    size_t count = 0;
    while (!open.empty()) {
        const std::string key = std::move(open.back());
        open.pop_back();
        const auto it = importers.find(key);
        if (it == importers.end()) continue;
        for (uint32_t f : it->second) {
            if (reached[f]) continue;
            reached[f] = true;
            ++count;
            open.push_back(CFileProbe::ToUpper(names[f]));
        }
    }
    return count;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of the rounds of one large scan.
struct LargeFigures {
    size_t m_nFiles = 0;
    double m_dFloorMs = 0, m_dScanMs = 0, m_dRatio = 0, m_dUsPerFile = 0, m_dCpuUsPerFile = 0;
};
// (form, target, width) -> figures; form 0: --depends-on, 1: the dialog.
std::map<std::tuple<int, int, int>, LargeFigures> g_large;
const char* const kTargets[] = {"nowhere.dll", "KERNEL32.dll"};
const char* const kForms[] = {"--depends-on", "dialog"};

// Rounds of the floor and then the scan, for range(0) = W and the target
// range(1); dialog: with callbacks as the dialog's, each taking its lock.
void LargeScan(benchmark::State& state, int form) {
    const int width = static_cast<int>(state.range(0));
    const int which = static_cast<int>(state.range(1));
    Folder& folder = FolderOfWidth(width);
    const std::string target = kTargets[which];
    CFolderScanner::Request request{target, folder.Path(), "*.exe,*.dll", CSearchPath{}};
    std::mutex mutex;
    size_t total = 0, tested = 0;
    std::vector<std::string> found;
    CFolderScanner::Callbacks callbacks;
    if (form == 1) {
        callbacks.m_fnStarted = [&](size_t n) {
            std::lock_guard lock(mutex);
            total = n;
        };
        callbacks.m_fnProgress = [&](size_t n, size_t) {
            std::lock_guard lock(mutex);
            tested = n;
        };
        callbacks.m_fnFound = [&](size_t, const std::string& name) {
            std::lock_guard lock(mutex);
            found.push_back(name);
        };
    }
    std::vector<double> floorMs, scanMs, ratios, cpu;
    for (auto _ : state) {
        found.clear();
        const auto start = std::chrono::steady_clock::now();
        const size_t floorRows =
            FloorDependents(folder.Path(), CFolderScanner::NormaliseTarget(target));
        const auto middle = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        const CFolderScanner::Result result = CFolderScanner::Scan(request, callbacks);
        const double cpuSeconds = CpuSeconds() - cpuStart;
        const auto end = std::chrono::steady_clock::now();
        if (result.m_vecRows.size() != floorRows || result.m_nFilesTested != folder.m_nFiles) {
            state.SkipWithError("the scan and the floor disagree");
            return;
        }
        floorMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        scanMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(scanMs.back() / floorMs.back());
        cpu.push_back(cpuSeconds);
    }
    benchmark::DoNotOptimize(total + tested + found.size());
    LargeFigures& figures = g_large[{form, which, width}];
    figures.m_nFiles = folder.m_nFiles;
    figures.m_dFloorMs = Median(floorMs);
    figures.m_dScanMs = Median(scanMs);
    figures.m_dRatio = Median(ratios);
    figures.m_dUsPerFile = figures.m_dScanMs * 1e3 / static_cast<double>(folder.m_nFiles);
    figures.m_dCpuUsPerFile = Median(cpu) * 1e6 / static_cast<double>(folder.m_nFiles);
    state.counters["floor_ms"] = figures.m_dFloorMs;
    state.counters["scan_ms"] = figures.m_dScanMs;
    state.counters["ratio"] = figures.m_dRatio;
    state.counters["us_per_file"] = figures.m_dUsPerFile;
    state.counters["cpu_us_per_file"] = figures.m_dCpuUsPerFile;
    state.SetLabel(std::string(kForms[form]) + " " + target +
                   ", floor beside it (goal ratio <= 1.5)");
}
void BM_FolderDepends(benchmark::State& state) { LargeScan(state, 0); }
void BM_FolderDependsDialog(benchmark::State& state) { LargeScan(state, 1); }

void BM_ScanUnreached(benchmark::State& state) { Scan(state, "unreached", "nowhere.dll"); }
void BM_ScanBottomLayer(benchmark::State& state) { Scan(state, "bottom", DllName(kLayers - 1, 3)); }

BENCHMARK(BM_Floor)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanUnreached)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanBottomLayer)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
// 12 W files: W = 834 and 8,334 are 10,008 and 100,008 files.
BENCHMARK(BM_ScanLargeOneThread)->Arg(834)->Arg(8334)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanLargeReadAhead)->Arg(834)->Arg(8334)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rounds: enough for a steady median on the shared machine.
BENCHMARK(BM_FolderDepends)
    ->Args({834, 0})
    ->Args({834, 1})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderDepends)
    ->Args({8334, 0})
    ->Args({8334, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderDependsDialog)
    ->Args({834, 0})
    ->Args({834, 1})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderDependsDialog)
    ->Args({8334, 0})
    ->Args({8334, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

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
    if (!g_large.empty()) {
        std::printf(
            "\nFolder Depends on large folders (medians of rounds, each the floor then the "
            "scan):\n%8s  %-12s  %-12s %10s %10s %7s %9s %13s\n",
            "files", "form", "target", "floor ms", "scan ms", "ratio", "us/file", "cpu us/file");
        for (const auto& [key, f] : g_large)
            std::printf("%8zu  %-12s  %-12s %10.1f %10.1f %7.2f %9.2f %13.2f\n", f.m_nFiles,
                        kForms[std::get<0>(key)], kTargets[std::get<1>(key)], f.m_dFloorMs,
                        f.m_dScanMs, f.m_dRatio, f.m_dUsPerFile, f.m_dCpuUsPerFile);
        std::printf("goal: ratio at most 1.5 at both sizes\n");
        for (int form = 0; form < 2; ++form)
            for (int which = 0; which < 2; ++which) {
                const auto small = g_large.find({form, which, 834});
                const auto large = g_large.find({form, which, 8334});
                if (small == g_large.end() || large == g_large.end()) continue;
                const double floorGrowth =
                    (large->second.m_dFloorMs / static_cast<double>(large->second.m_nFiles)) /
                    (small->second.m_dFloorMs / static_cast<double>(small->second.m_nFiles));
                std::printf(
                    "cost per file, 100,008 over 10,008 files, %s %s: wall %.2fx, cpu %.2fx "
                    "(goal at most 1.2x); the floor's wall %.2fx\n",
                    kForms[form], kTargets[which],
                    large->second.m_dUsPerFile / small->second.m_dUsPerFile,
                    large->second.m_dCpuUsPerFile / small->second.m_dCpuUsPerFile, floorGrowth);
            }
    }
    return 0;
}
