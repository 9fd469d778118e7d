#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/search/ModuleLocator.h"
#include "analysis/search/SearchPath.h"

class CArchiveIndex;

/// Lists the files of one folder that depend on a named DLL: the DLL's name is
/// among the module names of a file's import directory, or, recursively, of a
/// module it imports that can be located (in the folder, the current directory,
/// then "Path") and read. Names compare without regard to case; the DLL name's
/// spaces are ignored. Only the folder itself is searched, never sub-folders.
class CFolderScanner {
public:
    struct Request {
        std::string m_strDllName;
        std::string m_strFolder;  ///< empty: the root folder
        std::string
            m_strPattern;  ///< one or more patterns separated by commas, such as "*.exe,*.dll"
        /// Searched after the folder; empty: this process's current directory and "Path".
        std::optional<CSearchPath> m_searchPath = std::nullopt;
        /// From this many files on, the files are read first on worker
        /// threads (the same rows in the same order).
        size_t m_nReadAheadFrom = 10000;
        /// With a function (a name, or "#N" for an ordinal): the files that
        /// import that function of the DLL, or import a module that does (or
        /// one that forwards it there), through edges of every kind.
        std::string m_strFunction = {};
    };

    struct Callbacks {
        /// After the folder was listed: how many files will be tested.
        std::function<void(size_t total)> m_fnStarted;
        /// After each tested file.
        std::function<void(size_t tested, size_t total)> m_fnProgress;
        /// For each dependent file, in list order: its row index (from 0) and name.
        std::function<void(size_t row, const std::string& name)> m_fnFound;
    };

    struct Result {
        std::vector<std::string> m_vecRows;  ///< the dependent files' names, in list order
        /// With a function: for each row, the kinds of edge (CIndexQuestions
        /// bits) on its ways to the function.
        std::vector<unsigned> m_vecKinds;
        size_t m_nFilesTested = 0;
        size_t m_nModulesRead = 0;  ///< distinct files read as modules
        bool m_bCancelled = false;
        /// Why the folder could not be listed ("Permission denied", ...); empty when it was.
        std::string m_strFolderError;
    };

    /// Runs the search. cancel (when given) is polled between files and modules.
    static Result Scan(const Request& request, const Callbacks& callbacks = {},
                       const std::atomic<bool>* cancel = nullptr);

    /// The same question asked of an index: its files of folder (ending in
    /// '/'; empty: all its files, each row then a path) that match the
    /// request's patterns, in the order a scan lists them, and of those the
    /// ones that depend on the DLL (or its function) through the modules
    /// the index holds. The request's folder and search path are not used.
    static Result Ask(CArchiveIndex& index, const Request& request, const std::string& folder);

    /// The same answer handed on as it is made, nothing kept: first how
    /// many rows it has and how many files were tested, both known before
    /// any row is sorted, then each row in the order of Ask's, with its
    /// kinds (none when the request names no function).
    struct Stream {
        std::function<void(size_t rows, size_t tested)> m_fnCounted;
        std::function<void(const std::string& row, const std::optional<unsigned>& kinds)> m_fnRow;
    };
    static void Ask(CArchiveIndex& index, const Request& request, const std::string& folder,
                    const Stream& stream);

    /// The DLL name as compared: upper case, spaces removed.
    static std::string NormaliseTarget(const std::string& dllName);

private:
    class Search;
    /// Scan without a function, of folder (ending in '/').
    static Result ScanFor(const std::string& folder, const Request& request,
                          const Callbacks& callbacks, const std::atomic<bool>* cancel);
};
