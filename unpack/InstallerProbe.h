#pragma once

#include <cstdint>
#include <string>

/// What kind of installer or archive a file is, told by its content, never
/// its name.
class CInstallerProbe {
public:
    enum class Format {
        None,           ///< none of these
        Zip,            ///< a ZIP archive ("PK\3\4" or an empty one's "PK\5\6")
        SevenZip,       ///< a 7z archive
        Cab,            ///< a Microsoft cabinet ("MSCF")
        Iso,            ///< an ISO 9660 image ("CD001" in its volume descriptors)
        Msi,            ///< a compound file (an MSI database)
        Nsis,           ///< a PE file with an NSIS installer's header in its overlay
        Inno,           ///< a PE file with Inno Setup's data in its overlay
        SelfExtractor,  ///< a PE file with a ZIP, 7z or CAB archive after its image
    };
    struct Result {
        Format m_eFormat = Format::None;
        /// Where the archive starts in the file (a self-extractor's: past its stub).
        uint64_t m_nOffset = 0;
        /// The archive's own format for a self-extractor (Zip, SevenZip, Cab).
        Format m_eInner = Format::None;
        /// Why the file could not be read at all; empty when it was.
        std::string m_strError;
    };

    /// Reads the first bytes of the file at path and, for a PE file, the
    /// start of what follows its image (at most kOverlayWindow bytes of it).
    static Result Probe(const std::string& path);
    /// "ZIP archive", "7z archive", "cabinet", "ISO image", "MSI installer",
    /// "NSIS installer", "Inno Setup installer", "self-extracting archive".
    static const char* Name(Format format);

    /// How far into a PE file's overlay an archive's signature is looked for.
    static constexpr uint64_t kOverlayWindow = 1 << 20;
};
