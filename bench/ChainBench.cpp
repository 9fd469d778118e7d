// ornavue-cli, as a whole process, on chains of N DLLs (N = 1,000, 10,000,
// 100,000): app.exe imports D1.DLL, D1 imports D2, ..., and every module also
// imports a function from GONE.DLL, which is not there (so --missing has a
// gap under every module). For each graph form, the time and the bytes
// written per module; each output must stay linear in the graph: the time
// and the bytes per module of 100,000 within 1.3x of those of 1,000.
// Then chains of 2,000 and 20,000 DLLs in which each module lacks a function
// of the next: --missing prints an entry for each, each chain cut to its
// ends; the bytes per module of 20,000 within 1.5x of those of 2,000.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/RunBenchmarks.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

extern char** environ;

using namespace testpe;

namespace {

const char* const kForms[] = {"--recursive", "--recursive --json", "--list", "--missing",
                              "--missing --json"};
constexpr int kFormCount = sizeof kForms / sizeof kForms[0];

struct Chain {
    CTempDir m_dir;
};

// The chain of n DLLs; lacking: each module lacks a function of the next
// (d(i) imports F and G(i) from d(i+1), which exports F alone) instead of
// every module importing G from GONE.DLL.
Chain& ChainOf(int n, bool lacking = false) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Chain>> chains;
    auto& slot = chains[{n, lacking}];
    if (slot) return *slot;
    slot = std::make_unique<Chain>();
    for (int i = 0; i <= n; ++i) {
        const std::string name = i == 0 ? "app.exe" : "d" + std::to_string(i) + ".dll";
        const std::string next = "d" + std::to_string(i + 1) + ".dll";
        CPeBuilder builder;
        if (i < n && lacking)
            builder.AddImport({next, {{"F", 0, 0}, {"G" + std::to_string(i), 0, 0}}, false});
        else if (i < n)
            builder.AddImport({next, {{"F", 0, 0}}, false});
        if (!lacking) builder.AddImport({"gone.dll", {{"G", 0, 0}}, false});
        if (i > 0) builder.SetExports({name, 1, {{0x1000, std::nullopt}}, {{"F", 0}}});
        WriteFile(slot->m_dir / name, builder.Build());
    }
    return *slot;
}

struct Run {
    double m_dSeconds = 0;
    size_t m_nBytes = 0;
    long m_nPeakKiB = 0;
};

// Runs ornavue-cli with args (split at blanks) and counts what it writes.
Run RunCli(const std::string& args, const std::string& file) {
    std::vector<std::string> words{ORNAVUE_CLI};
    for (size_t at = 0; at < args.size();) {
        const size_t blank = std::min(args.find(' ', at), args.size());
        words.push_back(args.substr(at, blank - at));
        at = blank + 1;
    }
    words.push_back(file);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    Run run;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        run.m_nBytes += static_cast<size_t>(n);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.m_dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.m_nPeakKiB = usage.ru_maxrss;
    return run;
}

std::map<std::pair<int, int>, Run> g_runs;  // (form, N) -> the last run

// One form on one chain, timed; the run kept in runs.
void TimeChain(benchmark::State& state, const char* const* forms, bool lacking,
               std::map<std::pair<int, int>, Run>& runs) {
    const int form = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    Chain& chain = ChainOf(n, lacking);
    Run run;
    for (auto _ : state) {
        run = RunCli(forms[form], chain.m_dir / "app.exe");
        state.SetIterationTime(run.m_dSeconds);
    }
    runs[{form, n}] = run;
    state.SetLabel(forms[form]);
    state.counters["us_per_module"] = run.m_dSeconds * 1e6 / (n + 1);
    state.counters["bytes_per_module"] = static_cast<double>(run.m_nBytes) / (n + 1);
    state.counters["peak_MiB"] = static_cast<double>(run.m_nPeakKiB) / 1024;
}

void BM_Chain(benchmark::State& state) { TimeChain(state, kForms, false, g_runs); }

BENCHMARK(BM_Chain)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000, 100000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

const char* const kLackingForms[] = {"--missing", "--missing --json"};
std::map<std::pair<int, int>, Run> g_lackingRuns;

void BM_LackingChain(benchmark::State& state) {
    TimeChain(state, kLackingForms, true, g_lackingRuns);
}

BENCHMARK(BM_LackingChain)
    ->ArgsProduct({{0, 1}, {2000, 20000}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!RunBenchmarks(argc, argv)) return 1;
    std::printf("\n%-20s %8s %12s %12s %12s %10s\n", "form", "modules", "us/module", "bytes/module",
                "peak MiB", "vs 1,000");
    for (int form = 0; form < kFormCount; ++form) {
        auto first = g_runs.find({form, 1000});
        for (int n : {1000, 10000, 100000}) {
            auto it = g_runs.find({form, n});
            if (it == g_runs.end()) continue;
            const Run& r = it->second;
            const double perModule = r.m_dSeconds * 1e6 / (n + 1);
            const double bytes = static_cast<double>(r.m_nBytes) / (n + 1);
            std::printf("%-20s %8d %12.2f %12.1f %12.1f", kForms[form], n + 1, perModule, bytes,
                        static_cast<double>(r.m_nPeakKiB) / 1024);
            if (first != g_runs.end() && n != 1000) {
                const double base = first->second.m_dSeconds * 1e6 / 1001;
                const double baseBytes = static_cast<double>(first->second.m_nBytes) / 1001;
                std::printf("  %5.2fx time %5.2fx bytes", perModule / base, bytes / baseBytes);
            }
            std::printf("\n");
        }
    }
    std::printf("(goal: every form linear in the graph: per module within 1.3x of 1,000's)\n");
    std::printf("\neach module lacking a function of the next:\n%-20s %8s %12s %12s %10s\n", "form",
                "modules", "ms", "bytes/module", "vs 2,000");
    for (int form = 0; form < 2; ++form) {
        auto first = g_lackingRuns.find({form, 2000});
        for (int n : {2000, 20000}) {
            auto it = g_lackingRuns.find({form, n});
            if (it == g_lackingRuns.end()) continue;
            const double bytes = static_cast<double>(it->second.m_nBytes) / (n + 1);
            std::printf("%-20s %8d %12.1f %12.1f", kLackingForms[form], n + 1,
                        it->second.m_dSeconds * 1e3, bytes);
            if (first != g_lackingRuns.end() && n != 2000)
                std::printf("  %5.2fx bytes",
                            bytes / (static_cast<double>(first->second.m_nBytes) / 2001));
            std::printf("\n");
        }
    }
    std::printf("(goal: bytes per module of 20,000 within 1.5x of 2,000's)\n");
    return 0;
}
