#include "ModuleLocator.h"

CModuleLocator::CModuleLocator(std::string moduleFolder, CSearchPath searchPath)
    : m_strModuleFolder(std::move(moduleFolder)), m_searchPath(std::move(searchPath)) {}

CModuleLocator::CModuleLocator(std::string moduleFolder)
    : CModuleLocator(std::move(moduleFolder), CSearchPath::FromProcess()) {}

bool CModuleLocator::IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

std::optional<std::string> CModuleLocator::Locate(const std::string& name,
                                                  const CFileProbe::Test& test) {
    const bool isPath = name.find('/') != std::string::npos;
    if (!m_strModuleFolder.empty()) {
        auto found =
            isPath ? m_probe.FindPath(name, test) : m_probe.Find(m_strModuleFolder, name, test);
        if (found) return found;
    }
    if (isPath) {
        if (auto found = m_probe.FindPath(name, test)) return found;
        // A path that is not there is not looked for under other folders.
        return std::nullopt;
    }
    if (!m_searchPath.m_strCurrentDirectory.empty())
        if (auto found = m_probe.Find(m_searchPath.m_strCurrentDirectory, name, test)) return found;
    for (const std::string& dir : m_searchPath.m_vecPathDirs)
        if (auto found = m_probe.Find(dir, name, test)) return found;
    return std::nullopt;
}

std::optional<CModuleLocator::Located> CModuleLocator::LocateImage(
    const std::string& name, const std::optional<CImageView::Kind>& want) {
    std::optional<CImageView> image;
    CImageView::OpenResult why;
    // A candidate counts when it opens as a regular, readable file; whether it
    // then validates as an image does not change where the search ends.
    const auto test = [&image, &why](const std::string& path) {
        image = CImageView::Open(path, &why);
        return image.has_value() || why.m_eError == CImageView::Error::NotPe;
    };
    std::optional<std::string> path = Locate(name, test);
    if (!path) return std::nullopt;
    Located located{std::move(*path), std::nullopt, std::nullopt, {}};
    if (!image) {
        located.m_strReason =
            "found " + located.m_strPath + " but it is not a PE image: " + why.m_strDetail;
        return located;
    }
    located.m_kind = image->GetKind();
    // The loader maps a module only beside modules of the program's own kind.
    if (want && *located.m_kind != *want) {
        located.m_strReason = "found " + located.m_strPath + " but it is " +
                              located.m_kind->Text() + " where " + want->Text() + " is needed";
        return located;
    }
    located.m_image = std::move(image);
    return located;
}
