#pragma once

#include <string>

#include "analysis/pe/ImageView.h"
#include "analysis/search/SearchPath.h"

/// --mingw with more than one thread model installed (Debian's TRIPLET-gcc-win32
/// and TRIPLET-gcc-posix): the variant whose own run-time DLLs leave the
/// least missing that the opened program loads at start, the default
/// driver's on a tie.
class CMingwChoice {
public:
    /// searchPath with its MinGW folders those of the chosen driver for the
    /// module at path; unchanged when there is nothing to choose. opened:
    /// the file at path, open already (then it is not opened again).
    static CSearchPath Choose(const std::string& path, const CSearchPath& searchPath,
                              const CImageView* opened = nullptr);
    /// How many load-time imports are missing from the modules that the
    /// MinGW folders of searchPath supply, when the module at path is
    /// searched for through searchPath: each function such a module lacks
    /// for its importer. A module no MinGW folder supplies (a system DLL, one
    /// not found at all) counts for none: every variant would miss it alike.
    static size_t MissingFromVariant(const std::string& path, const CSearchPath& searchPath,
                                     const CImageView* opened = nullptr);
};
