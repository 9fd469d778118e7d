#include "index/system/BoundedTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/ToolRunner.h"

namespace {

// Writes all of data to fd; false when it cannot.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CBoundedTool::Ran CBoundedTool::Run(const std::vector<std::string>& args, const Limits& limits,
                                    int outFd) {
    Ran ran;
    ran.m_strWhy = args.empty() ? "no program" : args[0] + " could not be run";
    if (args.empty()) return ran;
    pid_t pid = 0;
    int pipeFd = -1;  // the read end of the program's standard output
    if (!CToolRunner::Spawn(args, pid, pipeFd)) return ran;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limits.m_nSeconds);
    char buffer[65536];
    int status = 0;
    bool exited = false, eof = false;
    std::string stopped;
    // Reads what is there now; false at the end of the pipe, past the cap,
    // or when the output cannot be written.
    const auto drain = [&] {
        for (;;) {
            const ssize_t n = ::read(pipeFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return true;
            if (n == 0) return false;
            const auto got = static_cast<unsigned long long>(n);
            if (ran.m_nBytes + got > limits.m_nOutputCap) {
                ran.m_nBytes += got;
                stopped = "printed more than " + std::to_string(limits.m_nOutputCap) + " bytes";
                return false;
            }
            ran.m_nBytes += got;
            if (outFd < 0) {
                ran.m_strOut.append(buffer, static_cast<size_t>(n));
            } else if (!WriteAll(outFd, buffer, static_cast<size_t>(n))) {
                stopped = "its output could not be written";
                return false;
            }
        }
    };
    while (!eof && !exited && stopped.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            stopped = "did not finish within " + std::to_string(limits.m_nSeconds) + " seconds";
            break;
        }
        pollfd p{pipeFd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        eof = !drain();
        if (::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    // At the end of its output it is given the time left to exit.
    while (eof && !exited && stopped.empty()) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            stopped = "did not finish within " + std::to_string(limits.m_nSeconds) + " seconds";
        } else {
            ::usleep(5000);
        }
    }
    // What it wrote before it ended is in the pipe; a child of it that still
    // holds the pipe is not waited for.
    if (exited && stopped.empty()) drain();
    ::close(pipeFd);
    ::kill(-pid, SIGKILL);
    if (!exited)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    if (!stopped.empty()) {
        ran.m_strWhy = args[0] + " " + stopped + "; stopped";
        return ran;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ran.m_strWhy = args[0] + (WIFEXITED(status)
                                      ? " exited with status " + std::to_string(WEXITSTATUS(status))
                                      : " was ended by signal " + std::to_string(WTERMSIG(status)));
        return ran;
    }
    ran.m_bOk = true;
    ran.m_strWhy.clear();
    return ran;
}
