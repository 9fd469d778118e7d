#pragma once

#include <dirent.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/pe/ImageView.h"
#include "analysis/search/ModuleLocator.h"
#include "analysis/search/SearchPath.h"

/// Folder Depends over a folder listed once: the entries of the folder, the
/// files a scan tests in its order, and, for a search path without added
/// folders or a Windows system, the answer for each file whether it reaches
/// a DLL. The tested files are read first on worker threads into small
/// records (kind and import names), and the suppliers are located as the
/// module cache locates them: in the folder the exact name, then the same
/// name in another case; then the current directory and "Path". The rows,
/// their order and the counts are those of a scan through the module cache.
class CFolderReach {
public:
    /// Lists folder (ending in '/'): the regular files matching each of
    /// patterns in turn, each group in name order ignoring case. error says
    /// why the folder could not be listed.
    CFolderReach(std::string folder, const std::vector<std::string>& patterns, std::string& error);
    ~CFolderReach();
    CFolderReach(const CFolderReach&) = delete;
    CFolderReach& operator=(const CFolderReach&) = delete;

    /// How many files are tested (a file matching two patterns is tested twice).
    size_t Count() const { return m_nCount; }
    /// The name of the i-th tested file (after Read).
    const std::string& Name(size_t i) const { return m_vecNames[m_vecTested[i]]; }
    /// The tested files' names, in order.
    std::vector<std::string> Names();

    /// Reads the tested files on threads workers (and this one), searching
    /// then with searchPath (which has no added folders) for target (upper
    /// case). False when cancelled first.
    bool Read(CSearchPath searchPath, std::string target, unsigned threads,
              const std::atomic<bool>* cancel);
    /// True when the i-th tested file reaches the target through its load-time
    /// imports (after Read). A cancelled question answers false.
    bool Depends(size_t i, const std::atomic<bool>* cancel);
    /// Distinct files read as modules.
    size_t ModulesRead() const { return m_nModulesRead; }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr uint32_t kUnknown = UINT32_MAX - 1;
    struct Import {
        std::string m_strName;            // as the image spells it
        std::string m_strKey;             // upper-cased
        uint32_t m_nEntry = kNone;        // the folder's entry of that name
        uint32_t m_nClass = kNone;        // the folder's names of that key, when there are any
        uint32_t m_nSupplier = kUnknown;  // the module it stands for, once asked
        size_t m_nHash = 0;               // of the key, without a class
    };
    // A file as a supplier's search tests it.
    struct Record {
        std::optional<CImageView::Kind> m_kind;  // it opened as a PE image
        bool m_bEnds = false;  // it did not open, but a search that tries it ends there
        bool m_bKnown = false;
        bool m_bCounted = false;  // counted as read
        bool m_bImportsTarget = false;
        std::vector<Import> m_vecImports;
    };
    struct Frame {
        Record* m_pRecord;
        uint32_t m_nNode;
        size_t m_nNext = 0;
        bool m_bTouched = false;  // met a module whose answer was open
    };
    struct SupplierKey {
        const std::string* m_pKey;
        uint32_t m_nKind;
        size_t m_nHash;
        bool operator==(const SupplierKey& o) const {
            return m_nKind == o.m_nKind && *m_pKey == *o.m_pKey;
        }
    };
    struct SupplierHash {
        size_t operator()(const SupplierKey& k) const { return k.m_nHash; }
    };

    // The record of a file as it opened (or why it did not).
    static void Fill(const std::optional<CImageView>& image, const CImageView::OpenResult& why,
                     Record& record);
    void ReadChunks(std::atomic<size_t>& next, const std::atomic<bool>* cancel);
    Record& Node(uint32_t n) {
        return n < m_vecRecords.size() ? m_vecRecords[n] : m_more[n - m_vecRecords.size()];
    }
    // The node of the file at path, read when first asked for.
    uint32_t NodeOf(const std::string& path);
    // The folder's entry e, read when first asked.
    uint32_t Entry(uint32_t e);
    // What the folder's listing and the target say of record's imports.
    void Annotate(Record& record) const;
    // work on threads more threads and this one.
    static void RunOnThreads(unsigned threads, const std::function<void()>& work);
    // The module import k of record stands for (kNone: none loads).
    uint32_t Supplier(Record& record, size_t k);
    // The tested files in their order, once.
    void Order();
    uint32_t Locate(const Import& import, const CImageView::Kind& want);
    int8_t Known(uint32_t n) const { return n < m_vecReach.size() ? m_vecReach[n] : int8_t{0}; }
    void Learn(uint32_t n, int8_t answer);

    std::string m_strFolder;
    std::unique_ptr<DIR, int (*)(DIR*)> m_dir;
    std::vector<std::string> m_vecNames;             // every entry, as listed
    std::vector<std::string> m_vecKeys;              // their names upper-cased
    std::vector<std::vector<uint32_t>> m_vecGroups;  // each pattern's entries, as listed
    size_t m_nCount = 0;
    std::vector<uint32_t> m_vecTested;  // entries tested, in order
    std::vector<uint32_t> m_vecRead;    // entries read ahead (each once)
    // Entries by name, and the entries of each upper-cased name (made when
    // first needed), as a probe of the folder finds them.
    std::unordered_map<std::string_view, uint32_t> m_mapByName;
    std::unordered_map<std::string_view, uint32_t> m_mapClasses;
    std::vector<std::vector<uint32_t>> m_vecClasses;
    // Per kind, the module each class stands for.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> m_vecClassSuppliers;

    std::vector<Record> m_vecRecords;  // one per entry
    std::deque<Record> m_more;         // files outside the folder's entries
    std::unordered_map<std::string, uint32_t> m_mapMore;
    std::unordered_map<SupplierKey, uint32_t, SupplierHash> m_mapSuppliers;
    std::optional<CModuleLocator> m_locator;  // the search after the folder
    std::string m_strTarget;
    std::vector<int8_t> m_vecReach;   // 1 reaches the target, -1 does not, 0 not known
    std::vector<uint32_t> m_vecSeen;  // the walk that last met each node
    std::vector<uint32_t> m_vecChain, m_vecVisited;  // a walk's, kept for the next
    std::vector<Frame> m_vecStack;
    uint32_t m_nWalk = 0;
    size_t m_nModulesRead = 0;
};
