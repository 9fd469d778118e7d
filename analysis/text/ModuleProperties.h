#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The property texts of one module file: its load address, creation time and
/// size, read from the file as it is now (it may have changed since the analysis).
class CModuleProperties {
public:
    struct Values {
        std::string
            m_strBaseAddress;  ///< "0x10000000"; "0x0" when no longer an image; "" for ".exe" paths
        std::string
            m_strCreationTime;  ///< "(3-7-2001):(9 Hrs-5 Mnts-7 Secs)", UTC; "" when not recorded
        std::string m_strSize;  ///< "1536 bytes or 1 KB"; "" when the file cannot be read
    };

    /// The texts for the file at path. Never fails: what cannot be read is left empty.
    static Values Read(const std::string& path);

    /// "0x" and the upper-case hexadecimal digits of the image's ImageBase.
    static std::string FormatBaseAddress(uint64_t imageBase);
    /// Seconds since 1970 as month-day-year and time of day in UTC.
    static std::string FormatCreationTime(int64_t unixSeconds);
    /// "N bytes or K KB", K rounded down.
    static std::string FormatSize(uint64_t bytes);
};
