#include "analysis/search/ModuleLocator.h"

CModuleLocator::CModuleLocator(std::string moduleFolder, CSearchPath searchPath)
    : m_strModuleFolder(std::move(moduleFolder)),
      m_searchPath(std::move(searchPath)),
      m_probe(m_searchPath.m_pListings) {}

bool CModuleLocator::IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

std::string CModuleLocator::NotPeReason(const std::string& path, const std::string& detail) {
    return "found " + path + " but it is not a PE image: " + detail;
}

std::string CModuleLocator::WrongKindReason(const std::string& path, const CImageView::Kind& kind,
                                            const CImageView::Kind& want) {
    return "found " + path + " but it is " + kind.Text() + " where " + want.Text() + " is needed";
}

bool CModuleLocator::IsApiSetName(const std::string& name) {
    const std::string upper = CFileProbe::ToUpper(name.substr(0, 11));
    return upper.rfind("API-MS-WIN-", 0) == 0 || upper.rfind("EXT-MS-", 0) == 0;
}

std::optional<CModuleLocator::Hit> CModuleLocator::WineBuiltin(const std::string& name,
                                                               const CFileProbe::Test& test,
                                                               const CImageView::Kind& kind,
                                                               std::string* note, bool& done) {
    CSearchFolders& extra = *m_searchPath.m_pExtra;
    const WineLoadOrder order = extra.LoadOrder(name);
    if (order == WineLoadOrder::Disabled) {
        done = true;
        if (note) *note = "not loaded: a Wine DLL override disables " + name;
        return std::nullopt;
    }
    if (order == WineLoadOrder::NativeFirst || order == WineLoadOrder::NativeOnly)
        return std::nullopt;
    bool ships = false;
    for (const std::string& dir : extra.BuiltinFolders(kind))
        if (m_probe.Find(dir, name)) ships = true;
    if (!ships) {
        // "b" alone is the builtin or nothing: a copy elsewhere is not loaded.
        if (order != WineLoadOrder::BuiltinOnly) return std::nullopt;
        done = true;
        if (note)
            *note = "not loaded: a Wine DLL override loads only Wine's builtin " + name +
                    " (\"b\"), and Wine has no builtin of that name";
        return std::nullopt;
    }
    // The builtin's file: the system folder's copy, else the installed one.
    for (const CSearchFolders::Folder& folder : extra.For(kind)) {
        if (folder.m_eStep != FoundIn::Wine) continue;
        std::optional<std::string> found = m_probe.Find(folder.m_strDir, name, test);
        if (!found) continue;
        done = true;
        // The copy the program would bring: in its folder, or (a program
        // given by a bare name) the current directory.
        const std::string& home =
            m_strModuleFolder.empty() ? m_searchPath.m_strCurrentDirectory : m_strModuleFolder;
        const std::optional<std::string> own =
            home.empty() ? std::nullopt : m_probe.Find(home, name);
        if (own && note)
            *note = "the copy in " + *own + " is not loaded: Wine loads its builtin " + name +
                    " unless a DLL override puts native first; Windows loads the program's own "
                    "copy of a DLL that is not on its KnownDLLs list";
        return Hit{std::move(*found), FoundIn::Wine};
    }
    // A builtin that does not load (of another kind, say): "b" ends here.
    done = order == WineLoadOrder::BuiltinOnly;
    return std::nullopt;
}

std::optional<CModuleLocator::Hit> CModuleLocator::Find(const std::string& name,
                                                        const CFileProbe::Test& test,
                                                        const CImageView::Kind* kind,
                                                        std::string* note) {
    const auto hit = [](std::optional<std::string> path, FoundIn step, std::string variant = {}) {
        return path ? std::optional<Hit>(Hit{std::move(*path), step, std::move(variant)})
                    : std::nullopt;
    };
    const bool isPath = name.find('/') != std::string::npos;
    CSearchFolders* extra = kind ? m_searchPath.m_pExtra.get() : nullptr;
    if (extra && extra->IsWine() && !isPath) {
        bool done = false;
        std::optional<Hit> builtin = WineBuiltin(name, test, *kind, note, done);
        if (done) return builtin;
    }
    CSystemProfile* system = extra ? extra->System() : nullptr;
    const auto inSystem = [&]() -> std::optional<Hit> {
        std::optional<std::string> path = system->Find(*kind, name);
        if (path && test && !test(*path)) return std::nullopt;
        return hit(std::move(path), FoundIn::System, system->Name());
    };
    // Windows loads a DLL of its KnownDLLs list from its system folder
    // alone, whatever the program's folder holds.
    if (system && !isPath && system->IsKnownDll(name)) {
        std::optional<Hit> known = inSystem();
        if (known && note && !m_strModuleFolder.empty())
            if (std::optional<std::string> own = m_probe.Find(m_strModuleFolder, name))
                *note = "the copy in " + *own + " is not loaded: " + name +
                        " is on the KnownDLLs list of " + system->Name();
        return known;
    }
    if (!m_strModuleFolder.empty()) {
        auto found =
            isPath ? m_probe.FindPath(name, test) : m_probe.Find(m_strModuleFolder, name, test);
        if (found)
            return hit(std::move(found), isPath ? FoundIn::GivenPath : FoundIn::ModuleFolder);
    }
    if (isPath) {
        // A path that is not there is not looked for under other folders.
        return hit(m_probe.FindPath(name, test), FoundIn::GivenPath);
    }
    const std::vector<CSearchFolders::Folder>* added = extra ? &extra->For(*kind) : nullptr;
    const auto phase = [&](SearchPhase p) -> std::optional<Hit> {
        if (!added) return std::nullopt;
        for (const CSearchFolders::Folder& folder : *added) {
            if (folder.m_ePhase != p) continue;
            std::optional<Hit> found = folder.m_eStep == FoundIn::System
                                           ? inSystem()
                                           : hit(m_probe.Find(folder.m_strDir, name, test),
                                                 folder.m_eStep, folder.m_strVariant);
            if (found) return found;
        }
        return std::nullopt;
    };
    if (auto found = phase(SearchPhase::BeforeCurrentDirectory)) return found;
    if (!m_searchPath.m_strCurrentDirectory.empty())
        if (auto found = m_probe.Find(m_searchPath.m_strCurrentDirectory, name, test))
            return hit(std::move(found), FoundIn::CurrentDirectory);
    if (auto found = phase(SearchPhase::BeforePath)) return found;
    for (const std::string& dir : m_searchPath.m_vecPathDirs)
        if (auto found = m_probe.Find(dir, name, test)) return hit(std::move(found), FoundIn::Path);
    return phase(SearchPhase::AfterPath);
}
