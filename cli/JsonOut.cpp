#include "JsonOut.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <string>

#include "NameText.h"

namespace {

rapidjson::SizeType Length(std::string_view s) {
    return static_cast<rapidjson::SizeType>(s.size());
}

// Written out whenever this much has gathered.
constexpr size_t kFlushSize = 1 << 16;

}  // namespace

// The writer writes into rapidjson's own string buffer, which it fills
// without a call per character; the buffer goes to the stream in large writes.
struct CJsonOut::Impl {
    explicit Impl(std::ostream& out) : m_out(out), m_writer(m_buffer) {
        m_writer.SetIndent(' ', 2);
    }
    std::ostream& m_out;
    rapidjson::StringBuffer m_buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> m_writer;
    bool m_bFlushed = false;
    int m_nDepth = 0;      // objects and arrays open
    std::string m_strRaw;  // a flat object being made

    // s as a JSON string, escaped as the writer escapes it.
    void AppendQuoted(std::string_view s) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        m_strRaw += '"';
        // Most texts need no escape at all: they are copied whole.
        bool plain = true;
        for (char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (plain) {
            m_strRaw.append(s);
            m_strRaw += '"';
            return;
        }
        for (char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                m_strRaw += '\\';
                m_strRaw += ch;
            } else if (c < 0x20) {
                m_strRaw += '\\';
                switch (c) {
                    case '\b':
                        m_strRaw += 'b';
                        break;
                    case '\t':
                        m_strRaw += 't';
                        break;
                    case '\n':
                        m_strRaw += 'n';
                        break;
                    case '\f':
                        m_strRaw += 'f';
                        break;
                    case '\r':
                        m_strRaw += 'r';
                        break;
                    default:
                        m_strRaw += "u00";
                        m_strRaw += kHex[c >> 4];
                        m_strRaw += kHex[c & 0xF];
                }
            } else {
                m_strRaw += ch;
            }
        }
        m_strRaw += '"';
    }

    void String(std::string_view s) { m_writer.String(s.data(), Length(s)); }
    void WriteOut() {
        m_out.write(m_buffer.GetString(), static_cast<std::streamsize>(m_buffer.GetSize()));
        m_buffer.Clear();
    }
    void MaybeWriteOut() {
        if (m_buffer.GetSize() >= kFlushSize) WriteOut();
    }
};

CJsonOut::CJsonOut(std::ostream& out) : m_pImpl(std::make_unique<Impl>(out)) {}

CJsonOut::~CJsonOut() { Flush(); }

void CJsonOut::StartObject() {
    m_pImpl->m_writer.StartObject();
    ++m_pImpl->m_nDepth;
}
void CJsonOut::EndObject() {
    m_pImpl->m_writer.EndObject();
    --m_pImpl->m_nDepth;
    m_pImpl->MaybeWriteOut();
}
void CJsonOut::StartArray() {
    m_pImpl->m_writer.StartArray();
    ++m_pImpl->m_nDepth;
}
void CJsonOut::EndArray() {
    m_pImpl->m_writer.EndArray();
    --m_pImpl->m_nDepth;
}

void CJsonOut::FlatObject(const std::string_view* keys, const std::string_view* texts, size_t count,
                          std::string_view boolKey, bool boolValue, std::string_view flagKey,
                          bool flag) {
    Impl& d = *m_pImpl;
    // The writer puts what comes before a value (a comma, a new line, the
    // indentation); the object itself is laid out as the writer lays it out.
    const size_t indent = static_cast<size_t>(d.m_nDepth + 1) * 2;
    std::string& raw = d.m_strRaw;
    raw.assign("{\n");
    // Keys are the program's own: no escape is needed.
    auto member = [&](std::string_view key) {
        raw.append(indent, ' ');
        raw += '"';
        raw.append(key);
        raw += "\": ";
    };
    for (size_t i = 0; i < count; ++i) {
        member(keys[i]);
        if (CNameText::IsValidUtf8(texts[i])) {
            d.AppendQuoted(texts[i]);
        } else {
            d.AppendQuoted(CNameText::ToValidUtf8(texts[i]));
            raw += ",\n";
            member(std::string(keys[i]) + "_hex");
            d.AppendQuoted(CNameText::HexBytes(texts[i]));
        }
        raw += ",\n";
    }
    member(boolKey);
    raw += boolValue ? "true" : "false";
    if (flag && !flagKey.empty()) {
        raw += ",\n";
        member(flagKey);
        raw += "true";
    }
    raw += '\n';
    raw.append(static_cast<size_t>(d.m_nDepth) * 2, ' ');
    raw += '}';
    d.m_writer.RawValue(raw.data(), raw.size(), rapidjson::kObjectType);
    d.MaybeWriteOut();
}
void CJsonOut::Key(std::string_view key) { m_pImpl->m_writer.Key(key.data(), Length(key)); }

bool CJsonOut::NameKey(std::string_view name) {
    if (CNameText::IsValidUtf8(name)) {
        Key(name);
        return true;
    }
    const std::string shown = CNameText::ToValidUtf8(name);
    Key(shown);
    return false;
}

void CJsonOut::Text(std::string_view key, std::string_view value) {
    Key(key);
    if (CNameText::IsValidUtf8(value)) {
        m_pImpl->String(value);
        return;
    }
    m_pImpl->String(CNameText::ToValidUtf8(value));
    Key(std::string(key) + "_hex");
    m_pImpl->String(CNameText::HexBytes(value));
}

void CJsonOut::Int(std::string_view key, int value) {
    Key(key);
    m_pImpl->m_writer.Int(value);
}

void CJsonOut::Uint64(std::string_view key, uint64_t value) {
    Key(key);
    m_pImpl->m_writer.Uint64(value);
}

void CJsonOut::Bool(std::string_view key, bool value) {
    Key(key);
    m_pImpl->m_writer.Bool(value);
}

void CJsonOut::Flush() {
    if (!m_pImpl->m_bFlushed && m_pImpl->m_writer.IsComplete()) {
        m_pImpl->m_buffer.Put('\n');
        m_pImpl->m_bFlushed = true;
    }
    m_pImpl->WriteOut();
}
