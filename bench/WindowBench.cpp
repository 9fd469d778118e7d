// The document window over a whole graph, in Qt (offscreen unless a display
// is given):
//  - Open: a document of Wine's own winecfg.exe (x64) with its folder as a
//    --search folder: the milliseconds until the window is painted (goal
//    300), and until the whole graph is in (goal: 2x ornavue-cli
//    --recursive on the same file, as a whole process, which is printed too).
//  - Find: a module and a function name in a graph of 10,000 modules (50
//    levels of 200 DLLs, each importing 3 of the next level and exporting
//    21 names): the search of the whole graph, and the window's Find that
//    reveals the place in the tree (goal 50 ms).
//  - ModuleListScroll: the module list of a graph of 100,000 modules, a page
//    scrolled and painted per frame: frames per second (goal 60).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "analysis/graph/GraphSearch.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "bench/RunBenchmarks.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/models/ModuleListModel.h"
#include "views/panes/DependencyTreeView.h"
#include "views/widgets/ReportListStyle.h"

extern char** environ;

using namespace testpe;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

constexpr const char* kWinecfg = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/winecfg.exe";

CSearchPath SearchOf(const std::string& folder) {
    CSearchFolders::Options options;
    options.m_vecSearch = {folder};
    CSearchPath path;
    path.m_pExtra = std::make_shared<CSearchFolders>(options, nullptr);
    return path;
}

// Waits for the frame's whole graph, the window's events handled meanwhile.
void WaitForGraph(CChildFrame& frame) {
    while (!frame.GetDocument().GraphReady()) {
        QApplication::processEvents();
        QThread::usleep(200);
    }
    QApplication::processEvents();
}

// ornavue-cli as a whole process, its output thrown away: milliseconds.
double CliMs(const std::vector<std::string>& args) {
    std::vector<std::string> words{ORNAVUE_CLI};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return Ms(start, Clock::now());
}

void BM_OpenWinecfg(benchmark::State& state) {
    if (!std::filesystem::exists(kWinecfg)) {
        state.SkipWithError("Wine's x64 winecfg.exe is not installed");
        return;
    }
    const std::string folder = std::filesystem::path(kWinecfg).parent_path().string() + "/";
    const CSearchPath search = SearchOf(folder);
    std::vector<double> painted, whole, cli;
    for (auto _ : state) {
        const auto start = Clock::now();
        QString error;
        std::unique_ptr<CChildFrame> frame(
            CChildFrame::Open(kWinecfg, QSize(1000, 700), &error, nullptr, &search));
        frame->show();
        frame->grab();  // painted: the first level in every pane
        const auto shown = Clock::now();
        WaitForGraph(*frame);
        frame->GetDocument().MissingBelow();
        const auto done = Clock::now();
        painted.push_back(Ms(start, shown));
        whole.push_back(Ms(start, done));
        cli.push_back(CliMs({"--recursive", "--search", folder, kWinecfg}));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["painted_ms"] = median(painted);
    state.counters["graph_ms"] = median(whole);
    state.counters["cli_recursive_ms"] = median(cli);
    state.counters["graph_over_cli"] = median(whole) / std::max(1e-9, median(cli));
}
BENCHMARK(BM_OpenWinecfg)->Unit(benchmark::kMillisecond)->Iterations(7);

// 50 levels of 200 DLLs: L<l>_<i>.DLL imports X_<l+1>_<j> from 3 of the next.
constexpr int kLevels = 50;
constexpr int kWidth = 200;

std::string Dll(int level, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "l%02d_%03d.dll", level, index);
    return name;
}
std::string Unique(int level, int index) {
    return "X_" + std::to_string(level) + "_" + std::to_string(index);
}

struct Fixture {
    CTempDir m_dir;
    std::unique_ptr<CModuleGraph> m_pGraph;
};

