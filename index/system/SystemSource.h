#pragma once

#include <optional>
#include <string>

class CArchiveIndex;

/// Where a profile's Windows system came from when it was read out of an
/// install or disk image rather than a folder: the file, the image in it,
/// and the Windows version it holds. Kept in the profile as meta values of
/// their own (system_source_*), which a profile made from a folder has none of.
class CSystemSource {
public:
    struct Source {
        std::string m_strFile;    ///< the image file, absolute
        std::string m_strFormat;  ///< "WIM", "ESD", "ntfs"
        std::string m_strInner;   ///< the install image's path in a disc image; empty: none
        unsigned m_nImage =
            0;  ///< the image's index in the file (from 1); a disk's partition, 0: none
        std::string m_strImageName;    ///< its name; empty when it has none
        std::string m_strEdition;      ///< "Professional", ...; empty when not said
        std::string m_strVersion;      ///< "10.0.19041.1"; empty when not found
        std::string m_strVersionFrom;  ///< "image metadata", "kernel32.dll", ...
        bool operator==(const Source&) const = default;
    };

    /// Records source in index (replacing one recorded before); false when
    /// the index cannot be written.
    static bool Put(CArchiveIndex& index, const Source& source);
    /// Takes out a source recorded before (a profile made again from a folder).
    static bool Clear(CArchiveIndex& index);
    /// The source recorded, if any.
    static std::optional<Source> Get(CArchiveIndex& index);
    /// One line: /x/install.wim image 2 "Windows 10 Pro" (Professional),
    /// Windows 10.0.19041.1 (from image metadata).
    static std::string Text(const Source& source);
};
