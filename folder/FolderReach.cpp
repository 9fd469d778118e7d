#include "folder/FolderReach.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "analysis/pe/ImportTable.h"
#include "analysis/pe/ReadBudget.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/FolderListings.h"

namespace {

uint32_t KindNumber(const CImageView::Kind& kind) {
    return static_cast<uint32_t>(kind.m_nMagic) << 16 | kind.m_nMachine;
}

// Files taken up by a reader at a time: few enough that the threads end
// together, enough that taking them costs nothing beside reading them.
constexpr size_t kChunk = 32;

}  // namespace

CFolderReach::CFolderReach(std::string folder, const std::vector<std::string>& patterns,
                           std::string& error)
    : m_strFolder(std::move(folder)), m_dir(::opendir(m_strFolder.c_str()), &::closedir) {
    if (!m_dir) {
        error = std::strerror(errno);
        return;
    }
    // One pass over the folder. The entry's type, where the file system
    // gives it, says what a stat would; a link (or an entry of no type
    // given) is stat'ed, following the link: a loop or a dangling link fails
    // there and is left out. Only entries that match a pattern are looked at.
    const int dirFd = ::dirfd(m_dir.get());
    std::vector<std::string> patternKeys;
    for (const std::string& pattern : patterns)
        patternKeys.push_back(CFolderListings::KeyOf(pattern));
    m_vecGroups.resize(patterns.size());
    while (const dirent* entry = ::readdir(m_dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const uint32_t e = static_cast<uint32_t>(m_vecNames.size());
        m_vecNames.emplace_back(entry->d_name);
        m_vecKeys.push_back(CFolderListings::KeyOf(m_vecNames.back()));
        bool regular = false, looked = false;
        for (size_t g = 0; g < patterns.size(); ++g) {
            if (!CFolderListings::MatchesKey(m_vecKeys.back(), patternKeys[g])) continue;
            if (!looked) {
                looked = true;
                if (entry->d_type == DT_REG) {
                    regular = true;
                } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    regular = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
                }
                if (regular) m_vecRead.push_back(e);
            }
            if (regular) m_vecGroups[g].push_back(e);
        }
    }
    for (const std::vector<uint32_t>& group : m_vecGroups) m_nCount += group.size();
}

void CFolderReach::Order() {
    if (m_vecGroups.empty()) return;
    // Each group in name order ignoring case, then by the name itself.
    for (const std::vector<uint32_t>& group : m_vecGroups) {
        std::vector<std::pair<std::string_view, uint32_t>> keyed;
        keyed.reserve(group.size());
        for (uint32_t e : group) keyed.emplace_back(m_vecKeys[e], e);
        std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first
                                      : m_vecNames[a.second] < m_vecNames[b.second];
        });
        for (const auto& [key, e] : keyed) m_vecTested.push_back(e);
    }
    m_vecGroups.clear();
}

CFolderReach::~CFolderReach() = default;

std::vector<std::string> CFolderReach::Names() {
    Order();
    std::vector<std::string> names;
    names.reserve(m_vecTested.size());
    for (uint32_t e : m_vecTested) names.push_back(m_vecNames[e]);
    return names;
}

void CFolderReach::Fill(const std::optional<CImageView>& image, const CImageView::OpenResult& why,
                        Record& record) {
    record.m_bKnown = true;
    if (!image) {
        // A file that is there but does not open, or is no PE image, ends a
        // search as the loader's does.
        record.m_bEnds = why.m_eError == CImageView::Error::NotPe ||
                         (why.m_eError == CImageView::Error::CannotOpen && why.m_bRegularFileThere);
        return;
    }
    record.m_kind = image->GetKind();
    ReadBudget budget = ReadBudget::ForFile(image->FileSize());
    CImportTable::DescriptorList list = CImportTable::ReadDescriptors(*image, budget);
    record.m_vecImports.reserve(list.m_vecItems.size());
    for (CImportTable::Descriptor& d : list.m_vecItems) {
        Import import;
        import.m_strName = std::move(d.m_strName);
        import.m_strKey = CFileProbe::ToUpper(import.m_strName);
        record.m_vecImports.push_back(std::move(import));
    }
}

void CFolderReach::ReadChunks(std::atomic<size_t>& next, const std::atomic<bool>* cancel) {
    const int dirFd = ::dirfd(m_dir.get());
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        const size_t from = next.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= m_vecRead.size()) return;
        const size_t to = std::min(m_vecRead.size(), from + kChunk);
        for (size_t i = from; i < to; ++i) {
            const uint32_t e = m_vecRead[i];
            Record& record = m_vecRecords[e];
            CImageView::OpenResult why;
            Fill(CImageView::OpenIn(dirFd, m_strFolder, m_vecNames[e], &why), why, record);
        }
    }
}

void CFolderReach::Annotate(Record& record) const {
    for (Import& import : record.m_vecImports) {
        if (import.m_strKey == m_strTarget) record.m_bImportsTarget = true;
        if (const auto it = m_mapByName.find(import.m_strName); it != m_mapByName.end())
            import.m_nEntry = it->second;
        if (const auto it = m_mapClasses.find(import.m_strKey); it != m_mapClasses.end())
            import.m_nClass = it->second;
        else
            import.m_nHash = std::hash<std::string>{}(import.m_strKey);
    }
}

