#include "host/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

extern char** environ;

bool CToolRunner::Spawn(const std::vector<std::string>& args, pid_t& pid, int& readFd) {
    if (args.empty()) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    readFd = fds[0];
    return true;
}

// Runs a program directly (never through a shell) in a process group of its
// own, with standard input and error on /dev/null. It is given its bounds'
// seconds and output: past either, or when it exits, its whole group is
// ended, so neither a program that hangs, nor one that floods its output,
// nor a child of it that keeps the pipe open makes the caller wait.
ToolRun CToolRunner::Run(const std::vector<std::string>& args) {
    return RunBounded(args, Bounds{});
}

ToolRun CToolRunner::RunBounded(const std::vector<std::string>& args, const Bounds& bounds) {
    const int seconds = bounds.m_nSeconds;
    const size_t cap = bounds.m_nOutputCap;
    ToolRun run;
    run.m_strWhy = "could not be run";
    pid_t pid = 0;
    int pipeFd = -1;  // the read end of the program's standard output
    if (!Spawn(args, pid, pipeFd)) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string out;
    char buffer[4096];
    int status = 0;
    bool exited = false, eof = false;
    std::string stopped;  // why it was stopped
    // Reads what is there now; false at the end of the pipe.
    const auto drain = [&] {
        for (;;) {
            const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return true;  // nothing more for now
            if (n == 0) return false;
            out.append(buffer, std::min(static_cast<size_t>(n), cap + 1 - out.size()));
            if (out.size() > cap) return false;
        }
    };
    while (!eof && !exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stopped = "did not finish within " + std::to_string(seconds) + " seconds";
            break;
        }
        pollfd p{pipeFd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        eof = !drain();
        if (out.size() > cap) {
            stopped = "printed more than " + std::to_string(cap / 1024) + " KiB";
            break;
        }
        if (bounds.m_fnWatch) {
            stopped = bounds.m_fnWatch();
            if (!stopped.empty()) break;
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) exited = true;
    }
    // Its output ended: it is on its way out. Ended by the group's kill
    // below before it is gone, it would read as killed.
    while (eof && !exited && stopped.empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            stopped = "did not finish within " + std::to_string(seconds) + " seconds";
            break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        else
            ::poll(nullptr, 0, 2);
    }
    if (exited && stopped.empty()) {
        // What it wrote before it ended is in the pipe; a child of it that
        // still holds the pipe is not waited for.
        drain();
        if (out.size() > cap) stopped = "printed more than " + std::to_string(cap / 1024) + " KiB";
    }
    ::close(pipeFd);
    // Whatever is left of its process group goes now.
    ::kill(-pid, SIGKILL);
    if (!exited)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    if (!stopped.empty()) {
        run.m_strWhy = stopped + "; stopped";
        return run;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.m_strWhy = WIFEXITED(status)
                           ? "exited with status " + std::to_string(WEXITSTATUS(status))
                           : "was ended by signal " + std::to_string(WTERMSIG(status));
        return run;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    run.m_optOut = std::move(out);
    return run;
}
