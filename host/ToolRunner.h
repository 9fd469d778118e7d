#pragma once

#include <cstddef>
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
};
