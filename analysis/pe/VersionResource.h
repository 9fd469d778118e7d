#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/pe/ImageView.h"

/// What a module's version resource (VS_VERSIONINFO, resource type 16) says.
struct VersionInfo {
    std::string m_strFixedFileVersion;     ///< "a.b.c.d" of VS_FIXEDFILEINFO; empty when none
    std::string m_strFixedProductVersion;  ///< the same for the product
    /// One string table's entries, in file order: keys as they stand
    /// ("FileVersion", "ProductName", ...), UTF-8. The table is the US English
    /// one (language 0x0409, any code page), else a language-neutral one
    /// (0x0000), else the first.
    std::vector<std::pair<std::string, std::string>> m_vecStrings;

    /// The value of key in the string table; empty when it has none.
    std::string Value(const std::string& key) const;
    bool operator==(const VersionInfo&) const = default;
};

/// Reads the version resource of an image, bounded like every table: at
/// most 64 KiB of it, three levels of blocks, 64 strings of 1,024 characters.
class CVersionResource {
public:
    /// The image's first version resource; none when it has none that parses.
    static std::optional<VersionInfo> Read(const CImageView& image,
                                           std::vector<std::string>* diagnostics = nullptr);
    /// The VS_VERSIONINFO block in bytes.
    static std::optional<VersionInfo> Parse(const uint8_t* bytes, size_t size);

    static constexpr size_t kMaxBytes = 65536;
    static constexpr size_t kMaxStrings = 64;
    static constexpr size_t kMaxChars = 1024;
};
