#pragma once
// Writes API-set schemas for the tests: the ".apiset" section of version 2,
// 4 or 6, and an apisetschema.dll that holds one.

#include <cstdint>
#include <string>
#include <vector>

namespace testapiset {

// An ".apiset" section of version 2, 4 or 6, written as the published
// layouts describe them: entries, each with values (importer, host).
class SchemaWriter {
public:
    struct Value {
        std::string m_strImporter;
        std::string m_strHost;
    };
    struct Entry {
        std::string m_strName;
        std::vector<Value> m_vecValues;
    };

    static std::vector<uint8_t> Write(uint32_t version, const std::vector<Entry>& entries) {
        SchemaWriter w;
        const uint32_t entrySize = version == 2 ? 12 : 24;
        const uint32_t header = version == 2 ? 8 : version == 4 ? 16 : 28;
        w.Put(0, version);
        w.Put(version == 2 ? 4 : 12, static_cast<uint32_t>(entries.size()));
        if (version == 6) w.Put(16, header);
        w.m_bytes.resize(header + entrySize * entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const uint32_t at = header + static_cast<uint32_t>(i) * entrySize;
            const uint32_t name = w.Text(e.m_strName);
            const uint32_t nameBytes = static_cast<uint32_t>(e.m_strName.size() * 2);
            // Version 6 stores the name whole and hashes it up to its last hyphen.
            const uint32_t hashed = static_cast<uint32_t>(e.m_strName.rfind('-') * 2);
            const uint32_t valueSize = version == 2 ? 16 : 20;
            const uint32_t values = static_cast<uint32_t>(w.m_bytes.size());
            const uint32_t first = version == 6 ? values : values + (version == 2 ? 4 : 8);
            w.m_bytes.resize(first + valueSize * e.m_vecValues.size());
            if (version == 2) w.Put(values, static_cast<uint32_t>(e.m_vecValues.size()));
            if (version == 4) w.Put(values + 4, static_cast<uint32_t>(e.m_vecValues.size()));
            for (size_t v = 0; v < e.m_vecValues.size(); ++v) {
                const uint32_t vat =
                    first + static_cast<uint32_t>(v) * valueSize + (version == 2 ? 0 : 4);
                const Value& value = e.m_vecValues[v];
                w.Put(vat, w.Text(value.m_strImporter));
                w.Put(vat + 4, static_cast<uint32_t>(value.m_strImporter.size() * 2));
                w.Put(vat + 8, w.Text(value.m_strHost));
                w.Put(vat + 12, static_cast<uint32_t>(value.m_strHost.size() * 2));
            }
            if (version == 2) {
                w.Put(at, name);
                w.Put(at + 4, nameBytes);
                w.Put(at + 8, values);
            } else if (version == 4) {
                w.Put(at + 4, name);
                w.Put(at + 8, nameBytes);
                w.Put(at + 20, values);
            } else {
                w.Put(at + 4, name);
                w.Put(at + 8, nameBytes);
                w.Put(at + 12, hashed);
                w.Put(at + 16, values);
                w.Put(at + 20, static_cast<uint32_t>(e.m_vecValues.size()));
            }
        }
        return w.m_bytes;
    }

private:
    void Put(uint32_t at, uint32_t value) {
        if (m_bytes.size() < at + 4) m_bytes.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            m_bytes[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
    uint32_t Text(const std::string& text) {
        const uint32_t at = static_cast<uint32_t>(m_bytes.size());
        for (char c : text) {
            m_bytes.push_back(static_cast<uint8_t>(c));
            m_bytes.push_back(0);
        }
        return at;
    }
    std::vector<uint8_t> m_bytes;
};

/// An apisetschema.dll (PE32+ when is64) whose ".apiset" section is section.
std::vector<uint8_t> SchemaDll(const std::vector<uint8_t>& section, bool is64);

}  // namespace testapiset
