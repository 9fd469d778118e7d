#include "folder/FolderReach.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    std::vector<std::vector<std::pair<std::string, uint32_t>>> groups(patterns.size());
    while (const dirent* entry = ::readdir(m_dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const uint32_t e = static_cast<uint32_t>(m_vecNames.size());
        m_vecNames.emplace_back(entry->d_name);
        const std::string& name = m_vecNames.back();
        bool regular = false, looked = false;
        for (size_t g = 0; g < patterns.size(); ++g) {
            if (!CFolderListings::MatchesPattern(name, patterns[g])) continue;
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
            if (regular) groups[g].emplace_back(CFolderListings::KeyOf(name), e);
        }
    }
    for (auto& group : groups) {
        std::sort(group.begin(), group.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first
                                      : m_vecNames[a.second] < m_vecNames[b.second];
        });
        for (const auto& [key, e] : group) m_vecTested.push_back(e);
    }
}

CFolderReach::~CFolderReach() = default;

std::vector<std::string> CFolderReach::Names() const {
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
        Import import{std::move(d.m_strName), {}, 0};
        import.m_strKey = CFileProbe::ToUpper(import.m_strName);
        import.m_nHash = std::hash<std::string>{}(import.m_strKey);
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
    // While they read: the entries by name, for the suppliers' search.
    m_mapByName.reserve(m_vecNames.size());
    for (uint32_t e = 0; e < m_vecNames.size(); ++e) m_mapByName.emplace(m_vecNames[e], e);
    ReadChunks(next, cancel);
    for (std::thread& worker : workers) worker.join();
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
            }
            return it->second;
        }
    }
    const auto [it, added] =
        m_mapMore.emplace(path, static_cast<uint32_t>(m_vecRecords.size() + m_more.size()));
    if (added) {
        CImageView::OpenResult why;
        Fill(CImageView::Open(path, &why), why, m_more.emplace_back());
    }
    return it->second;
}

bool CFolderReach::Counts(const std::string& path, const CImageView::Kind& want) {
    // A PE image of another kind is passed over, as the loader passes over
    // a DLL of the wrong width or machine; any other file that is there
    // ends the search, whether or not it loads.
    const Record& record = Node(NodeOf(path));
    return record.m_kind ? *record.m_kind == want : record.m_bEnds;
}

uint32_t CFolderReach::Locate(const std::string& name, const CImageView::Kind& want) {
    const CFileProbe::Test test = [&](const std::string& path) { return Counts(path, want); };
    std::optional<std::string> hit;
    // The folder, as a probe searches it: the exact name, then the entries
    // of the same name in another case, in name order.
    if (test(m_strFolder + name)) {
        hit = m_strFolder + name;
    } else {
        if (!m_bUpperMade) {
            m_bUpperMade = true;
            m_mapByUpper.reserve(m_vecNames.size());
            for (uint32_t e = 0; e < m_vecNames.size(); ++e)
                m_mapByUpper[CFolderListings::KeyOf(m_vecNames[e])].push_back(e);
            for (auto& [key, entries] : m_mapByUpper)
                std::sort(entries.begin(), entries.end(),
                          [&](uint32_t a, uint32_t b) { return m_vecNames[a] < m_vecNames[b]; });
        }
        const auto it = m_mapByUpper.find(CFileProbe::ToUpper(name));
        if (it != m_mapByUpper.end())
            for (uint32_t e : it->second) {
                if (m_vecNames[e] == name) continue;  // already tried
                std::string path = m_strFolder + m_vecNames[e];
                if (test(path)) {
                    hit = std::move(path);
                    break;
                }
            }
    }
    if (!hit)
        if (std::optional<CModuleLocator::Hit> found = m_locator->LocateWith(name, test, &want))
            hit = std::move(found->m_strPath);
    if (!hit) return kNone;
    const uint32_t n = NodeOf(*hit);
    Record& record = Node(n);
    if (!record.m_kind) return kNone;  // there, but it does not load
    if (!record.m_bCounted) {
        record.m_bCounted = true;
        ++m_nModulesRead;
    }
    return n;
}

uint32_t CFolderReach::Supplier(const Import& import, const CImageView::Kind& kind) {
    const uint32_t kindNumber = KindNumber(kind);
    const SupplierKey key{&import.m_strKey, kindNumber,
                          import.m_nHash ^ (kindNumber * 0x9E3779B97F4A7C15ull)};
    if (const auto it = m_mapSuppliers.find(key); it != m_mapSuppliers.end()) return it->second;
    // A name from an image is a file name, never a path to follow.
    const uint32_t n =
        CModuleLocator::IsPlainFileName(import.m_strName) ? Locate(import.m_strName, kind) : kNone;
    m_mapSuppliers.emplace(key, n);
    return n;
}

void CFolderReach::Learn(uint32_t n, int8_t answer) {
    if (m_vecReach.size() <= n) m_vecReach.resize(m_vecRecords.size() + m_more.size(), 0);
    m_vecReach[n] = answer;
}

bool CFolderReach::Depends(size_t i, const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    const auto importsTarget = [&](const Record& record) {
        for (const Import& imp : record.m_vecImports)
            if (imp.m_strKey == m_strTarget) return true;
        return false;
    };
    const Record& root = Node(m_vecTested[i]);
    if (!root.m_kind) return false;

    // Depth first over the imports, each module once per question, as the
    // module cache walks them. A module whose own walk ends without the
    // target, and without meeting a module whose answer was still open (one
    // on the chain, in a cycle), never reaches it. The tested file is a
    // module of its own here, apart from the same file as a supplier (found
    // in the folder), as the cache keeps them. The walk keeps its own stack:
    // the files decide how deep it goes.
    struct Frame {
        const Record* m_pRecord;
        uint32_t m_nNode;
        size_t m_nNext = 0;
        bool m_bTouched = false;  // met a module whose answer was open
    };
    std::vector<uint32_t> chain;  // the nodes of every frame but the first
    const auto reached = [&] {
        for (uint32_t n : chain) Learn(n, 1);
        return true;
    };
    if (importsTarget(root)) return reached();
    if (++m_nWalk == 0) {  // the marks of 2^32 walks ago would look new
        std::fill(m_vecSeen.begin(), m_vecSeen.end(), 0);
        m_nWalk = 1;
    }
    std::vector<uint32_t> visited;
    std::vector<Frame> stack{Frame{&root, kNone}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Record& record = *frame.m_pRecord;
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
        const Import& imp = record.m_vecImports[frame.m_nNext++];
        if (cancelled()) return false;
        const uint32_t s = Supplier(imp, *record.m_kind);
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
        const Record& supplier = Node(s);
        if (importsTarget(supplier)) return reached();
        stack.push_back(Frame{&supplier, s});  // frame is not used after this
    }
    // The whole reach of root was walked without the target: none of it reaches it.
    if (cancelled()) return false;
    for (uint32_t n : visited) Learn(n, -1);
    return false;
}
