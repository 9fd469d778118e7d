// ornavue-cli --unpack of a ZIP installer of 1,000 files (a generated
// archive: 10 package folders of 10 DLLs and 90 programs) against its floor,
// the same tree unpacked by hand and given file by file to --batch. Both run
// as whole processes, in turns; prints the median of the per-round ratios of
// their times against the goal of at most 2.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/GeneratedArchive.h"
#include "bench/RunBenchmarks.h"
#include "tests/support/TempDir.h"

namespace {

struct Installer {
    CGeneratedArchive m_tree{1000};
    testpe::CTempDir m_dir;
    std::string m_strZip = m_dir / "setup.zip";
    bool m_bMade = false;
    Installer() {
        const std::string script = m_dir / "zip.py";
        std::ofstream(script)
            << "import os, sys, zipfile\n"
               "root = sys.argv[1]\n"
               "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for folder, dirs, files in sorted(os.walk(root)):\n"
               "        for f in sorted(files):\n"
               "            p = os.path.join(folder, f)\n"
               "            z.write(p, os.path.relpath(p, root))\n";
        const std::string cmd =
            "python3 '" + script + "' '" + m_tree.Root() + "' '" + m_strZip + "'";
        m_bMade = std::system(cmd.c_str()) == 0;
    }
};

Installer& TheInstaller() {
    static Installer installer;
    return installer;
}

// Runs ornavue-cli with args, its output to /dev/null; the seconds it took.
double RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), ORNAVUE_CLI);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_UnpackAgainstBatch(benchmark::State& state) {
    Installer& installer = TheInstaller();
    if (!installer.m_bMade) {
        state.SkipWithError("the installer could not be made (python3's zipfile)");
        return;
    }
    std::vector<std::string> batch = {"--batch"};
    batch.insert(batch.end(), installer.m_tree.Paths().begin(), installer.m_tree.Paths().end());
    RunCli({"--unpack", installer.m_strZip});  // the page cache warmed
    RunCli(batch);
    std::vector<double> unpack, folder, ratios;
    for (auto _ : state) {
        const double u = RunCli({"--unpack", installer.m_strZip});
        const double b = RunCli(batch);
        state.SetIterationTime(u);
        unpack.push_back(u);
        folder.push_back(b);
        if (b > 0) ratios.push_back(u / b);
    }
    state.counters["unpack_s"] = Median(unpack);
    state.counters["batch_floor_s"] = Median(folder);
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_goal"] = 2;
    state.SetLabel("--unpack setup.zip (1,000 files) / --batch of the same tree: median ratio");
}
BENCHMARK(BM_UnpackAgainstBatch)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv) ? 0 : 1; }
