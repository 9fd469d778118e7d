#pragma once

#include <string>

#include "SearchPath.h"

/// --mingw with more than one thread model installed (Debian's TRIPLET-gcc-win32
/// and TRIPLET-gcc-posix): the variant whose run-time folders leave nothing
/// that the opened program loads at start missing, the default driver's
/// when several (or none) do.
class CMingwChoice {
public:
    /// searchPath with its MinGW folders those of the chosen driver for the
    /// module at path; unchanged when there is nothing to choose.
    static CSearchPath Choose(const std::string& path, const CSearchPath& searchPath);
    /// How many load-time imports (modules and functions) are missing when
    /// the module at path is searched for through searchPath.
    static size_t MissingAtStart(const std::string& path, const CSearchPath& searchPath);
};
