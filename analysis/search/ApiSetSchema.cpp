#include "analysis/search/ApiSetSchema.h"

#include <algorithm>
#include <cstring>

#include "analysis/pe/ReadBudget.h"

namespace {

// Little-endian reads that fail past the end of the section.
class SectionReader {
public:
    explicit SectionReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    std::optional<uint32_t> U32(uint64_t off) const {
        if (off + 4 > m_bytes.size()) return std::nullopt;
        return static_cast<uint32_t>(m_bytes[off]) | static_cast<uint32_t>(m_bytes[off + 1]) << 8 |
               static_cast<uint32_t>(m_bytes[off + 2]) << 16 |
               static_cast<uint32_t>(m_bytes[off + 3]) << 24;
    }
    // A UTF-16 name, lower-cased; characters outside ASCII become '?', as no
    // module name of an import directory matches them. Its bytes come out of
    // the budget's text: nothing when that has run out.
    std::optional<std::string> Name(uint32_t off, uint32_t bytes, ReadBudget& budget) const {
        if (bytes % 2 != 0 || uint64_t{off} + bytes > m_bytes.size()) return std::nullopt;
        if (bytes > budget.m_nTextBytes) return std::nullopt;
        budget.m_nTextBytes -= bytes;
        std::string out;
        out.reserve(bytes / 2);
        for (uint32_t i = 0; i < bytes; i += 2) {
            const unsigned c = m_bytes[off + i] | static_cast<unsigned>(m_bytes[off + i + 1]) << 8;
            char ch = c < 0x80 ? static_cast<char>(c) : '?';
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            out += ch;
        }
        return out;
    }
    size_t Size() const { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

std::optional<CApiSetSchema> CApiSetSchema::Read(const CImageView& image, std::string& error) {
    const std::optional<std::vector<uint8_t>> section = Section(image, error);
    return section ? Parse(*section, error) : std::nullopt;
}

std::optional<std::vector<uint8_t>> CApiSetSchema::Section(const CImageView& image,
                                                           std::string& error) {
    // The section table: after the file header and the optional header.
    const std::optional<uint32_t> lfanew = image.Read<uint32_t>(0x3C);
    const std::optional<uint16_t> sections =
        lfanew ? image.Read<uint16_t>(*lfanew + 6) : std::nullopt;
    const std::optional<uint16_t> optionalSize =
        lfanew ? image.Read<uint16_t>(*lfanew + 20) : std::nullopt;
    if (!sections || !optionalSize) {
        error = "its section table cannot be read";
        return std::nullopt;
    }
    const uint64_t table = uint64_t{*lfanew} + 24 + *optionalSize;
    for (uint32_t i = 0; i < *sections && i < 96; ++i) {
        const uint64_t at = table + uint64_t{i} * 40;
        char name[8] = {};
        if (at + 40 > UINT32_MAX || !image.ReadBytes(static_cast<uint32_t>(at), name, sizeof name))
            break;
        if (std::memcmp(name, ".apiset", 8) != 0) continue;
        const std::optional<uint32_t> virtualSize =
            image.Read<uint32_t>(static_cast<uint32_t>(at + 8));
        const std::optional<uint32_t> rva = image.Read<uint32_t>(static_cast<uint32_t>(at + 12));
        const std::optional<uint32_t> rawSize =
            image.Read<uint32_t>(static_cast<uint32_t>(at + 16));
        if (!virtualSize || !rva || !rawSize) break;
        // The bytes the file holds of it, and no more than a schema can need.
        uint32_t size = *virtualSize ? std::min(*virtualSize, *rawSize) : *rawSize;
        size = std::min({size, image.BackedSize(*rva), kMaxSectionBytes});
        std::vector<uint8_t> bytes(size);
        if (!image.ReadBytes(*rva, bytes.data(), bytes.size())) {
            error = "its .apiset section cannot be read";
            return std::nullopt;
        }
        return bytes;
    }
    error = "it has no .apiset section";
    return std::nullopt;
}

std::optional<CApiSetSchema> CApiSetSchema::Parse(const std::vector<uint8_t>& section,
                                                  std::string& error) {
    const SectionReader r(section);
    const std::optional<uint32_t> version = r.U32(0);
    if (!version || (*version != 2 && *version != 4 && *version != 6)) {
        error = version ? "API-set schema version " + std::to_string(*version) + " is not known"
                        : "its .apiset section is too short";
        return std::nullopt;
    }
    CApiSetSchema schema;
    schema.m_nVersion = *version;
    // Where the count and the entries are, each entry's size, and the
    // offsets of its name, its hashed length (version 6) and its values.
    const uint32_t countAt = *version == 2 ? 4 : 12;
    std::optional<uint32_t> count = r.U32(countAt);
    uint64_t entriesAt = *version == 2 ? 8 : 16;
    if (*version == 6) {
        const std::optional<uint32_t> offset = r.U32(16);
        if (!offset) count.reset();
        entriesAt = offset.value_or(0);
    }
    const uint32_t entrySize = *version == 2 ? 12 : 24;
    if (!count || entriesAt + uint64_t{*count} * entrySize > r.Size()) {
        error = "its API-set entries lie outside the section";
        return std::nullopt;
    }
    const auto fail = [&](uint32_t i) {
        error = "API-set entry " + std::to_string(i) + " lies outside the section";
        return std::nullopt;
    };
    // A schema as Windows writes it reads each name and each value once. One
    // whose entries share their names or their values would multiply the
    // section in memory and time: all the entries together read at most a
    // small multiple of it, and no name is longer than a file name can be.
    ReadBudget budget{section.size() / 8 + 64, uint64_t{4} * section.size() + 4096};
    const auto spent = [&](uint32_t i) {
        error = "API-set entry " + std::to_string(i) +
                " reads more of the section than it holds: "
                "its entries share their bytes";
        return std::nullopt;
    };
    const auto tooLong = [&](uint32_t i, uint32_t bytes) {
        error = "API-set entry " + std::to_string(i) + ": a name of " + std::to_string(bytes / 2) +
                " characters is longer than a file name can be";
        return std::nullopt;
    };
    schema.m_vecEntries.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const uint64_t e = entriesAt + uint64_t{i} * entrySize;
        const uint64_t f = *version == 2 ? e : e + 4;  // versions 4 and 6 start with flags
        const auto nameOffset = r.U32(f), nameLength = r.U32(f + 4);
        std::optional<uint32_t> hashed, valuesAt, valueCount;
        uint64_t valueSize = 20, firstValue = 0;
        if (*version == 6) {
            hashed = r.U32(e + 12);
            valuesAt = r.U32(e + 16);
            valueCount = r.U32(e + 20);
            firstValue = valuesAt.value_or(0);
        } else {
            // Versions 2 and 4: a value array of its own, counted at its start.
            valuesAt = r.U32(*version == 2 ? e + 8 : e + 20);
            if (valuesAt) valueCount = r.U32(*version == 2 ? *valuesAt : uint64_t{*valuesAt} + 4);
            firstValue = valuesAt.value_or(0) + (*version == 2 ? 4 : 8);
            if (*version == 2) valueSize = 16;
        }
        if (!nameOffset || !nameLength || !valuesAt || !valueCount) return fail(i);
        if (*nameLength > kMaxNameBytes) return tooLong(i, *nameLength);
        if (*nameLength > budget.m_nTextBytes || *valueCount > budget.m_nEntries) return spent(i);
        budget.m_nEntries -= *valueCount;
        std::optional<std::string> name = r.Name(*nameOffset, *nameLength, budget);
        if (!name || firstValue + *valueCount * valueSize > r.Size()) return fail(i);
        if (hashed) {
            if (*hashed > *nameLength) return fail(i);
            name->resize(*hashed / 2);
        }
        Entry entry;
        for (uint32_t v = 0; v < *valueCount; ++v) {
            const uint64_t at = firstValue + v * valueSize + (*version == 2 ? 0 : 4);
            const auto importerOffset = r.U32(at), importerLength = r.U32(at + 4);
            const auto hostOffset = r.U32(at + 8), hostLength = r.U32(at + 12);
            if (!importerOffset || !importerLength || !hostOffset || !hostLength) return fail(i);
            if (*importerLength > kMaxNameBytes) return tooLong(i, *importerLength);
            if (*hostLength > kMaxNameBytes) return tooLong(i, *hostLength);
            if (uint64_t{*importerLength} + *hostLength > budget.m_nTextBytes) return spent(i);
            std::optional<std::string> importer =
                *importerLength ? r.Name(*importerOffset, *importerLength, budget) : std::string();
            std::optional<std::string> host =
                *hostLength ? r.Name(*hostOffset, *hostLength, budget) : std::string();
            if (!importer || !host) return fail(i);
            if (importer->empty() && entry.m_strDefault.empty())
                entry.m_strDefault = std::move(*host);
            else if (!importer->empty())
                entry.m_vecExceptions.emplace_back(std::move(*importer), std::move(*host));
        }
        schema.m_mapByName.emplace(std::move(*name), schema.m_vecEntries.size());
        schema.m_vecEntries.push_back(std::move(entry));
    }
    return schema;
}

bool CApiSetSchema::MayHold(const std::string& name) {
    const std::string prefix = Lower(name.substr(0, 4));
    return prefix == "api-" || prefix == "ext-";
}

CApiSetSchema::Result CApiSetSchema::Resolve(const std::string& name,
                                             const std::string& importer) const {
    if (!MayHold(name)) return {};
    std::string key = Lower(name);
    if (EndsWith(key, ".dll")) key.resize(key.size() - 4);
    auto found = m_mapByName.end();
    if (m_nVersion == 6) {
        const size_t hyphen = key.rfind('-');
        found = m_mapByName.find(key.substr(0, hyphen));
    } else {
        // Versions 2 and 4 may store the names without their "api-" prefix.
        found = m_mapByName.find(key);
        if (found == m_mapByName.end()) found = m_mapByName.find(key.substr(4));
    }
    if (found == m_mapByName.end()) return {};
    const Entry& entry = m_vecEntries[found->second];
    Result result{true, entry.m_strDefault};
    const std::string who = Lower(importer);
    for (const auto& [from, host] : entry.m_vecExceptions)
        if (from == who) result.m_strHost = host;
    return result;
}

std::vector<CApiSetSchema::Row> CApiSetSchema::Rows() const {
    std::vector<std::string> names(m_vecEntries.size());
    for (const auto& [name, e] : m_mapByName) names[e] = name;
    std::vector<Row> rows;
    for (size_t e = 0; e < m_vecEntries.size(); ++e) {
        if (names[e].empty()) continue;  // a name that came twice: the first kept
        rows.push_back(Row{names[e], {}, m_vecEntries[e].m_strDefault});
        for (const auto& [importer, host] : m_vecEntries[e].m_vecExceptions)
            rows.push_back(Row{names[e], importer, host});
    }
    return rows;
}

CApiSetSchema CApiSetSchema::FromRows(uint32_t version, const std::vector<Row>& rows) {
    CApiSetSchema schema;
    schema.m_nVersion = version;
    for (const Row& row : rows) {
        const std::string name = Lower(row.m_strName);
        auto [it, added] = schema.m_mapByName.emplace(name, schema.m_vecEntries.size());
        if (added) schema.m_vecEntries.emplace_back();
        Entry& entry = schema.m_vecEntries[it->second];
        if (row.m_strImporter.empty())
            entry.m_strDefault = Lower(row.m_strHost);
        else
            entry.m_vecExceptions.emplace_back(Lower(row.m_strImporter), Lower(row.m_strHost));
    }
    return schema;
}