Fixture& Graph10k() {
    static std::unique_ptr<Fixture> fixture;
    if (fixture) return *fixture;
    fixture = std::make_unique<Fixture>();
    for (int level = 0; level < kLevels; ++level)
        for (int i = 0; i < kWidth; ++i) {
            CPeBuilder builder;
            if (level + 1 < kLevels)
                for (int k = 0; k < 3; ++k) {
                    const int j = (i * 7 + k * 13) % kWidth;
                    builder.AddImport({Dll(level + 1, j), {{Unique(level + 1, j), 0, 0}}, false});
                }
            ExportSpec spec{Dll(level, i), 1, {}, {}};
            std::vector<std::string> names;
            for (int f = 0; f < 20; ++f) names.push_back("F" + std::to_string(10 + f));
            names.push_back(Unique(level, i));
            std::sort(names.begin(), names.end());
            for (size_t n = 0; n < names.size(); ++n) {
                spec.m_functions.push_back({0x1000 + static_cast<uint32_t>(n) * 16, {}});
                spec.m_names.push_back({names[n], static_cast<uint16_t>(n)});
            }
            builder.SetExports(spec);
            WriteFile(fixture->m_dir / Dll(level, i), builder.Build());
        }
    CPeBuilder app;
    for (int i = 0; i < kWidth; ++i) app.AddImport({Dll(0, i), {{Unique(0, i), 0, 0}}, false});
    WriteFile(fixture->m_dir / "app.exe", app.Build());
    fixture->m_pGraph = std::make_unique<CModuleGraph>(
        CModuleGraphBuilder(CSearchPath{}).Build(fixture->m_dir / "app.exe", true));
    return *fixture;
}

void BM_FindInGraph(benchmark::State& state) {
    Fixture& fixture = Graph10k();
    const char* const queries[] = {"L49_199.DLL", "X_49_123"};
    const char* query = queries[state.range(0)];
    size_t hits = 0;
    for (auto _ : state) {
        hits = CGraphSearch::Find(*fixture.m_pGraph, query, false).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["modules"] = static_cast<double>(fixture.m_pGraph->Modules().size());
    state.counters["hits"] = static_cast<double>(hits);
    state.SetLabel(query);
}
BENCHMARK(BM_FindInGraph)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WindowFind(benchmark::State& state) {
    Fixture& fixture = Graph10k();
    QString error;
    std::unique_ptr<CChildFrame> frame(
        CChildFrame::Open(QString::fromStdString(fixture.m_dir / "app.exe"), QSize(1000, 700),
                          &error, nullptr, nullptr));
    frame->show();
    WaitForGraph(*frame);
    int k = 0;
    for (auto _ : state) {
        // A new place each time: each reveal expands its way anew.
        const std::string name = Unique(kLevels - 1, (k++ * 37) % kWidth);
        const QString status = frame->Find(QString::fromStdString(name), false);
        benchmark::DoNotOptimize(status);
    }
    state.counters["tree_items"] =
        static_cast<double>(frame->Splitter()->TreeView()->model()->rowCount());
}
BENCHMARK(BM_WindowFind)->Unit(benchmark::kMillisecond)->Iterations(20);

Fixture& Chain100k() {
    static std::unique_ptr<Fixture> fixture;
    if (fixture) return *fixture;
    fixture = std::make_unique<Fixture>();
    constexpr int n = 100'000;
    for (int i = 0; i < n; ++i) {
        const std::string name = i == 0 ? "app.exe" : "d" + std::to_string(i) + ".dll";
        CPeBuilder builder;
        if (i + 1 < n)
            builder.AddImport({"d" + std::to_string(i + 1) + ".dll", {{"F", 0, 0}}, false});
        if (i % 100 == 0)
            builder.AddImport({"gone" + std::to_string(i) + ".dll", {{"G", 0, 0}}, false});
        if (i > 0) builder.SetExports({name, 1, {{0x1000, std::nullopt}}, {{"F", 0}}});
        WriteFile(fixture->m_dir / name, builder.Build());
    }
    CModuleGraphBuilder graphs{CSearchPath{}};
    graphs.SetExportRows(false);
    fixture->m_pGraph = std::make_unique<CModuleGraph>(graphs.Build(fixture->m_dir / "app.exe"));
    return *fixture;
}

void BM_ModuleListScroll(benchmark::State& state) {
    Fixture& fixture = Chain100k();
    CModuleListModel model;
    model.SetGraph(fixture.m_pGraph.get());
    CModuleListProxy proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setModel(&proxy);
    // As the module list pane shows it.
    ApplyReportListStyle(&view);
    view.setIconSize(QSize(16, 16));
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    int frames = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // A page further (round the end), painted at once.
        const int next = bar->value() + bar->pageStep() * 37;
        bar->setValue(next > bar->maximum() ? next % (bar->maximum() + 1) : next);
        view.viewport()->repaint();
        ++frames;
    }
    const double seconds = Ms(start, Clock::now()) / 1000;
    state.counters["rows"] = static_cast<double>(proxy.rowCount());
    state.counters["fps"] = frames / std::max(1e-9, seconds);
}
BENCHMARK(BM_ModuleListScroll)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RunBenchmarks(argc, argv) ? 0 : 1;
}
