#include "JsonOut.h"

#include <charconv>
#include <string>
#include <vector>

#include "NameText.h"

namespace {

// Written out whenever this much has gathered.
constexpr size_t kFlushSize = 1 << 16;
// Deeper levels are indented as this one: the indentation of a document
// nested without end stays linear in its size.
constexpr size_t kMaxIndentLevel = 128;

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

// The document is laid out as it goes into one buffer (two spaces a level,
// a member a line, "[]" and "{}" when empty), which goes to the stream in
// large writes: nothing of a finished piece is kept.
struct CJsonOut::Impl {
    explicit Impl(std::ostream& out) : m_out(out) { m_strBuffer.reserve(kFlushSize * 2); }
    std::ostream& m_out;
    std::string m_strBuffer;
    // One per open object or array: how many values (members) it holds yet.
    struct Level {
        bool m_bObject;
        size_t m_nCount = 0;
    };
    std::vector<Level> m_vecLevels;
    bool m_bAfterKey = false;  // a member name was written; its value comes next
    bool m_bComplete = false;  // the top value has ended
    bool m_bFlushed = false;

    void Indent(size_t level) {
        m_strBuffer += '\n';
        m_strBuffer.append(std::min(level, kMaxIndentLevel) * 2, ' ');
    }
    // What comes before a value or a member name: a comma, a new line, the
    // indentation. A value after its member name follows ": ".
    void Prefix() {
        if (m_bAfterKey) {
            m_bAfterKey = false;
            return;
        }
        if (m_vecLevels.empty()) return;
        Level& level = m_vecLevels.back();
        if (level.m_nCount++ > 0) m_strBuffer += ',';
        Indent(m_vecLevels.size());
    }
    void ValueEnded() {
        if (m_vecLevels.empty()) m_bComplete = true;
        if (m_strBuffer.size() >= kFlushSize) WriteOut();
    }
    void Start(bool object) {
        Prefix();
        m_strBuffer += object ? '{' : '[';
        m_vecLevels.push_back(Level{object});
    }
    void End() {
        if (m_vecLevels.empty()) return;
        const Level level = m_vecLevels.back();
        m_vecLevels.pop_back();
        if (level.m_nCount > 0) Indent(m_vecLevels.size());
        m_strBuffer += level.m_bObject ? '}' : ']';
        ValueEnded();
    }
    void Key(std::string_view key) {
        Prefix();
        AppendQuoted(key);
        m_strBuffer += ": ";
        m_bAfterKey = true;
    }
    void Scalar(std::string_view text) {
        Prefix();
        m_strBuffer.append(text);
        ValueEnded();
    }

