#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"

/// The resources of an image (data directory 2): three levels of
/// directories, type, name and language, over data entries. Read through the
/// image view; each level's entries are bounded by the bytes the file holds,
/// and the depth is fixed, so no table can loop.
class CResourceTable {
public:
    /// One resource's data as its entry gives it.
    struct Data {
        uint32_t m_nType = 0;  ///< an id (RT_VERSION 16, RT_MANIFEST 24); 0 for a named type
        uint32_t m_nId = 0;    ///< its id at the name level; 0 for a named one
        uint32_t m_nLanguage = 0;
        uint32_t m_nRva = 0;
        uint32_t m_nSize = 0;
    };
    static constexpr uint32_t kTypeVersion = 16;
    static constexpr uint32_t kTypeManifest = 24;
    /// Entries read at most per directory: more than any real file has.
    static constexpr uint32_t kMaxEntries = 4096;

    /// The resources of one type (an id), in directory order; diagnostics
    /// (when given) get what could not be read.
    static std::vector<Data> OfType(const CImageView& image, uint32_t type,
                                    std::vector<std::string>* diagnostics = nullptr);
    /// The manifest the loader takes from an image: its RT_MANIFEST resource
    /// 1 (a program) or 2 (a DLL), at most maxBytes of it; source gets
    /// "resource N". Without one, the loader reads ManifestBeside.
    static std::optional<std::string> Manifest(const CImageView& image, size_t maxBytes,
                                               std::string& source);
    /// The NAME.manifest file beside the module file at path, at most maxBytes.
    /// The text of the manifest file at file, at most maxBytes of it; none
    /// unless it is a regular file that opens (a FIFO never blocks the read).
    static std::optional<std::string> ManifestFile(const std::string& file, size_t maxBytes);
    static std::optional<std::string> ManifestBeside(const std::string& path, size_t maxBytes,
                                                     std::string& source);
    /// How much of a manifest is read at most.
    static constexpr size_t kMaxManifestBytes = 1u << 20;
    /// The bytes of a resource, at most maxBytes of them; empty when unreadable.
    static std::vector<uint8_t> Bytes(const CImageView& image, const Data& data, size_t maxBytes);
};
