// The JSON report of an opened module with N suppliers of two import rows
// each, written to a stream that keeps nothing: N = 10,000 and 40,000 (the
// size of the module that issue reports came from). Prints the time per
// module for each N; writing must be linear, so the two are about equal.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <streambuf>

#include "bench/RunBenchmarks.h"
#include "report/AnalysisReport.h"

namespace {

// A stream buffer that counts what it is given and keeps nothing.
class CountingBuf : public std::streambuf {
public:
    size_t m_nBytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        m_nBytes += static_cast<size_t>(n);
        return n;
    }
    int overflow(int c) override {
        ++m_nBytes;
        return c;
    }
};

struct Results {
    DependencyTree m_tree;
    ModuleInfoMap m_modules;
};

Results MakeResults(int suppliers) {
    Results r;
    r.m_tree.InsertParts({"", "APP.EXE"});
    r.m_modules["APP.EXE"].m_strPath = "/w/app.exe";
    for (int i = 0; i < suppliers; ++i) {
        const std::string name = "SUPPLIER" + std::to_string(i) + ".DLL";
        r.m_tree.InsertParts({"", "APP.EXE", name});
        ModuleInfo& info = r.m_modules[name];
        for (int k = 1; k <= 2; ++k) {
            FunctionInfo row;
            row.m_strCount = std::to_string(k);
            row.m_strOrdinal = "N/A";
            row.m_strHint = "0(0x0)";
            row.m_strFunctionName = "Function" + std::to_string(k);
            row.m_strEntryPoint = "NB";
            row.m_bMissing = true;
            info.m_arrImports.push_back(row);
        }
    }
    return r;
}

std::map<int, double> g_usPerModule;

void BM_Json(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Results results = MakeResults(n);
    const CAnalysisReport report("/w/app.exe", results.m_tree, results.m_modules);
    CountingBuf buf;
    std::ostream out(&buf);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        report.WriteJson(out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double us = seconds * 1e6 / static_cast<double>(state.iterations()) / n;
    g_usPerModule[n] = us;
    state.counters["us_per_module"] = us;
    state.counters["bytes"] = static_cast<double>(buf.m_nBytes / state.iterations());
}

BENCHMARK(BM_Json)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;
    std::printf("\n   modules  JSON us per module\n");
    for (const auto& [n, us] : g_usPerModule) std::printf("%10d  %18.3f\n", n, us);
    if (g_usPerModule.count(10000) && g_usPerModule.count(40000))
        std::printf("per-module time at 40,000 / at 10,000: %.2fx (linear: about 1x)\n",
                    g_usPerModule[40000] / g_usPerModule[10000]);
    return 0;
}
