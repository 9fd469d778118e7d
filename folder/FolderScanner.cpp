#include "FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "ArchiveIndex.h"
#include "FileProbe.h"
#include "FolderIndex.h"
#include "IndexQuestions.h"
#include "ModuleCache.h"
#include "ReadAhead.h"
#include "TextList.h"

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

std::vector<std::string> CFolderScanner::SplitPatterns(const std::string& text) {
    return SplitTrimmed(text, ',');
}

bool CFolderScanner::MatchesPattern(const std::string& name, const std::string& pattern) {
    // Iterative glob with one back-track point: linear in practice, never exponential.
    const std::string n = CFileProbe::ToUpper(name);
    const std::string p = CFileProbe::ToUpper(pattern);
    size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (i < n.size()) {
        if (j < p.size() && (p[j] == '?' || p[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '*') ++j;
    return j == p.size();
}

std::vector<std::vector<std::string>> CFolderScanner::ListGroups(
    const std::string& folder, const std::vector<std::string>& patterns, std::string* error) {
    // One pass over the folder for all patterns; only entries that match one are stat'ed.
    std::vector<std::vector<std::pair<std::string, std::string>>> keyed(
        patterns.size());  // upper name, name
    const std::string dirPath = folder.empty() ? "/" : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), &::closedir);
    if (!dir && error) *error = std::strerror(errno);
    if (dir) {
        const int dirFd = ::dirfd(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool regular = false, statted = false;
            for (size_t g = 0; g < patterns.size(); ++g) {
                if (!MatchesPattern(name, patterns[g])) continue;
                if (!statted) {
                    // stat follows a link: a loop or a dangling link fails here and is left out.
                    struct stat st {};
                    regular = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
                    statted = true;
                }
                if (regular) keyed[g].emplace_back(CFileProbe::ToUpper(name), name);
            }
        }
    }
    std::vector<std::vector<std::string>> groups(patterns.size());
    for (size_t g = 0; g < patterns.size(); ++g) {
        std::sort(keyed[g].begin(), keyed[g].end());
        groups[g].reserve(keyed[g].size());
        for (auto& [key, name] : keyed[g]) groups[g].push_back(std::move(name));
    }
    return groups;
}

std::vector<std::string> CFolderScanner::ListFiles(const std::string& folder,
                                                   const std::string& pattern) {
    return std::move(ListGroups(folder, {pattern}).front());
}

std::vector<std::string> CFolderScanner::ListMatching(const std::string& folder,
                                                      const std::string& patterns,
                                                      std::string* error) {
    std::vector<std::string> files;
    for (std::vector<std::string>& group : ListGroups(folder, SplitPatterns(patterns), error))
        files.insert(files.end(), std::make_move_iterator(group.begin()),
                     std::make_move_iterator(group.end()));
    return files;
}

CFolderScanner::Result CFolderScanner::Scan(const Request& request, const Callbacks& callbacks,
                                            const std::atomic<bool>* cancel) {
    Result result;
    const std::string folder =
        request.m_strFolder.empty() ? std::string("/") : WithSlash(request.m_strFolder);
    const std::vector<std::string> files =
        ListMatching(folder, request.m_strPattern, &result.m_strFolderError);
    if (callbacks.m_fnStarted) callbacks.m_fnStarted(files.size());

    if (!request.m_strFunction.empty()) {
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
    const std::vector<CIndexQuestions::File> files =
        folder.empty() ? questions.FilesById(ids) : questions.Files(folder);
    for (const std::string& pattern : SplitPatterns(request.m_strPattern)) {
        // Listed as a scan lists them: by name ignoring case (the whole
        // index: by path).
        std::vector<std::pair<std::string, const CIndexQuestions::File*>> group;
        for (const CIndexQuestions::File& f : files)
            if (MatchesPattern(f.m_strName, pattern))
                group.emplace_back(folder.empty() ? f.m_strPath : CFileProbe::ToUpper(f.m_strName),
                                   &f);
        std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first
                                      : a.second->m_strName < b.second->m_strName;
        });
        if (folder.empty()) {
            std::optional<size_t> count = questions.CountNames(pattern);
            if (!count) {
                count = 0;
                for (const CIndexQuestions::File& f : questions.Files({}))
                    if (MatchesPattern(f.m_strName, pattern)) ++*count;
            }
            result.m_nFilesTested += *count;
        }
        for (const auto& [key, file] : group) {
            if (!folder.empty()) ++result.m_nFilesTested;
            const auto it = dependents.find(file->m_nId);
            if (it == dependents.end()) continue;
            result.m_vecRows.push_back(folder.empty() ? file->m_strPath : file->m_strName);
            if (target.HasFunction()) result.m_vecKinds.push_back(it->second);
        }
    }
    return result;
}
