#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/module/DependencyTree.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/search/SearchPath.h"

/// Analyses one opened module: its own exports, and for every module its import
/// directory names, that module's located file, its exports, the functions
/// imported from it and which of those it does not export. The analysis goes
/// one level deep: it is the first level of the module graph. Nothing is
/// reported: a module that is not found or not readable shows as an empty
/// path, missing rows and marked entries.
class CModuleGraph;

class CDependencyAnalyzer {
public:
    /// Searches suppliers in the opened module's folder, then in searchPath.
    explicit CDependencyAnalyzer(CSearchPath searchPath);

    /// Analyses the module at path and returns the tree of the opened module
    /// and its suppliers. Afterwards GetModules() holds one record per module.
    DependencyTree Analyze(const std::string& path);
    /// Notes each supplier that a side-by-side assembly of the opened
    /// module's manifest supplies (the search still decides its file).
    void SetSideBySide(SxsResolver resolver) { m_fnSxs = std::move(resolver); }
    /// The file to analyse, open already: read through this view, not
    /// opened again (it must outlive Analyze).
    void SetOpenedImage(const CImageView* image) { m_pOpened = image; }

    /// The one-level analysis read off a graph whose first level is in (a
    /// whole graph being built, or done): the tree, and records as Analyze
    /// makes them (copied). A forwarder that reaches no function leaves its
    /// row found, with its note, as the one-level analysis has it.
    static DependencyTree FirstLevelOf(const CModuleGraph& graph, const std::string& path,
                                       ModuleInfoMap& records, std::string& openError);

    /// The results, keyed by upper-cased module file name.
    const ModuleInfoMap& GetModules() const { return m_mapModules; }
    /// The verdict of the last analysis, its first level's as a graph gives
    /// it (CModuleGraph::Verdict): 0 when the program has all it needs to
    /// start, 1 when something is missing.
    int Verdict() const { return m_nVerdict; }
    /// Why the opened module gave no image, in one line such as "not a PE
    /// image (no MZ signature)"; empty when it was read.
    const std::string& GetOpenError() const { return m_strOpenError; }

    /// Why the file at path gives no image, in one line; empty when it does.
    static std::string OpenError(const std::string& path);
    /// The key of a module in the results: its file name, upper-cased (ASCII).
    static std::string ModuleKey(std::string name);

private:
    ModuleInfoMap m_mapModules;
    DependencyTree m_tree;
    std::string m_strOpenError;
    int m_nVerdict = 0;
    CSearchPath m_searchPath;
    SxsResolver m_fnSxs;
    const CImageView* m_pOpened = nullptr;
};
