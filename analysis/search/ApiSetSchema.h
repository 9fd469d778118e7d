#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/pe/ImageView.h"

/// The map of API-set names to host modules that Windows and Wine keep in
/// apisetschema.dll (its ".apiset" section): the loader consults it before
/// any file search. Schema versions 2 (Windows 7), 4 (Windows 8.1) and 6
/// (Windows 10 and later, and Wine) are read, every offset and count checked
/// against the section.
class CApiSetSchema {
public:
    /// What the schema says of one name.
    struct Result {
        bool m_bInSchema = false;  ///< the schema has an entry for the name
        std::string m_strHost;     ///< its host for the importer; empty: none
    };

    /// The schema of an image's ".apiset" section, or nothing (with why in
    /// error) when it has none or the section is not a schema of a known version.
    static std::optional<CApiSetSchema> Read(const CImageView& image, std::string& error);
    /// The bytes of an image's ".apiset" section (at most kMaxSectionBytes),
    /// or nothing (with why in error) when it has none.
    static std::optional<std::vector<uint8_t>> Section(const CImageView& image, std::string& error);
    /// The schema in ".apiset" section bytes (offsets relative to its start).
    /// All its entries together read at most a small multiple of the section
    /// (names and values that entries share count each time): a schema that
    /// reads more, or has a name longer than kMaxNameBytes, is refused with why.
    static std::optional<CApiSetSchema> Parse(const std::vector<uint8_t>& section,
                                              std::string& error);

    /// The host of name ("api-ms-win-core-synch-l1-2-0.dll", any letter case)
    /// for the module importer (its file name, empty when not known): the
    /// importer's own exception first, then the default host. Version 6
    /// matches a name up to its last hyphen, so that a newer minor version
    /// resolves through the entry of the schema; versions 2 and 4 match the
    /// whole name.
    Result Resolve(const std::string& name, const std::string& importer = {}) const;

    /// True for a name the loader looks up in the schema: one that starts
    /// with "api-" or "ext-", in any letter case.
    static bool MayHold(const std::string& name);

    /// One name's host for one importer (empty: the default host, written
    /// first; a host that is empty: none), as a profile stores the schema.
    struct Row {
        std::string m_strName;  ///< as the schema keys it (lower case)
        std::string m_strImporter;
        std::string m_strHost;
        bool operator==(const Row&) const = default;
    };
    /// Every entry's rows, in the schema's order.
    std::vector<Row> Rows() const;
    /// The schema of a version that Rows gave.
    static CApiSetSchema FromRows(uint32_t version, const std::vector<Row>& rows);

    uint32_t Version() const { return m_nVersion; }
    size_t EntryCount() const { return m_vecEntries.size(); }

    /// The most bytes of an ".apiset" section read (Windows 11's is under 100 KiB).
    static constexpr uint32_t kMaxSectionBytes = 16u << 20;
    /// The longest name of a schema read, in bytes of UTF-16: 255 characters,
    /// the longest file name. A schema with a longer one is refused.
    static constexpr uint32_t kMaxNameBytes = 510;

private:
    struct Entry {
        std::string m_strDefault;                                          // empty: no host
        std::vector<std::pair<std::string, std::string>> m_vecExceptions;  // importer, host
    };
    uint32_t m_nVersion = 0;
    std::vector<Entry> m_vecEntries;
    // Lower-cased entry names (version 6: up to the last hyphen) -> entry.
    std::unordered_map<std::string, size_t> m_mapByName;
};
