#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/search/SearchPath.h"

/// The modules of one analysis or one folder search, each located once per
/// name and kind and each file read once, however many modules import it:
/// where it was found (or why it does not load), its kind, and the module
/// names of its import directory. The module graph builds on it, reading what
/// else it needs while a file is open; Folder Depends asks it which modules
/// reach a DLL, and the answers are kept for the rest of the search.
class CModuleCache {
public:
    /// A module name of an import directory, as stored and upper-cased.
    struct Import {
        std::string m_strName;
        std::string m_strKey;
    };
    struct Entry {
        /// Path (only when it loads), machine, reason, found in, API set;
        /// no rows.
        ModuleInfo m_info;
        std::optional<CImageView::Kind> m_kind;  ///< when it loads
        std::vector<Import> m_vecImports;        ///< its load-time imports (when kept)
    };
    /// Reads what else a caller needs of a module while its file is open:
    /// the image, the budget its import descriptors were read with, and those
    /// descriptors (the caller may take their names).
    using Reader = std::function<void(const CImageView& image, ReadBudget& budget,
                                      std::vector<CImportTable::Descriptor>& descriptors)>;

    /// Suppliers are searched in programFolder (empty or ending in '/'),
    /// then by searchPath. Without keepImports, entries keep no import names
    /// (for a caller that reads them itself): Reaches is then not asked.
    CModuleCache(std::string programFolder, CSearchPath searchPath, bool keepImports = true);

    /// The module at path, the opened or tested file, of whatever kind: the
    /// file itself (a bare file name is searched for). With read, read is
    /// called with its image when it loads. opened: the file at path, open
    /// already (it is read through that view, not opened again).
    size_t File(const std::string& path, const Reader& read = {},
                const CImageView* opened = nullptr);
    /// What File(path) would learn of the file at path (a path with a '/'),
    /// read without the cache: any thread may read files ahead this way for
    /// a caller that then adopts them in order.
    struct PreRead {
        std::string m_strPath;
        Entry m_entry;
        bool m_bKeyed = false;  ///< kept by its path (it opened, or is no PE image)
        bool m_bRead = false;   ///< read as a module
    };
    static PreRead Read(std::string path, bool keepImports = true);
    /// The entry of a file read ahead: the one the cache has for its path
    /// already (met as a supplier first, say), else this one.
    size_t Adopt(PreRead read);
    /// Room for n more files, before many are adopted.
    void Reserve(size_t n) {
        m_mapByPath.reserve(m_mapByPath.size() + n);
        m_mapByKey.reserve(m_mapByKey.size() + n);
    }
    /// The module called name (from an import directory) for a module of
    /// kind: it loads only when its file is of that kind. With read, read is
    /// called with its image when it loads, the first time name is asked for.
    /// An API-set name that the schema of the Windows system searched knows
    /// is its host module for importer (a file name; empty: the default
    /// host), read as that host, and never searched for as a file.
    size_t Supplier(const std::string& name, const CImageView::Kind& kind, const Reader& read = {},
                    const std::string& importer = {});
    /// Entries never move.
    const Entry& Get(size_t e) const { return m_vecEntries[e]; }
    /// How many files were read as modules.
    size_t FilesRead() const { return m_nFilesRead; }

    /// True when module e, or a module it loads (through load-time imports,
    /// each of e's kind), imports the module called target (upper-cased).
    /// What is learnt is kept for later questions about the same target.
    /// cancel (when given) is polled between modules; a cancelled question
    /// answers false and leaves nothing half learnt.
    bool Reaches(size_t e, const std::string& target, const std::atomic<bool>* cancel = nullptr);

private:
    // Locates nameOrPath (for modules of want, when given) and reads it.
    size_t Resolve(const std::string& nameOrPath, const CImageView::Kind* want, const Reader& read);
    size_t Add(Entry entry);
    /// An entry's record of an image that loads (found by step): kind,
    /// machine, builtin, diagnostics and (with keepImports) its imports;
    /// returns the descriptors read with budget.
    static std::vector<CImportTable::Descriptor> FillFrom(const CImageView& image, FoundIn step,
                                                          bool keepImports, ReadBudget& budget,
                                                          Entry& entry);
    // An API-set name that the schema at schemaPath maps to host (empty: none).
    size_t ApiSet(const std::string& host, const std::string& schemaPath,
                  const CImageView::Kind& kind, const Reader& read);
    void ReadAgain(const std::string& path, const Reader& read);
    // The image at path: a file, or a module of the system profile searched.
    std::optional<CImageView> OpenImage(const std::string& path,
                                        CImageView::OpenResult* why = nullptr);
    // A new entry for a file that loads, read from its open image.
    size_t AddFile(std::string path, FoundIn step, const CImageView& image, const Reader& read);

    CModuleLocator m_locator;
    bool m_bKeepImports;
    std::deque<Entry> m_vecEntries;
    std::unordered_map<std::string, size_t> m_mapByKey;   // upper-cased name and kind
    std::unordered_map<std::string, size_t> m_mapByPath;  // files read, and files not PE images
    size_t m_nFilesRead = 0;
    // The target of the reach answers kept, and per entry: 1 reaches it, -1
    // does not, 0 not known yet.
    std::string m_strReachTarget;
    std::vector<int8_t> m_vecReach;
};
