#include "ModuleLocator.h"

#include <unistd.h>

#include <cstdlib>

#include "TextList.h"

namespace {

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

CModuleLocator::CModuleLocator(std::string moduleFolder)
    : m_strModuleFolder(std::move(moduleFolder)) {
    // Read once per search: an analysis sees one current directory and one "Path".
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size())) {
        cwd.resize(cwd.find('\0'));
        m_strCurrentDirectory = WithSlash(cwd);
    }
    const char* path = std::getenv("Path");
    for (std::string& dir : SplitPathVariable(path ? path : ""))
        m_vecPathDirs.push_back(WithSlash(std::move(dir)));
}

bool CModuleLocator::IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

std::vector<std::string> CModuleLocator::SplitPathVariable(const std::string& value) {
    return SplitTrimmed(value, ';');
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
    if (!m_strCurrentDirectory.empty())
        if (auto found = m_probe.Find(m_strCurrentDirectory, name, test)) return found;
    for (const std::string& dir : m_vecPathDirs)
        if (auto found = m_probe.Find(dir, name, test)) return found;
    return std::nullopt;
}

std::optional<CModuleLocator::Located> CModuleLocator::LocateImage(const std::string& name) {
    std::optional<CImageView> image;
    // A candidate counts when it opens as a regular, readable file; whether it
    // then validates as an image does not change where the search ends.
    const auto test = [&image](const std::string& path) {
        CImageView::OpenResult why;
        image = CImageView::Open(path, &why);
        return image.has_value() || why.m_eError == CImageView::Error::NotPe32;
    };
    std::optional<std::string> path = Locate(name, test);
    if (!path) return std::nullopt;
    return Located{std::move(*path), std::move(image)};
}
