#include "index/system/ExtractedTree.h"

#include <optional>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/VersionResource.h"

bool CExtractedTree::PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of("/\\") == std::string::npos;
}

bool CExtractedTree::EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() &&
           CFileProbe::ToUpper(s.substr(s.size() - tail.size())) == CFileProbe::ToUpper(tail);
}

std::string CExtractedTree::ModuleVersion(const std::string& path) {
    const std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return {};
    const std::optional<VersionInfo> info = CVersionResource::Read(*image);
    if (!info) return {};
    return info->m_strFixedProductVersion.empty() ? info->m_strFixedFileVersion
                                                  : info->m_strFixedProductVersion;
}

std::string CExtractedTree::Size(unsigned long long bytes) {
    return bytes < (1u << 20) ? std::to_string(bytes) + " bytes"
                              : std::to_string(bytes >> 20) + " MiB";
}
