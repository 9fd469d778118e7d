#include "FolderScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "FileProbe.h"
#include "ImageView.h"
#include "ImportTable.h"
#include "ReadBudget.h"
#include "TextList.h"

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
    Search(const std::string& folder, CSearchPath searchPath, std::string target,
           const std::atomic<bool>* cancel)
        : m_locator(folder, std::move(searchPath)),
          m_strTarget(std::move(target)),
          m_pCancel(cancel) {}

    /// True when the file at path reaches the target through its imports.
    bool Depends(const std::string& path) {
        const std::vector<Import>* imports = ImportsOfPath(path);
        if (!imports) return false;
        std::unordered_set<std::string> visited;
        std::vector<std::string> chain;
        bool touched = false;
        const bool found = Walk(*imports, visited, chain, touched);
        if (!found && !Cancelled())
            // The whole reach of this file was walked: none of it reaches the target.
            m_setReachesNot.insert(visited.begin(), visited.end());
        return found;
    }

    bool Cancelled() const { return m_pCancel && m_pCancel->load(std::memory_order_relaxed); }
    size_t ModulesRead() const { return m_mapImports.size(); }

private:
    // A module name as the import directory spells it, upper-cased (what is
    // compared with the target), and the key of the module it stands for: a
    // name means another module to a 64-bit program than to a 32-bit one.
    struct Import {
        std::string m_strName;
        std::string m_strKey;
        std::string m_strNodeKey;  // upper-cased name and the importer's kind
        CImageView::Kind m_kind;   // the importer's: the module must be of it
    };
    // A file read as an image: its kind and the modules it imports.
    struct Module {
        CImageView::Kind m_kind;
        std::vector<Import> m_vecImports;
    };

    // Depth-first over the imports, each upper-cased module name once per file.
    // A module whose own walk ends without the target, and without meeting a
    // module whose answer was still open (one on the chain, in a cycle), never
    // reaches it: that is remembered for the rest of the search. touched tells
    // the caller that this walk met such an open module.
    //
    // The walk keeps its own stack: a folder of modules that each import the
    // next decides the depth, and that must not decide the depth of the
    // thread's stack.
    struct Frame {
        const std::vector<Import>* m_pImports;
        size_t m_nNext = 0;    // index of the next import to follow
        std::string m_strKey;  // the module this frame walks; empty for the tested file
        bool m_bTouched = false;
    };

    bool Walk(const std::vector<Import>& imports, std::unordered_set<std::string>& visited,
              std::vector<std::string>& chain, bool& touched) {
        std::vector<Frame> stack;
        // chain holds the keys of every frame but the first, from the top down.
        auto enter = [&](const std::vector<Import>* next, std::string key) {
            for (const Import& imp : *next)
                if (imp.m_strKey == m_strTarget) return true;
            if (!key.empty()) chain.push_back(key);
            stack.push_back(Frame{next, 0, std::move(key), false});
            return false;
        };
        auto reached = [&] {
            m_setReaches.insert(chain.begin(), chain.end());
            return true;
        };
        if (enter(&imports, {})) return reached();
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.m_nNext == frame.m_pImports->size()) {
                // This module's walk ended without the target.
                const bool frameTouched = frame.m_bTouched;
                const std::string key = std::move(frame.m_strKey);
                stack.pop_back();
                if (stack.empty()) {
                    touched = touched || frameTouched;
                    return false;
                }
                chain.pop_back();
                if (Cancelled()) return false;
                if (frameTouched)
                    stack.back().m_bTouched = true;
                else
                    m_setReachesNot.insert(key);
                continue;
            }
            const Import& imp = (*frame.m_pImports)[frame.m_nNext++];
            if (Cancelled()) return false;
            const std::string& key = imp.m_strNodeKey;
            if (m_setReachesNot.count(key)) continue;
            if (m_setReaches.count(key)) return reached();
            if (!visited.insert(key).second) {
                frame.m_bTouched = true;
                continue;
            }
            // A name from an image is a file name, never a path to follow.
            const std::vector<Import>* next = CModuleLocator::IsPlainFileName(imp.m_strName)
                                                  ? ImportsOfName(imp.m_strName, key, imp.m_kind)
                                                  : nullptr;
            if (!next) {
                m_setReachesNot.insert(key);
                continue;
            }
            // frame may move when the stack grows: nothing below uses it.
            if (enter(next, key)) {
                chain.push_back(key);
                return reached();
            }
        }
        return false;
    }

    const std::vector<Import>* ImportsOfName(const std::string& name, const std::string& key,
                                             const CImageView::Kind& kind) {
        auto it = m_mapLocated.find(key);
        if (it == m_mapLocated.end()) {
            std::optional<std::string> path = LocateOfKind(name, kind);
            it = m_mapLocated.emplace(key, std::move(path)).first;
        }
        return it->second ? ImportsOfPath(*it->second) : nullptr;
    }

    // The path of the module called name when the file found first is an
    // image of kind; its imports are then read (once per file).
    std::optional<std::string> LocateOfKind(const std::string& name, const CImageView::Kind& kind) {
        // Each candidate is opened once, and one read already (as a tested
        // file, say) not at all: its kind is known. The first that is a
        // regular file ends the search, image or not.
        const Module* known = nullptr;
        std::optional<CImageView> image;
        bool read = false;
        const auto test = [&](const std::string& path) {
            auto it = m_mapImports.find(path);
            if (it != m_mapImports.end()) {
                known = it->second ? &*it->second : nullptr;
                read = true;
                return true;
            }
            CImageView::OpenResult why;
            image = CImageView::Open(path, &why);
            return image.has_value() || why.m_eError == CImageView::Error::NotPe;
        };
        std::optional<CModuleLocator::Hit> hit = m_locator.LocateWith(name, test, &kind);
        if (!hit) return std::nullopt;
        std::optional<std::string> path = std::move(hit->m_strPath);
        if (!read) {
            // A file of another kind is not read: as a supplier it does not load.
            if (!image || image->GetKind() != kind) return std::nullopt;
            auto it = m_mapImports.emplace(*path, ReadImports(image)).first;
            known = &*it->second;
        }
        // A file found first that is no image, or of another kind, is not loadable.
        if (!known || known->m_kind != kind) return std::nullopt;
        return path;
    }

    // The module names of the file's import directory; null when it is no image.
    const std::vector<Import>* ImportsOfPath(const std::string& path) {
        auto it = m_mapImports.find(path);
        if (it == m_mapImports.end())
            it = m_mapImports.emplace(path, ReadImports(CImageView::Open(path))).first;
        return it->second ? &it->second->m_vecImports : nullptr;
    }

    static std::optional<Module> ReadImports(const std::optional<CImageView>& image) {
        if (!image) return std::nullopt;
        ReadBudget budget = ReadBudget::ForFile(image->FileSize());
        Module module;
        module.m_kind = image->GetKind();
        const std::string kindTag = "|" + std::to_string(module.m_kind.m_nMagic) + "|" +
                                    std::to_string(module.m_kind.m_nMachine);
        for (auto& d : CImportTable::ReadDescriptors(*image, budget)) {
            std::string key = CFileProbe::ToUpper(d.m_strName);
            std::string nodeKey = key + kindTag;
            module.m_vecImports.push_back(
                {std::move(d.m_strName), std::move(key), std::move(nodeKey), module.m_kind});
        }
        return module;
    }

    CModuleLocator m_locator;
    std::string m_strTarget;
    const std::atomic<bool>* m_pCancel;
    // Node keys (upper-cased name and kind) -> located path.
    std::unordered_map<std::string, std::optional<std::string>> m_mapLocated;
    std::unordered_map<std::string, std::optional<Module>> m_mapImports;  // path -> its imports
    std::unordered_set<std::string> m_setReaches;     // node keys known to reach the target
    std::unordered_set<std::string> m_setReachesNot;  // node keys known not to
};

std::string CFolderScanner::NormaliseTarget(const std::string& dllName) {
    std::string out = CFileProbe::ToUpper(dllName);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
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

CFolderScanner::Result CFolderScanner::Scan(const Request& request, const Callbacks& callbacks,
                                            const std::atomic<bool>* cancel) {
    Result result;
    const std::string folder =
        request.m_strFolder.empty() ? std::string("/") : WithSlash(request.m_strFolder);
    std::vector<std::string> files;
    for (std::vector<std::string>& group :
         ListGroups(folder, SplitPatterns(request.m_strPattern), &result.m_strFolderError))
        files.insert(files.end(), std::make_move_iterator(group.begin()),
                     std::make_move_iterator(group.end()));
    if (callbacks.m_fnStarted) callbacks.m_fnStarted(files.size());

    Search search(folder, request.m_searchPath ? *request.m_searchPath : CSearchPath::FromProcess(),
                  NormaliseTarget(request.m_strDllName), cancel);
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
