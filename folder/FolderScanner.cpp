#include "folder/FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "analysis/module/ModuleCache.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/FolderListings.h"
#include "analysis/text/TextList.h"
#include "folder/FolderIndex.h"
#include "folder/FolderReach.h"
#include "folder/ReadAhead.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"

namespace {

// Worker threads that read a large folder's files ahead: a few suffice (the
// disk and the scan's own thread are the limit), two on a small machine.
unsigned ReadAheadThreads() {
    return std::min(6u, std::max(2u, std::thread::hardware_concurrency()));
}

}  // namespace

// One search: its modules are located and read once, in one module cache,
// for the whole search, and each file's question whether it reaches the DLL
// is asked of that cache, which keeps what it learns for the next files.
class CFolderScanner::Search {
public:
    Search(const std::string& folder, CSearchPath searchPath, std::string target,
           const std::atomic<bool>* cancel)
        : m_cache(folder, std::move(searchPath)),
          m_strTarget(std::move(target)),
          m_pCancel(cancel) {}

    /// True when the file at path reaches the target through its imports.
    bool Depends(const std::string& path) {
        return m_cache.Reaches(m_cache.File(path), m_strTarget, m_pCancel);
    }
    void Reserve(size_t n) { m_cache.Reserve(n); }
    /// Takes in a file read ahead: judged later without reading it again.
    void Adopt(CModuleCache::PreRead read) { m_cache.Adopt(std::move(read)); }

    bool Cancelled() const { return m_pCancel && m_pCancel->load(std::memory_order_relaxed); }
    size_t ModulesRead() const { return m_cache.FilesRead(); }

private:
    CModuleCache m_cache;
    std::string m_strTarget;
    const std::atomic<bool>* m_pCancel;
};

std::string CFolderScanner::NormaliseTarget(const std::string& dllName) {
    return CArchiveIndex::DllKey(dllName);
}

CFolderScanner::Result CFolderScanner::Scan(const Request& request, const Callbacks& callbacks,
                                            const std::atomic<bool>* cancel) {
    Result result;
    const std::string folder =
        request.m_strFolder.empty() ? std::string("/") : WithSlash(request.m_strFolder);
    if (request.m_strFunction.empty()) return ScanFor(folder, request, callbacks, cancel);
    const std::vector<std::string> files =
        CFolderListings::ListMatching(folder, request.m_strPattern, &result.m_strFolderError);
    if (callbacks.m_fnStarted) callbacks.m_fnStarted(files.size());

    {
        // A function: the folder's files and the modules they reach are
        // read into an index, and the question is asked of it.
        std::vector<std::string> paths;
        paths.reserve(files.size());
        for (const std::string& name : files) paths.push_back(folder + name);
        std::string error;
        const CSearchPath searchPath = request.m_searchPath ? *request.m_searchPath : CSearchPath{};
        const std::unique_ptr<CArchiveIndex> index = CFolderIndex::Build(
            paths, searchPath, error,
            [&](size_t done) {
                if (callbacks.m_fnProgress) callbacks.m_fnProgress(done, files.size());
            },
            cancel);
        if (cancel && cancel->load()) {
            result.m_bCancelled = true;
            return result;
        }
        if (!index) {
            result.m_strFolderError = error;
            return result;
        }
        // The index keeps paths as the folder's absolute path gives them.
        Result answer = Ask(*index, request,
                            CArchiveIndex::FolderKey(searchPath.m_strCurrentDirectory, folder));
        answer.m_strFolderError = result.m_strFolderError;
        answer.m_nModulesRead = index->FileCount();
        if (callbacks.m_fnFound)
            for (size_t i = 0; i < answer.m_vecRows.size(); ++i)
                callbacks.m_fnFound(i, answer.m_vecRows[i]);
        return answer;
    }
}

CFolderScanner::Result CFolderScanner::ScanFor(const std::string& folder, const Request& request,
                                               const Callbacks& callbacks,
                                               const std::atomic<bool>* cancel) {
    Result result;
    CFolderReach reach(folder, CFolderListings::SplitPatterns(request.m_strPattern),
                       result.m_strFolderError);
    if (callbacks.m_fnStarted) callbacks.m_fnStarted(reach.Count());
    const CSearchPath searchPath = request.m_searchPath ? *request.m_searchPath : CSearchPath{};
    if (reach.Count() >= request.m_nReadAheadFrom && !searchPath.m_pExtra) {
        // A large folder where no Windows system or added folders are
        // searched: its files are read first, on worker threads and this
        // one, into small records, and judged here in list order.
        const bool read = reach.Read(searchPath, NormaliseTarget(request.m_strDllName),
                                     ReadAheadThreads() - 1, cancel);
        for (size_t i = 0; i < reach.Count(); ++i) {
            if (!read || (cancel && cancel->load(std::memory_order_relaxed))) {
                result.m_bCancelled = true;
                break;
            }
            const bool depends = reach.Depends(i, cancel);
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                result.m_bCancelled = true;
                break;
            }
            ++result.m_nFilesTested;
            if (depends) {
                result.m_vecRows.push_back(reach.Name(i));
                if (callbacks.m_fnFound)
                    callbacks.m_fnFound(result.m_vecRows.size() - 1, result.m_vecRows.back());
            }
            if (callbacks.m_fnProgress)
                callbacks.m_fnProgress(result.m_nFilesTested, reach.Count());
        }
        result.m_nModulesRead = reach.ModulesRead();
        return result;
    }
    const std::vector<std::string> files = reach.Names();

    Search search(folder, request.m_searchPath ? *request.m_searchPath : CSearchPath{},
                  NormaliseTarget(request.m_strDllName), cancel);
    // A large folder's files are read first, on worker threads, and taken
    // into the search in list order: the search keeps every file it read
    // anyway, so this holds no more than the search would. Each is then
    // judged here, in list order, without being read again (and the modules
    // it reaches, when they are files of the folder, neither).
    if (files.size() >= request.m_nReadAheadFrom) {
        search.Reserve(files.size());
        CReadAhead ahead(folder, files, ReadAheadThreads(), 4096);
        for (size_t i = 0; i < files.size() && !search.Cancelled(); ++i)
            search.Adopt(ahead.Take(i));
    }
    for (const std::string& name : files) {
        if (search.Cancelled()) {
            result.m_bCancelled = true;
            break;
        }
        const bool depends = search.Depends(folder + name);
        if (search.Cancelled()) {
            result.m_bCancelled = true;
            break;
        }
        ++result.m_nFilesTested;
        if (depends) {
            result.m_vecRows.push_back(name);
            if (callbacks.m_fnFound) callbacks.m_fnFound(result.m_vecRows.size() - 1, name);
        }
        if (callbacks.m_fnProgress) callbacks.m_fnProgress(result.m_nFilesTested, files.size());
    }
    result.m_nModulesRead = search.ModulesRead();
    return result;
}

