#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DependencyTree.h"
#include "FunctionInfo.h"
#include "ImageView.h"
#include "ModuleInfo.h"
#include "ModuleLocator.h"

/// Analyses one opened module: its own exports, and for every module its import
/// directory names, that module's located file, its exports, the functions
/// imported from it and which of those names it does not export. The analysis
/// goes one level deep. Nothing is reported: a module that is not found or not
/// readable shows as an empty path, missing rows and marked entries.
class CDependencyAnalyzer {
public:
    CDependencyAnalyzer() = default;

    /// Analyses the module at path and returns the tree of the opened module
    /// and its suppliers. Afterwards GetModules() holds one record per module.
    DependencyTree Analyze(const std::string& path);

    /// The results, keyed by upper-cased module file name.
    const ModuleInfoMap& GetModules() const { return m_mapModules; }
    /// Why the opened module gave no image, in one line such as "not a 32-bit
    /// PE image (no MZ signature)"; empty when it was read.
    const std::string& GetOpenError() const { return m_strOpenError; }

    /// Finds the file of a module (the opened path, or a name from an import
    /// directory) and maps it. located is empty unless the image mapped.
    bool LoadModule(const std::string& name, std::optional<CImageView>& image,
                    std::string& located);
    /// Appends the module's export rows to exports, refills the export name
    /// set, and stores the located path (empty when not found or not an image).
    void ReadExports(const std::string& name, FunctionInfoArray& exports, std::string& located);

private:
    /// Walks the import descriptors of the opened module's image.
    void WalkImports(const CImageView& image);
    void PushChain(const std::string& name);
    void PopChain(const std::string& name);

    ModuleInfoMap m_mapModules;
    DependencyTree m_tree;
    std::string m_strModuleName;
    std::string m_strModuleFolder;
    std::string m_strOpenError;
    ExportNameMap m_mapExportNames;
    std::optional<CModuleLocator> m_locator;
    // The chain of modules being read, from the opened module down.
    std::vector<std::string> m_vecChain;
};
