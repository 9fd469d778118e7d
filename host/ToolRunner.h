#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"

/// Runs a program that the search asks (a MinGW compiler driver) for what
/// it prints, in bounded time and memory.
class CToolRunner {
public:
    /// How long a program may take, and how much of what it prints is read.
    static constexpr int kToolSeconds = 5;
    static constexpr size_t kToolOutputCap = 65536;

    /// Runs args[0] (found on $PATH) with the rest as its arguments.
    static ToolRun Run(const std::vector<std::string>& args);

    /// What a longer run (an unpacking tool's) is given.
    struct Bounds {
        int m_nSeconds = kToolSeconds;
        size_t m_nOutputCap = kToolOutputCap;
        /// Called about every 50 ms while the program runs: a reason to stop
        /// it (it has written too much), or empty to let it go on.
        std::function<std::string()> m_fnWatch = {};
    };
    /// Starts args[0] (found on $PATH) in a process group of its own: its
    /// standard output the non-blocking read end given in readFd, its input
    /// and errors /dev/null. False when it cannot be started.
    static bool Spawn(const std::vector<std::string>& args, pid_t& pid, int& readFd);
    /// The same, within bounds: stopped (its whole group) past the time or
    /// the output, or when the watch says so, with m_strWhy "REASON; stopped".
    static ToolRun RunBounded(const std::vector<std::string>& args, const Bounds& bounds);
};
