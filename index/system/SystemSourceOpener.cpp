#include "index/system/SystemSourceOpener.h"

#include <filesystem>
#include <system_error>

#include "index/ArchiveIndex.h"

namespace fs = std::filesystem;

namespace {

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

CSystemSourceOpener::Opened CSystemSourceOpener::Open(const std::string& source,
                                                      const std::string& currentDir,
                                                      const CWimReader::Limits& limits) {
    Opened opened;
    opened.m_strFolder = source;
    const std::string whole = CArchiveIndex::AbsolutePath(currentDir, source);
    std::error_code ec;
    if (fs::is_directory(whole, ec)) return opened;
    // "FILE:PICK" names an image of FILE, unless the whole is the file.
    std::string file, pick;
    if (IsFile(whole) && CWimReader::IsWim(whole)) {
        file = whole;
    } else if (const size_t colon = source.rfind(':'); colon != std::string::npos) {
        const std::string left = CArchiveIndex::AbsolutePath(currentDir, source.substr(0, colon));
        if (colon > 0 && IsFile(left) && CWimReader::IsWim(left)) {
            file = left;
            pick = source.substr(colon + 1);
        }
    }
    if (file.empty()) return opened;

    opened.m_pTemp = std::make_unique<CTempFolder>();
    if (opened.m_pTemp->Path().empty()) {
        opened.m_strError = opened.m_pTemp->Error();
        return opened;
    }
    CWimReader::Result read = CWimReader::Extract(file, pick, opened.m_pTemp->Path(), limits);
    opened.m_vecWarnings = std::move(read.m_vecWarnings);
    if (!read.m_strError.empty()) {
        opened.m_strError = std::move(read.m_strError);
        opened.m_vecDetails = std::move(read.m_vecImages);
        opened.m_pTemp.reset();
        return opened;
    }
    opened.m_strFolder = read.m_strWindows;
    opened.m_strShown = file + ":" + std::to_string(read.m_source.m_nImage);
    opened.m_optSource = std::move(read.m_source);
    return opened;
}
