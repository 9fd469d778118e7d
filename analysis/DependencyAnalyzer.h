#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DependencyTree.h"
#include "ExportTable.h"
#include "FunctionInfo.h"
#include "ImageView.h"
#include "ImportTable.h"
#include "ModuleInfo.h"
#include "ModuleLocator.h"
#include "SearchPath.h"

/// Analyses one opened module: its own exports, and for every module its import
/// directory names, that module's located file, its exports, the functions
/// imported from it and which of those names it does not export. The analysis
/// goes one level deep. Nothing is reported: a module that is not found or not
/// readable shows as an empty path, missing rows and marked entries.
class CDependencyAnalyzer {
public:
    /// Searches suppliers in the opened module's folder, then in searchPath.
    explicit CDependencyAnalyzer(CSearchPath searchPath);
    /// The same with this process's current directory and "Path", read at
    /// the start of each analysis.
    CDependencyAnalyzer();

    /// Analyses the module at path and returns the tree of the opened module
    /// and its suppliers. Afterwards GetModules() holds one record per module.
    DependencyTree Analyze(const std::string& path);

    /// The results, keyed by upper-cased module file name.
    const ModuleInfoMap& GetModules() const { return m_mapModules; }
    /// Why the opened module gave no image, in one line such as "not a PE
    /// image (no MZ signature)"; empty when it was read.
    const std::string& GetOpenError() const { return m_strOpenError; }

    /// Finds the file of a module (the opened path, or a name from an import
    /// directory) and maps it. located is empty unless the image mapped.
    bool LoadModule(const std::string& name, std::optional<CImageView>& image,
                    std::string& located);
    /// Appends the module's export rows to exports, refills the export name
    /// set, and stores the located path (empty when not found or not an image).
    void ReadExports(const std::string& name, FunctionInfoArray& exports, std::string& located);

    /// Locates module name with locator and opens it when it is loadable (of
    /// kind want, when given); info gets its path (only then), its machine and
    /// the reason it is not loadable.
    static std::optional<CImageView> OpenSupplier(CModuleLocator& locator, const std::string& name,
                                                  const std::optional<CImageView::Kind>& want,
                                                  ModuleInfo& info);
    /// Why the file at path gives no image, in one line; empty when it does.
    static std::string OpenError(const std::string& path);
    /// The key of a module in the results: its file name, upper-cased (ASCII).
    static std::string ModuleKey(std::string name);
    /// Appends a row per entry to rows, marking each name imported by name
    /// that exports does not hold and, with ordinals (the supplier's export
    /// table), each ordinal it has no function for. False when something was
    /// missing.
    static bool AppendImportRows(const std::vector<ImportLookup>& entries,
                                 const ExportNameMap& exports, FunctionInfoArray& rows,
                                 const ExportList* ordinals = nullptr);

private:
    /// Walks the import descriptors of the opened module's image.
    void WalkImports(const CImageView& image);
    /// Locates a supplier and opens it when it is of the opened module's kind;
    /// info gets its path (only then), machine and the reason it is not loadable.
    std::optional<CImageView> LoadSupplier(const std::string& name, ModuleInfo& info);
    void PushChain(const std::string& name);
    void PopChain(const std::string& name);

    ModuleInfoMap m_mapModules;
    DependencyTree m_tree;
    std::string m_strModuleName;
    std::string m_strModuleFolder;
    std::string m_strOpenError;
    ExportNameMap m_mapExportNames;
    CSearchPath SearchPath() const;

    std::optional<CSearchPath> m_searchPath;
    std::optional<CModuleLocator> m_locator;
    std::optional<CImageView::Kind> m_wantKind;  // the opened module's, once it is read
    // The chain of modules being read, from the opened module down.
    std::vector<std::string> m_vecChain;
};
