/*
 * Builds the display texts of one file from two separate reads: the image view gives the base
 * address, and statx gives the size and creation time. Either read can fail alone; the texts it
 * feeds then take their fallback and the others are still filled.
 */
#include "analysis/text/ModuleProperties.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "analysis/pe/ImageView.h"

std::string CModuleProperties::FormatBaseAddress(uint64_t imageBase) {
    // "0x" and upper-case hexadecimal without leading zeros, for a 64-bit
    // ImageBase as for a 32-bit one.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    // The body runs before the test, so 0 still gives one digit. Digits come out lowest first and
    // go in at the front: 0x1A yields A, then 1 before it.
    do {
        digits.insert(digits.begin(), kDigits[imageBase & 0xF]);
        imageBase >>= 4;
    } while (imageBase != 0);
    return "0x" + digits;
}

std::string CModuleProperties::FormatCreationTime(int64_t unixSeconds) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    if (!::gmtime_r(&t, &utc)) return {};
    // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
    return "(" + std::to_string(utc.tm_mon + 1) + "-" + std::to_string(utc.tm_mday) + "-" +
           std::to_string(utc.tm_year + 1900) + "):(" + std::to_string(utc.tm_hour) + " Hrs-" +
           std::to_string(utc.tm_min) + " Mnts-" + std::to_string(utc.tm_sec) + " Secs)";
}

std::string CModuleProperties::FormatSize(uint64_t bytes) {
    return std::to_string(bytes) + " bytes or " + std::to_string(bytes >> 10) + " KB";
}

CModuleProperties::Values CModuleProperties::Read(const std::string& path) {
    Values values;
    if (path.find(".exe") == std::string::npos) {
        const std::optional<CImageView> image = CImageView::Open(path);
        values.m_strBaseAddress = FormatBaseAddress(image ? image->ImageBase() : 0);
    }
    // statx tells whether the file system records a birth time at all.
    struct statx stx {};
    // Symbolic links are followed, so a link to a module reports the size and time of its target.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_TYPE, &stx) == 0 &&
        S_ISREG(stx.stx_mode)) {
        if (stx.stx_mask & STATX_SIZE) values.m_strSize = FormatSize(stx.stx_size);
        if (stx.stx_mask & STATX_BTIME)
            values.m_strCreationTime = FormatCreationTime(stx.stx_btime.tv_sec);
    }
    return values;
}
