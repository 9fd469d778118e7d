#pragma once

#include <string>
#include <vector>

#include "analysis/search/SearchFolders.h"
#include "analysis/search/SearchPath.h"

/// The process state the search needs, read where the program starts and
/// handed to the core as values: the current directory, "Path", $PATH, the
/// Wine variables, and the runner of compiler drivers.
class CProcessEnvironment {
public:
    /// This process's current directory and "Path" (";"-separated), read now.
    static CSearchPath SearchPath();
    /// Fills the fields of options that come from this process:
    /// $WINEPREFIX, $HOME, $WINEDLLOVERRIDES, the folders of $PATH, and the
    /// runner of compiler drivers.
    static void ReadInto(CSearchFolders::Options& options);
    /// Takes --search DIR (or --search=DIR), --wine[=PREFIX] and
    /// --mingw[=TRIPLET|SYSROOT] out of args (up to a "--"), into options,
    /// with ReadInto when any was given; a relative DIR is made absolute
    /// here. False, with error, when --search has no folder.
    static bool TakeSearchArguments(std::vector<std::string>& args,
                                    CSearchFolders::Options& options, std::string& error);
};