void CFolderReach::RunOnThreads(unsigned threads, const std::function<void()>& work) {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
}

bool CFolderReach::Read(CSearchPath searchPath, std::string target, unsigned threads,
                        const std::atomic<bool>* cancel) {
    m_strTarget = std::move(target);
    m_locator.emplace(std::string(), std::move(searchPath));
    if (!m_dir) return true;
    m_vecRecords.resize(m_vecNames.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([this, &next, cancel] { ReadChunks(next, cancel); });
    // While they read: the files' order, the entries by name, and the
    // entries of each name in any case (in name order), as a probe of the
    // folder finds them.
    Order();
    m_mapByName.reserve(m_vecNames.size());
    m_mapClasses.reserve(m_vecNames.size());
    for (uint32_t e = 0; e < m_vecNames.size(); ++e) {
        m_mapByName.emplace(m_vecNames[e], e);
        const auto [it, added] =
            m_mapClasses.emplace(m_vecKeys[e], static_cast<uint32_t>(m_vecClasses.size()));
        if (added) m_vecClasses.emplace_back();
        m_vecClasses[it->second].push_back(e);
    }
    for (std::vector<uint32_t>& entries : m_vecClasses)
        if (entries.size() > 1)
            std::sort(entries.begin(), entries.end(),
                      [&](uint32_t a, uint32_t b) { return m_vecNames[a] < m_vecNames[b]; });
    ReadChunks(next, cancel);
    for (std::thread& worker : workers) worker.join();
    if (cancel && cancel->load()) return false;
    // Each import named once as the entry, and the name in any case, it
    // stands for in the folder: what the walk asks is then an index.
    std::atomic<size_t> chunk{0};
    RunOnThreads(threads, [&] {
        for (;;) {
            const size_t from = chunk.fetch_add(kChunk, std::memory_order_relaxed);
            if (from >= m_vecRead.size()) return;
            for (size_t i = from; i < std::min(m_vecRead.size(), from + kChunk); ++i)
                Annotate(m_vecRecords[m_vecRead[i]]);
        }
    });
    for (uint32_t e : m_vecRead)
        if (m_vecRecords[e].m_kind) {
            m_vecRecords[e].m_bCounted = true;
            ++m_nModulesRead;
        }
    return !(cancel && cancel->load());
}

uint32_t CFolderReach::NodeOf(const std::string& path) {
    // A name in the folder is its entry; what a listing did not see (another
    // folder's file, a name not there) is read by its path when first asked.
    if (path.size() > m_strFolder.size() && path.compare(0, m_strFolder.size(), m_strFolder) == 0 &&
        path.find('/', m_strFolder.size()) == std::string::npos) {
        const auto it = m_mapByName.find(std::string_view(path).substr(m_strFolder.size()));
        if (it != m_mapByName.end()) {
            Record& record = m_vecRecords[it->second];
            if (!record.m_bKnown) {
                CImageView::OpenResult why;
                Fill(CImageView::Open(path, &why), why, record);
                Annotate(record);
            }
            return it->second;
        }
    }
    const auto [it, added] =
        m_mapMore.emplace(path, static_cast<uint32_t>(m_vecRecords.size() + m_more.size()));
    if (added) {
        CImageView::OpenResult why;
        Record& record = m_more.emplace_back();
        Fill(CImageView::Open(path, &why), why, record);
        Annotate(record);
    }
    return it->second;
}

uint32_t CFolderReach::Entry(uint32_t e) {
    Record& record = m_vecRecords[e];
    if (!record.m_bKnown) {
        CImageView::OpenResult why;
        Fill(CImageView::Open(m_strFolder + m_vecNames[e], &why), why, record);
        Annotate(record);
    }
    return e;
}

uint32_t CFolderReach::Locate(const Import& import, const CImageView::Kind& want) {
    const auto counts = [&](uint32_t n) {
        // A PE image of another kind is passed over, as the loader passes
        // over a DLL of the wrong width or machine; any other file that is
        // there ends the search, whether or not it loads.
        const Record& record = Node(n);
        return record.m_kind ? *record.m_kind == want : record.m_bEnds;
    };
    const std::string& name = import.m_strName;
    // The folder, as a probe searches it: the exact name, then the entries
    // of the same name in another case, in name order.
    uint32_t hit = kNone;
    if (import.m_nEntry != kNone) {
        hit = Entry(import.m_nEntry);
    } else {
        // Not an entry: a file there now is looked at by its path.
        hit = NodeOf(m_strFolder + name);
    }
    if (!counts(hit)) hit = kNone;
    if (hit == kNone && import.m_nClass != kNone)
        for (uint32_t e : m_vecClasses[import.m_nClass]) {
            if (e == import.m_nEntry) continue;  // already tried
            if (counts(Entry(e))) {
                hit = e;
                break;
            }
        }
    if (hit == kNone) {
        const CFileProbe::Test test = [&](const std::string& path) { return counts(NodeOf(path)); };
        if (std::optional<CModuleLocator::Hit> found = m_locator->LocateWith(name, test, &want))
            hit = NodeOf(found->m_strPath);
    }
    if (hit == kNone) return kNone;
    Record& record = Node(hit);
    if (!record.m_kind) return kNone;  // there, but it does not load
    if (!record.m_bCounted) {
        record.m_bCounted = true;
        ++m_nModulesRead;
    }
    return hit;
}

uint32_t CFolderReach::Supplier(Record& record, size_t k) {
    // Each import is asked for once per record; the answer is the same for
    // every record that asks with the same name in any case and kind.
    Import& import = record.m_vecImports[k];
    if (import.m_nSupplier != kUnknown) return import.m_nSupplier;
    const uint32_t kindNumber = KindNumber(*record.m_kind);
    const auto known = [&]() -> uint32_t* {
        if (import.m_nClass == kNone) return nullptr;
        auto slot = std::find_if(m_vecClassSuppliers.begin(), m_vecClassSuppliers.end(),
                                 [&](const auto& s) { return s.first == kindNumber; });
        if (slot == m_vecClassSuppliers.end())
            slot = m_vecClassSuppliers.insert(
                slot, {kindNumber, std::vector<uint32_t>(m_vecClasses.size(), kUnknown)});
        return &slot->second[import.m_nClass];
    };
    const SupplierKey key{&import.m_strKey, kindNumber,
                          import.m_nHash ^ (kindNumber * 0x9E3779B97F4A7C15ull)};
    if (const uint32_t* byClass = known()) {
        if (*byClass != kUnknown) return import.m_nSupplier = *byClass;
    } else if (const auto it = m_mapSuppliers.find(key); it != m_mapSuppliers.end()) {
        return import.m_nSupplier = it->second;
    }
    // A name from an image is a file name, never a path to follow.
    const uint32_t n =
        CModuleLocator::IsPlainFileName(import.m_strName) ? Locate(import, *record.m_kind) : kNone;
    if (uint32_t* byClass = known())
        *byClass = n;
    else
        m_mapSuppliers.emplace(key, n);
    return import.m_nSupplier = n;
}

void CFolderReach::Learn(uint32_t n, int8_t answer) {
    if (m_vecReach.size() <= n) m_vecReach.resize(m_vecRecords.size() + m_more.size(), 0);
    m_vecReach[n] = answer;
}

bool CFolderReach::Depends(size_t i, const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const auto importsTarget = [](const Record& record) { return record.m_bImportsTarget; };
    Record& root = Node(m_vecTested[i]);
    if (!root.m_kind) return false;

    // Depth first over the imports, each module once per question, as the
    // module cache walks them. A module whose own walk ends without the
    // target, and without meeting a module whose answer was still open (one
    // on the chain, in a cycle), never reaches it. The tested file is a
    // module of its own here, apart from the same file as a supplier (found
    // in the folder), as the cache keeps them. The walk keeps its own stack:
    // the files decide how deep it goes.
    std::vector<uint32_t>& chain = m_vecChain;  // the nodes of every frame but the first
    std::vector<uint32_t>& visited = m_vecVisited;
    std::vector<Frame>& stack = m_vecStack;
    chain.clear();
    visited.clear();
    stack.clear();
    const auto reached = [&] {
        for (uint32_t n : chain) Learn(n, 1);
        return true;
    };
    if (importsTarget(root)) return reached();
    if (++m_nWalk == 0) {  // the marks of 2^32 walks ago would look new
        std::fill(m_vecSeen.begin(), m_vecSeen.end(), 0);
        m_nWalk = 1;
    }
    stack.push_back(Frame{&root, kNone});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Record& record = *frame.m_pRecord;
        if (frame.m_nNext == record.m_vecImports.size()) {
            const bool touched = frame.m_bTouched;
            const uint32_t n = frame.m_nNode;
            stack.pop_back();
            if (stack.empty()) break;
            chain.pop_back();
            if (cancelled()) return false;
            if (touched)
                stack.back().m_bTouched = true;
            else
                Learn(n, -1);
            continue;
        }
        const size_t k = frame.m_nNext++;
        if (cancelled()) return false;
        const uint32_t s = Supplier(record, k);
        if (s == kNone) continue;  // nothing loads: it reaches nothing
        const int8_t answer = Known(s);
        if (answer < 0) continue;
        if (answer > 0) return reached();
        if (m_vecSeen.size() <= s) m_vecSeen.resize(m_vecRecords.size() + m_more.size(), 0);
        if (m_vecSeen[s] == m_nWalk) {
            frame.m_bTouched = true;
            continue;
        }
        m_vecSeen[s] = m_nWalk;
        visited.push_back(s);
        chain.push_back(s);
        Record& supplier = Node(s);
        if (importsTarget(supplier)) return reached();
        stack.push_back(Frame{&supplier, s});  // frame is not used after this
    }
    // The whole reach of root was walked without the target: none of it reaches it.
    if (cancelled()) return false;
    for (uint32_t n : visited) Learn(n, -1);
    return false;
}
