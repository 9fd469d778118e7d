#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/search/SearchPath.h"

/// The DLLs that must travel with a program: those of its graph found in
/// its own folder, the current directory, "Path", a --search folder or a
/// MinGW toolchain, that it reaches through modules outside the Windows
/// system; not those a Windows system provides (found in a Wine
/// prefix or Wine's own folder, and API sets), except the redistributables
/// that Wine carries and Windows does not (see CRedistributables). A Wine
/// builtin is never shipped: it runs only under Wine. Optionally copied
/// into a folder beside the program.
class CShipList {
public:
    struct Item {
        size_t m_nModule;       ///< in the graph
        std::string m_strPath;  ///< the file to ship
        FoundIn m_eFoundIn;
    };
    /// A DLL the program needs that must be installed on Windows, as no copy
    /// that may be shipped was found.
    struct Redistributable {
        size_t m_nModule;
        std::string m_strPath;     ///< the Wine builtin found
        std::string m_strInstall;  ///< what installs it
    };
    /// A function the program needs that its DLL lacks.
    struct MissingFunction {
        size_t m_nImporter;
        size_t m_nSupplier;
        std::string m_strFunction;  ///< its name, or "ordinal N"
    };
    /// A private side-by-side assembly beside the program, which travels as
    /// its folder: its manifest and the files it lists.
    struct Assembly {
        const SxsAssembly* m_pAssembly;
        /// Where it goes in the program's folder: "" beside the program, or
        /// "NAME/" (its own folder there).
        std::string m_strSubfolder;
        std::vector<std::string> m_vecFiles;  ///< paths: the manifest first
    };
    /// What was done with one item when copying: copied, unchanged (already
    /// the same file), replaced (with force), refused (a different file is
    /// there) or failed.
    enum class Action { Copied, Unchanged, Replaced, Refused, Failed };
    /// "copied", "unchanged", "replaced", "refused", "failed".
    static const char* ActionText(Action action);
    /// What was done with one item when copying.
    struct Copy {
        std::string m_strName;  ///< the file's name, as found
        std::string m_strFrom;
        std::string m_strTo;
        Action m_eAction = Action::Copied;
        std::string m_strError;  ///< why it was refused or failed
    };

    /// The list for graph; with delay, delay-loaded DLLs are shipped too.
    /// A redistributable of which the search found only Wine's builtin is
    /// shipped from the first folder of searchPath (when given) that holds a
    /// copy of the program's kind that is no builtin.
    CShipList(const CModuleGraph& graph, bool delay, const CSearchPath* searchPath = nullptr);

    const std::vector<Item>& Items() const { return m_vecItems; }
    /// The modules the program needs that were not found (API sets aside).
    const std::vector<size_t>& Missing() const { return m_vecMissing; }
    const std::vector<MissingFunction>& MissingFunctions() const { return m_vecMissingFunctions; }
    /// Also shows decorated C++ names of missing functions undecorated.
    void SetDemangle(bool demangle) { m_bDemangle = demangle; }
    const std::vector<Redistributable>& Redistributables() const { return m_vecRedistributables; }
    const std::vector<Assembly>& Assemblies() const { return m_vecAssemblies; }
    /// The dependent assemblies of the modules that travel that are not
    /// found where the loader looks (then the program does not start).
    const std::vector<const SxsAssembly*>& MissingAssemblies() const {
        return m_vecMissingAssemblies;
    }

    /// Copies every item into dir (made when missing): regular copies, never
    /// links; a file already there with the same bytes is left alone, a
    /// different one (or a link, or anything not a regular file) is replaced
    /// only with force, and never written through.
    std::vector<Copy> CopyTo(const std::string& dir, bool force) const;
    /// Copies the file at path into folder (ending in '/', there): written
    /// beside its place under a short temporary name and renamed into it;
    /// a file that changes while it is copied is not copied.
    static Copy CopyOne(const std::string& path, const std::string& folder, bool force);

    void WriteText(std::ostream& out) const;
    void WriteCopies(std::ostream& out, const std::vector<Copy>& copies) const;
    /// The redistributables to install and the functions still missing, a line each.
    void WriteProblems(std::ostream& out) const;
    void WriteJson(std::ostream& out, const std::string& file, const std::string& copyTo,
                   const std::vector<Copy>* copies) const;

private:
    const CModuleGraph& m_graph;
    std::vector<Item> m_vecItems;
    std::vector<size_t> m_vecMissing;
    std::vector<MissingFunction> m_vecMissingFunctions;
    bool m_bDemangle = false;
    std::vector<Redistributable> m_vecRedistributables;
    std::vector<Assembly> m_vecAssemblies;
    std::vector<const SxsAssembly*> m_vecMissingAssemblies;
};
