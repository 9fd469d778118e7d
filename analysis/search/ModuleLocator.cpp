#include "ModuleLocator.h"

CModuleLocator::CModuleLocator(std::string moduleFolder, CSearchPath searchPath)
    : m_strModuleFolder(std::move(moduleFolder)), m_searchPath(std::move(searchPath)) {}

CModuleLocator::CModuleLocator(std::string moduleFolder)
    : CModuleLocator(std::move(moduleFolder), CSearchPath::FromProcess()) {}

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

std::optional<CModuleLocator::Hit> CModuleLocator::Find(const std::string& name,
                                                        const CFileProbe::Test& test,
                                                        const CImageView::Kind* kind) {
    const auto hit = [](std::optional<std::string> path, FoundIn step) {
        return path ? std::optional<Hit>(Hit{std::move(*path), step}) : std::nullopt;
    };
    const bool isPath = name.find('/') != std::string::npos;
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
    if (!m_searchPath.m_strCurrentDirectory.empty())
        if (auto found = m_probe.Find(m_searchPath.m_strCurrentDirectory, name, test))
            return hit(std::move(found), FoundIn::CurrentDirectory);
    for (const std::string& dir : m_searchPath.m_vecPathDirs)
        if (auto found = m_probe.Find(dir, name, test)) return hit(std::move(found), FoundIn::Path);
    if (kind && m_searchPath.m_pExtra)
        for (const CSearchFolders::Folder& folder : m_searchPath.m_pExtra->For(*kind))
            if (auto found = m_probe.Find(folder.m_strDir, name, test))
                return hit(std::move(found), folder.m_eStep);
    return std::nullopt;
}
