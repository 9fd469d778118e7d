#pragma once

#include <string>

/// Reads a disc image (ISO 9660 or UDF, as Windows install media are) by
/// Debian's 7-Zip, run as a bounded tool: it lists the image, and copies
/// out of it only its install image, sources/install.wim or install.esd.
class CIsoReader {
public:
    struct Result {
        std::string m_strError;  ///< why no install image was copied; empty when one was
        std::string m_strInner;  ///< its path inside the disc image, as the listing names it
        std::string m_strCopy;   ///< where it was copied
        unsigned long long m_nBytes = 0;
    };
    /// True when the file at path holds the volume descriptors of a disc image.
    static bool IsIso(const std::string& path);
    /// Copies the install image of iso to the file copy (made new, mode
    /// 0600), refusing one larger than maxBytes or than the room there.
    static Result CopyInstallImage(const std::string& iso, const std::string& copy,
                                   unsigned long long maxBytes);
};
