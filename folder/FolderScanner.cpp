#include "FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "FileProbe.h"
#include "ImageView.h"
#include "ImportTable.h"
#include "ReadBudget.h"

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// One search: the located modules and their import names are read once and
// kept for the whole search; each file's walk visits each module once.
class CFolderScanner::Search {
public:
    Search(const std::string& folder, std::string target, const std::atomic<bool>* cancel)
        : m_locator(folder), m_strTarget(std::move(target)), m_pCancel(cancel) {}

    /// True when the file at path reaches the target through its imports.
    bool Depends(const std::string& path) {
        const std::vector<std::string>* imports = ImportsOfPath(path);
        if (!imports) return false;
        std::unordered_set<std::string> visited;
        std::vector<std::string> chain;
        const bool found = Walk(*imports, visited, chain);
        if (!found && !Cancelled())
            // The whole reach of this file was walked: none of it reaches the target.
            m_setReachesNot.insert(visited.begin(), visited.end());
        return found;
    }

    bool Cancelled() const { return m_pCancel && m_pCancel->load(std::memory_order_relaxed); }
    size_t ModulesRead() const { return m_mapImports.size(); }

private:
    // Depth-first over the imports, each upper-cased module name once.
    bool Walk(const std::vector<std::string>& imports, std::unordered_set<std::string>& visited,
              std::vector<std::string>& chain) {
        for (const std::string& name : imports)
            if (CFileProbe::ToUpper(name) == m_strTarget) {
                m_setReaches.insert(chain.begin(), chain.end());
                return true;
            }
        for (const std::string& name : imports) {
            if (Cancelled()) return false;
            std::string key = CFileProbe::ToUpper(name);
            if (m_setReaches.count(key)) {
                m_setReaches.insert(chain.begin(), chain.end());
                return true;
            }
            if (m_setReachesNot.count(key) || !visited.insert(key).second) continue;
            // A name from an image is a file name, never a path to follow.
            if (!CModuleLocator::IsPlainFileName(name)) continue;
            const std::vector<std::string>* next = ImportsOfName(name, key);
            if (!next) continue;
            chain.push_back(key);
            const bool found = Walk(*next, visited, chain);
            chain.pop_back();
            if (found) return true;
        }
        return false;
    }

    const std::vector<std::string>* ImportsOfName(const std::string& name, const std::string& key) {
        auto it = m_mapLocated.find(key);
        if (it == m_mapLocated.end()) it = m_mapLocated.emplace(key, m_locator.Locate(name)).first;
        return it->second ? ImportsOfPath(*it->second) : nullptr;
    }

    // The module names of the file's import directory; null when it is no image.
    const std::vector<std::string>* ImportsOfPath(const std::string& path) {
        auto it = m_mapImports.find(path);
        if (it == m_mapImports.end()) {
            std::optional<std::vector<std::string>> names;
            if (std::optional<CImageView> image = CImageView::Open(path)) {
                ReadBudget budget = ReadBudget::ForFile(image->FileSize());
                names.emplace();
                for (auto& d : CImportTable::ReadDescriptors(*image, budget)) names->push_back(std::move(d.m_strName));
            }
            it = m_mapImports.emplace(path, std::move(names)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    CModuleLocator m_locator;
    std::string m_strTarget;
    const std::atomic<bool>* m_pCancel;
    std::unordered_map<std::string, std::optional<std::string>> m_mapLocated;  // upper name -> path
    std::unordered_map<std::string, std::optional<std::vector<std::string>>> m_mapImports;  // path -> names
    std::unordered_set<std::string> m_setReaches;     // upper names known to reach the target
    std::unordered_set<std::string> m_setReachesNot;  // upper names known not to
};

std::string CFolderScanner::NormaliseTarget(const std::string& dllName) {
    std::string out = CFileProbe::ToUpper(dllName);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

std::vector<std::string> CFolderScanner::SplitPatterns(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        const size_t first = part.find_first_not_of(" \t");
        if (first != std::string::npos) out.push_back(part.substr(first, part.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return out;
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

std::vector<std::string> CFolderScanner::ListFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    const std::string dirPath = folder.empty() ? "/" : folder;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), &::closedir);
    if (!dir) return names;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesPattern(name, pattern)) continue;
        // stat follows a link: a loop or a dangling link fails here and is left out.
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = CFileProbe::ToUpper(a), ub = CFileProbe::ToUpper(b);
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

CFolderScanner::Result CFolderScanner::Scan(const Request& request, const Callbacks& callbacks,
                                            const std::atomic<bool>* cancel) {
    Result result;
    const std::string folder = request.m_strFolder.empty() ? std::string("/") : WithSlash(request.m_strFolder);
    std::vector<std::string> files;
    for (const std::string& pattern : SplitPatterns(request.m_strPattern)) {
        std::vector<std::string> group = ListFiles(folder, pattern);
        files.insert(files.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    if (callbacks.m_fnStarted) callbacks.m_fnStarted(files.size());

    Search search(folder, NormaliseTarget(request.m_strDllName), cancel);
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
