/*
 * Decides which names and batches of files an extraction may use, and puts sizes and module
 * versions into text. The functions keep no state: RoomError gets the running totals from its
 * caller and builds its messages with Size. A caller asks it before it writes a batch, since the
 * free space is read at that moment.
 */
#include "index/system/ExtractedTree.h"

#include <sys/statvfs.h>

#include <optional>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/VersionResource.h"

bool CExtractedTree::PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find_first_of("/\\") == std::string::npos;
}

// The length test comes first: with a tail longer than s the subtraction would wrap and substr
// would throw.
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

// The shift drops the fraction: 1048575 stays "1048575 bytes", 1048576 and 2097151 both give "1
// MiB".
std::string CExtractedTree::Size(unsigned long long bytes) {
    return bytes < (1u << 20) ? std::to_string(bytes) + " bytes"
                              : std::to_string(bytes >> 20) + " MiB";
}

std::string CExtractedTree::RoomError(const std::string& file, const std::string& into,
                                      size_t files, unsigned long long bytes, size_t count,
                                      unsigned long long more, size_t maxFiles,
                                      unsigned long long maxBytes) {
    if (files + count > maxFiles)
        return file + ": more than " + std::to_string(maxFiles) + " files to extract for a profile";
    // The second test catches a sum that wrapped past 64 bits and so looks small.
    if (bytes + more > maxBytes || bytes + more < bytes)
        return file + ": the files a profile reads would take " + Size(bytes + more) +
               ", more than the " + Size(maxBytes) + " allowed";
    struct statvfs fs {};
    if (::statvfs(into.c_str(), &fs) == 0) {
        // Only the new batch is compared, as what was written before is already off the free
        // space. When statvfs fails this test is left out.
        const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        if (room < more)
            return file + ": the files a profile reads would take " + Size(more) + ", and " + into +
                   " has " + Size(room) + " free";
    }
    return {};
}