    void AppendUnicodeEscape(uint32_t unit) {
        m_strBuffer += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) m_strBuffer += kHex[(unit >> shift) & 0xF];
    }
    // s (well-formed UTF-8) as a JSON string. Besides what JSON must escape,
    // the C1 controls and the invisible format characters are written as
    // \uHHHH: the text means the same, and a terminal or viewer shown the
    // document is not turned by them.
    void AppendQuoted(std::string_view s) {
        m_strBuffer += '"';
        size_t plainFrom = 0;
        const auto flushPlain = [&](size_t to) {
            m_strBuffer.append(s.substr(plainFrom, to - plainFrom));
        };
        for (size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            if (c < 0x80) {
                flushPlain(i);
                m_strBuffer += '\\';
                switch (c) {
                    case '"':
                    case '\\':
                        m_strBuffer += static_cast<char>(c);
                        break;
                    case '\b':
                        m_strBuffer += 'b';
                        break;
                    case '\t':
                        m_strBuffer += 't';
                        break;
                    case '\n':
                        m_strBuffer += 'n';
                        break;
                    case '\f':
                        m_strBuffer += 'f';
                        break;
                    case '\r':
                        m_strBuffer += 'r';
                        break;
                    default:
                        m_strBuffer += "u00";
                        m_strBuffer += kHex[c >> 4];
                        m_strBuffer += kHex[c & 0xF];
                }
                plainFrom = ++i;
                continue;
            }
            const size_t n = CNameText::Sequence(s, i);
            if (n == 0) {  // not expected: the callers pass well-formed text
                ++i;
                continue;
            }
            const uint32_t cp = CNameText::CodePoint(s, i, n);
            if ((cp >= 0x80 && cp < 0xA0) || CNameText::IsHiddenFormat(cp)) {
                flushPlain(i);
                if (cp > 0xFFFF) {
                    AppendUnicodeEscape(0xD800 + ((cp - 0x10000) >> 10));
                    AppendUnicodeEscape(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    AppendUnicodeEscape(cp);
                }
                plainFrom = i + n;
            }
            i += n;
        }
        flushPlain(s.size());
        m_strBuffer += '"';
    }
    void String(std::string_view value) {
        Prefix();
        AppendQuoted(value);
        ValueEnded();
    }

    void WriteOut() {
        m_out.write(m_strBuffer.data(), static_cast<std::streamsize>(m_strBuffer.size()));
        m_strBuffer.clear();
    }
};

CJsonOut::CJsonOut(std::ostream& out) : m_pImpl(std::make_unique<Impl>(out)) {}

CJsonOut::~CJsonOut() { Flush(); }

void CJsonOut::StartObject() { m_pImpl->Start(true); }
void CJsonOut::EndObject() { m_pImpl->End(); }
void CJsonOut::StartArray() { m_pImpl->Start(false); }
void CJsonOut::EndArray() { m_pImpl->End(); }

void CJsonOut::FlatObject(const std::string_view* keys, const std::string_view* texts, size_t count,
                          std::string_view boolKey, bool boolValue, std::string_view flagKey,
                          bool flag) {
    Impl& d = *m_pImpl;
    // The members as StartObject, Text and Bool would write them, made here
    // without a call per member: the rows of a table are most of a report.
    d.Start(true);
    for (size_t i = 0; i < count; ++i) {
        if (CNameText::IsValidUtf8(texts[i])) {
            d.Key(keys[i]);
            d.String(texts[i]);
        } else {
            Text(keys[i], texts[i]);
        }
    }
    d.Key(boolKey);
    d.Scalar(boolValue ? "true" : "false");
    if (flag && !flagKey.empty()) {
        d.Key(flagKey);
        d.Scalar("true");
    }
    d.End();
}

void CJsonOut::Key(std::string_view key) { m_pImpl->Key(key); }

std::string CJsonOut::KeyOf(std::string_view name) {
    if (CNameText::IsValidUtf8(name) && name.find('\\') == std::string_view::npos)
        return std::string(name);
    // A backslash stands for itself doubled, a byte that is not UTF-8 for
    // \xHH: the key gives back the name's bytes, and no name gives the key
    // of another.
    std::string key;
    key.reserve(name.size() + 8);
    for (size_t i = 0; i < name.size();) {
        const size_t n = CNameText::Sequence(name, i);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(name[i]);
            key += "\\x";
            key += kHex[b >> 4];
            key += kHex[b & 0xF];
            ++i;
        } else {
            if (name[i] == '\\') key += '\\';
            key.append(name.substr(i, n));
            i += n;
        }
    }
    return key;
}

bool CJsonOut::NameKey(std::string_view name) {
    if (CNameText::IsValidUtf8(name) && name.find('\\') == std::string_view::npos) {
        Key(name);
        return true;
    }
    Key(KeyOf(name));
    return false;
}

void CJsonOut::Text(std::string_view key, std::string_view value) {
    Impl& d = *m_pImpl;
    d.Key(key);
    if (CNameText::IsValidUtf8(value)) {
        d.String(value);
        return;
    }
    d.String(CNameText::ToValidUtf8(value));
    d.Key(std::string(key) + "_hex");
    d.String(CNameText::HexBytes(value));
}

void CJsonOut::Int(std::string_view key, int value) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    m_pImpl->Key(key);
    m_pImpl->Scalar(std::string_view(text, static_cast<size_t>(end - text)));
}

void CJsonOut::Uint64(std::string_view key, uint64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    m_pImpl->Key(key);
    m_pImpl->Scalar(std::string_view(text, static_cast<size_t>(end - text)));
}

void CJsonOut::Bool(std::string_view key, bool value) {
    m_pImpl->Key(key);
    m_pImpl->Scalar(value ? "true" : "false");
}

void CJsonOut::Flush() {
    if (!m_pImpl->m_bFlushed && m_pImpl->m_bComplete) {
        m_pImpl->m_strBuffer += '\n';
        m_pImpl->m_bFlushed = true;
    }
    m_pImpl->WriteOut();
}