CFolderScanner::Result CFolderScanner::Ask(CArchiveIndex& index, const Request& request,
                                           const std::string& folder) {
    Result result;
    Stream stream;
    stream.m_fnCounted = [&](size_t rows, size_t tested) {
        result.m_nFilesTested = tested;
        result.m_vecRows.reserve(rows);
    };
    stream.m_fnRow = [&](const std::string& row, const std::optional<unsigned>& kinds) {
        result.m_vecRows.push_back(row);
        if (kinds) result.m_vecKinds.push_back(*kinds);
    };
    Ask(index, request, folder, stream);
    return result;
}

void CFolderScanner::Ask(CArchiveIndex& index, const Request& request, const std::string& folder,
                         const Stream& stream) {
    CIndexQuestions questions(index);
    const CIndexQuestions::Target target =
        CIndexQuestions::MakeTarget(request.m_strDllName, request.m_strFunction);
    const std::unordered_map<int64_t, unsigned> dependents = questions.Dependents(target);
    // A folder's files are all listed; of the whole index only the
    // dependents are, and the others counted where the index can count them.
    std::vector<int64_t> ids;
    if (folder.empty()) {
        ids.reserve(dependents.size());
        for (const auto& [id, kinds] : dependents) ids.push_back(id);
    }
    // Of the whole index, the dependents' names (kept beside their paths)
    // are enough to count the rows: their paths are read after that.
    std::vector<CIndexQuestions::File> files;
    if (folder.empty())
        for (auto& [id, name] : questions.NamesById(ids))
            files.push_back({id, {}, std::move(name)});
    else
        files = questions.Files(folder);
    // Each pattern's dependents (by their place in files), unsorted, and
    // the counts of the first line: the rows are sorted once those are out.
    using Group = std::vector<std::pair<std::string, size_t>>;
    std::vector<Group> groups;
    size_t rows = 0, tested = 0;
    for (const std::string& pattern : CFolderListings::SplitPatterns(request.m_strPattern)) {
        Group& group = groups.emplace_back();
        for (size_t k = 0; k < files.size(); ++k) {
            const CIndexQuestions::File& f = files[k];
            if (!CFolderListings::MatchesPattern(f.m_strName, pattern)) continue;
            if (!folder.empty()) ++tested;
            if (!dependents.count(f.m_nId)) continue;
            group.emplace_back(folder.empty() ? std::string() : CFileProbe::ToUpper(f.m_strName),
                               k);
        }
        rows += group.size();
        if (folder.empty()) {
            std::optional<size_t> count = questions.CountNames(pattern);
            if (!count) {
                count = 0;
                for (const CIndexQuestions::File& f : questions.Files({}))
                    if (CFolderListings::MatchesPattern(f.m_strName, pattern)) ++*count;
            }
            tested += *count;
        }
    }
    if (stream.m_fnCounted) stream.m_fnCounted(rows, tested);
    if (folder.empty()) {
        // Each file of a name has its path: the index writes the two at once.
        std::unordered_map<int64_t, size_t> place;
        place.reserve(files.size());
        for (size_t k = 0; k < files.size(); ++k) place.emplace(files[k].m_nId, k);
        for (CIndexQuestions::File& f : questions.FilesById(ids)) {
            const auto it = place.find(f.m_nId);
            if (it != place.end()) files[it->second].m_strPath = std::move(f.m_strPath);
        }
    }
    for (Group& group : groups) {
        // Listed as a scan lists them: by name ignoring case (the whole
        // index: by path).
        const auto key = [&](const auto& entry) -> const std::string& {
            return folder.empty() ? files[entry.second].m_strPath : entry.first;
        };
        std::sort(group.begin(), group.end(), [&](const auto& a, const auto& b) {
            return key(a) != key(b) ? key(a) < key(b)
                                    : files[a.second].m_strName < files[b.second].m_strName;
        });
        for (const auto& entry : group) {
            const CIndexQuestions::File& file = files[entry.second];
            if (!stream.m_fnRow) continue;
            const std::optional<unsigned> kinds =
                target.HasFunction() ? std::optional<unsigned>(dependents.at(file.m_nId))
                                     : std::nullopt;
            stream.m_fnRow(folder.empty() ? file.m_strPath : file.m_strName, kinds);
        }
    }
}
