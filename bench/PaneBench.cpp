// Refilling the export pane with 10,000 rows after a selection in the tree,
// painted: the time from the selection to the rows on screen. And the memory
// a document window of a module with 40,000 import descriptors takes, per
// tree item (resident set size, so that pictures count too).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <chrono>
#include <cstdio>

#include "bench/RunBenchmarks.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/panes/DependencyTreeView.h"
#include "views/panes/ExportListView.h"

using namespace testpe;

namespace {

constexpr int kRows = 10000;

// A document window of path in area, shown; null when it cannot be opened.
CChildFrame* ShowFrame(QMdiArea& area, const std::string& path) {
    QString error;
    CChildFrame* frame = CChildFrame::Open(QString::fromStdString(path), QSize(1100, 700), &error);
    if (!frame) return nullptr;
    area.addSubWindow(frame);
    area.show();
    frame->show();
    return frame;
}
double g_dMeanMs = 0;

void BM_ExportPaneRefill(benchmark::State& state) {
    CTempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < kRows; ++i) names.push_back("BigFunctionNumber" + std::to_string(i));
    WriteFile(dir / "big.dll", CPeBuilder::SimpleDll("big.dll", names));
    WriteFile(dir / "app.exe",
              CPeBuilder().AddImport({"big.dll", {{names[0], 0, 0}}, false}).Build());

    QMdiArea area;
    area.resize(1200, 800);
    CChildFrame* frame = ShowFrame(area, dir / "app.exe");
    if (!frame) {
        state.SkipWithError("cannot open");
        return;
    }
    QApplication::processEvents();
    CDependencyTreeView* tree = frame->Splitter()->TreeView();
    CExportListView* exports = frame->Splitter()->ExportView();
    QTreeWidgetItem* top = tree->topLevelItem(0);
    QTreeWidgetItem* big = top->child(0);

    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree->setCurrentItem(top);  // the opened module: no exports
        exports->viewport()->repaint();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        tree->setCurrentItem(big);
        exports->viewport()->repaint();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        if (exports->model()->rowCount() != kRows) state.SkipWithError("wrong row count");
    }
    g_dMeanMs = total / static_cast<double>(state.iterations());
    state.counters["refill_ms"] = g_dMeanMs;
}

BENCHMARK(BM_ExportPaneRefill)->Unit(benchmark::kMillisecond);

constexpr int kSuppliers = 40000;
double g_dBytesPerItem = 0;

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_LargeModuleWindowMemory(benchmark::State& state) {
    CTempDir dir;
    CPeBuilder builder;
    for (int i = 0; i < kSuppliers; ++i)
        builder.AddImport({"m" + std::to_string(i) + ".dll", {{"F", 0, 0}}, false});
    WriteFile(dir / "app.exe", builder.Build());
    for (auto _ : state) {
        QMdiArea area;
        area.resize(1200, 800);
        area.show();
        QApplication::processEvents();
        const long before = ResidentBytes();
        CChildFrame* frame = ShowFrame(area, dir / "app.exe");
        if (!frame) {
            state.SkipWithError("cannot open");
            return;
        }
        frame->Splitter()->TreeView()->expandAll();
        QApplication::processEvents();
        const long after = ResidentBytes();
        g_dBytesPerItem = static_cast<double>(after - before) / (kSuppliers + 1);
        state.counters["bytes_per_item"] = g_dBytesPerItem;
    }
}

BENCHMARK(BM_LargeModuleWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!RunBenchmarks(argc, argv)) return 1;
    std::printf(
        "\nexport pane refill with %d rows, selection to painted rows: %.2f ms (goal: under 16 "
        "ms)\n",
        kRows, g_dMeanMs);
    std::printf("document window of %d suppliers: %.0f bytes of resident memory per tree item\n",
                kSuppliers, g_dBytesPerItem);
    return 0;
}
