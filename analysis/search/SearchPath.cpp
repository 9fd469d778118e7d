#include "analysis/search/SearchPath.h"

#include "analysis/text/TextList.h"

std::vector<std::string> CSearchPath::SplitPathVariable(const std::string& value) {
    return SplitTrimmed(value, ';');
}

bool CSearchPath::SearchesWindowsSystem() const {
    return m_pExtra && (m_pExtra->IsWine() || m_pExtra->System());
}

std::string CSearchPath::ModuleFolderOf(const std::string& path) const {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
    return SearchesWindowsSystem() ? m_strCurrentDirectory : std::string();
}
