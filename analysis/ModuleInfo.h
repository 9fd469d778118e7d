#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "FunctionInfo.h"

/// What is known of one module after an analysis.
struct ModuleInfo {
    std::string m_strPath;  ///< located file; empty when not found or not a 32-bit image
    /// Imported modules: false when any function imported from it by name is missing.
    bool m_bFound = false;
    FunctionInfoArray m_arrExports;
    FunctionInfoArray m_arrImports;  ///< what the opened module imports from it

    bool operator==(const ModuleInfo&) const = default;
};

/// Modules by upper-cased file name. Lookups are exact and case-sensitive.
using ModuleInfoMap = std::unordered_map<std::string, ModuleInfo>;

/// The export names of one module, exactly as stored (case kept).
using ExportNameMap = std::unordered_set<std::string>;

/// Status of a module for the tree icons and reports: 3 when its file was not
/// found or not loadable, 2 when a function imported from it by name is
/// missing, 1 otherwise.
inline int GetModuleStatus(const ModuleInfo& info) {
    if (info.m_strPath.empty()) return 3;
    return info.m_bFound ? 1 : 2;
}
