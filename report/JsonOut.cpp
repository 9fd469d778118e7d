#include "report/JsonOut.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pe/VersionResource.h"
#include "analysis/text/NameText.h"

namespace {

// Written out whenever this much has gathered.
constexpr size_t kFlushSize = 1 << 16;
// Deeper levels are indented as this one: the indentation of a document
// nested without end stays linear in its size.
constexpr size_t kMaxIndentLevel = 128;

constexpr char kHex[] = "0123456789ABCDEF";

// The bytes a JSON string cannot take as they are, or that need a look: the
// controls, '"', '\\' and every byte of a multi-byte sequence.
constexpr std::array<bool, 256> kNeedsLook = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

// A new line and the deepest indentation: each indentation is a piece of it.
const std::string kIndent = "\n" + std::string(kMaxIndentLevel * 2, ' ');

// The bytes being laid out, written to the stream whenever more room is
// needed (so in large writes); nothing is kept past that.
class Buffer {
public:
    explicit Buffer(std::ostream& out)
        : m_out(out), m_pData(new char[kFlushSize * 2]), m_nCapacity(kFlushSize * 2) {}
    /// Room for n bytes more; what is there may be written out first.
    void Ensure(size_t n) {
        if (m_nUsed + n > m_nCapacity) MakeRoom(n);
    }
    void Put(char c) {
        Ensure(1);
        m_pData[m_nUsed++] = c;
    }
    void Put(const char* p, size_t n) {
        Ensure(n);
        std::memcpy(m_pData.get() + m_nUsed, p, n);
        m_nUsed += n;
    }
    void Put(std::string_view s) { Put(s.data(), s.size()); }
    /// Where the next byte goes, with room for n bytes written there
    /// directly; Commit then says where they end.
    char* Reserve(size_t n) {
        Ensure(n);
        return m_pData.get() + m_nUsed;
    }
    void Commit(const char* end) { m_nUsed = static_cast<size_t>(end - m_pData.get()); }
    size_t Size() const { return m_nUsed; }
    /// Drops what came after size bytes, a size taken after the Reserve or
    /// Ensure that made room for them (making room writes out what is there).
    void Truncate(size_t size) { m_nUsed = size; }
    void WriteOut() {
        if (m_nUsed) m_out.write(m_pData.get(), static_cast<std::streamsize>(m_nUsed));
        m_nUsed = 0;
    }

private:
    void MakeRoom(size_t n) {
        WriteOut();
        if (n <= m_nCapacity) return;
        m_nCapacity = std::max(n, m_nCapacity * 2);
        m_pData.reset(new char[m_nCapacity]);
    }
    std::ostream& m_out;
    std::unique_ptr<char[]> m_pData;
    size_t m_nCapacity;
    size_t m_nUsed = 0;
};

}  // namespace

// The document is laid out as it goes into one buffer (two spaces a level,
// a member a line, "[]" and "{}" when empty), which goes to the stream in
// large writes: nothing of a finished piece is kept.
struct CJsonOut::Impl {
    Impl(std::ostream& out, bool oneLine) : m_strBuffer(out), m_bOneLine(oneLine) {}
    Buffer m_strBuffer;
    bool m_bOneLine;  // no new lines nor indentation: a JSON Lines record
    // How much of kIndent comes before a value at level.
    size_t IndentOf(size_t level) const {
        return m_bOneLine ? 0 : 1 + std::min(level, kMaxIndentLevel) * 2;
    }
    // One per open object or array: how many values (members) it holds yet.
    struct Level {
        bool m_bObject;
        size_t m_nCount = 0;
    };
    std::vector<Level> m_vecLevels;
    bool m_bAfterKey = false;  // a member name was written; its value comes next
    // What comes before a member of a flat object: a comma, the new line and
    // indentation, the quoted key and ": ", for the keys met (a table's rows
    // have the same few).
    // The keys of flat objects are the program's constants: a key is known
    // by where its text is, never compared byte by byte.
    struct MemberText {
        const char* m_pKey;
        size_t m_nKeySize;
        size_t m_nIndent;
        std::string m_strText;
    };
    std::vector<MemberText> m_vecPrefixes;
    // Which prefix the member at each place of the last flat object had:
    // rows of one table have their members in the same order.
    std::vector<size_t> m_vecLastAt;
    const std::string& MemberPrefix(std::string_view key, size_t indent, size_t place) {
        const auto same = [&](const MemberText& p) {
            return p.m_pKey == key.data() && p.m_nKeySize == key.size() && p.m_nIndent == indent;
        };
        if (place < m_vecLastAt.size() && m_vecLastAt[place] < m_vecPrefixes.size() &&
            same(m_vecPrefixes[m_vecLastAt[place]]))
            return m_vecPrefixes[m_vecLastAt[place]].m_strText;
        if (place >= m_vecLastAt.size()) m_vecLastAt.resize(place + 1, SIZE_MAX);
        for (size_t k = 0; k < m_vecPrefixes.size(); ++k)
            if (same(m_vecPrefixes[k])) {
                m_vecLastAt[place] = k;
                return m_vecPrefixes[k].m_strText;
            }
        std::string text = ",";
        text.append(kIndent.data(), indent);
        text += '"';
        text.append(key);
        text += "\": ";
        // A handful of keys at a few depths; past that, the oldest goes.
        if (m_vecPrefixes.size() >= 64) {
            m_vecPrefixes.erase(m_vecPrefixes.begin());
            std::fill(m_vecLastAt.begin(), m_vecLastAt.end(), SIZE_MAX);
        }
        m_vecPrefixes.push_back(MemberText{key.data(), key.size(), indent, std::move(text)});
        m_vecLastAt[place] = m_vecPrefixes.size() - 1;
        return m_vecPrefixes.back().m_strText;
    }
    bool m_bComplete = false;  // the top value has ended
    bool m_bFlushed = false;

    void Indent(size_t level) { m_strBuffer.Put(kIndent.data(), IndentOf(level)); }
    // What comes before a value or a member name: a comma, a new line, the
    // indentation. A value after its member name follows ": ".
    void Prefix() {
        if (m_bAfterKey) {
            m_bAfterKey = false;
            return;
        }
        if (m_vecLevels.empty()) return;
        Level& level = m_vecLevels.back();
        if (level.m_nCount++ > 0) m_strBuffer.Put(',');
        Indent(m_vecLevels.size());
    }
    void ValueEnded() {
        if (m_vecLevels.empty()) m_bComplete = true;
        if (m_strBuffer.Size() >= kFlushSize) m_strBuffer.WriteOut();
    }
    void Start(bool object) {
        Prefix();
        m_strBuffer.Put(object ? '{' : '[');
        m_vecLevels.push_back(Level{object});
    }
    void End() {
        if (m_vecLevels.empty()) return;
        const Level level = m_vecLevels.back();
        m_vecLevels.pop_back();
        if (level.m_nCount > 0) Indent(m_vecLevels.size());
        m_strBuffer.Put(level.m_bObject ? '}' : ']');
        ValueEnded();
    }
    void Key(std::string_view key) {
        Prefix();
        AppendQuoted(key);
        m_strBuffer.Put(": ", 2);
        m_bAfterKey = true;
    }
    void Scalar(std::string_view text) {
        Prefix();
        m_strBuffer.Put(text);
        ValueEnded();
    }

    void AppendUnicodeEscape(uint32_t unit) {
        const char escape[6] = {'\\',
                                'u',
                                kHex[(unit >> 12) & 0xF],
                                kHex[(unit >> 8) & 0xF],
                                kHex[(unit >> 4) & 0xF],
                                kHex[unit & 0xF]};
        m_strBuffer.Put(escape, 6);
    }
    // s (well-formed UTF-8) as a JSON string. Besides what JSON must escape,
    // the C1 controls and the invisible format characters are written as
    // \uHHHH: the text means the same, and a terminal or viewer shown the
    // document is not turned by them.
    // Returns false, having written nothing, when s is not well-formed UTF-8
    // (the caller then writes it otherwise).
    bool AppendQuoted(std::string_view s) {
        // Room for the longest escaped form (six bytes a byte) first: nothing
        // of the text is written out before it ends, so it can be taken back.
        // Where it starts is known only once that room is made, as making it
        // may write out what came before.
        char* out = m_strBuffer.Reserve(s.size() * 6 + 2);
        const size_t start = m_strBuffer.Size();
        *out++ = '"';
        // Most texts are plain ASCII: copied as they are checked.
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        size_t plain = 0;
        // Eight bytes at a time while none of them needs a look (a control,
        // '"', '\\' or a byte of a multi-byte sequence), then byte by byte.
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        const auto hasByte = [](uint64_t x, uint64_t b) {
            const uint64_t y = x ^ (kOnes * b);
            return (y - kOnes) & ~y & kHighs;
        };
        while (plain + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, bytes + plain, 8);
            const uint64_t look = ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs) |
                                  hasByte(word, '"') | hasByte(word, '\\');
            if (look) break;
            std::memcpy(out, &word, 8);
            out += 8;
            plain += 8;
        }
        while (plain < s.size() && !kNeedsLook[bytes[plain]]) *out++ = s[plain++];
        if (plain == s.size()) {
            *out++ = '"';
            m_strBuffer.Commit(out);
            return true;
        }
        m_strBuffer.Commit(out);
        size_t plainFrom = plain;
        const auto flushPlain = [&](size_t to) {
            m_strBuffer.Put(s.data() + plainFrom, to - plainFrom);
        };
        for (size_t i = plain; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            if (c < 0x80) {
                flushPlain(i);
                m_strBuffer.Put('\\');
                switch (c) {
                    case '"':
                    case '\\':
                        m_strBuffer.Put(static_cast<char>(c));
                        break;
                    case '\b':
                        m_strBuffer.Put('b');
                        break;
                    case '\t':
                        m_strBuffer.Put('t');
                        break;
                    case '\n':
                        m_strBuffer.Put('n');
                        break;
                    case '\f':
                        m_strBuffer.Put('f');
                        break;
                    case '\r':
                        m_strBuffer.Put('r');
                        break;
                    default: {
                        const char escape[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                        m_strBuffer.Put(escape, 5);
                    }
                }
                plainFrom = ++i;
                continue;
            }
            const size_t n = CNameText::Sequence(s, i);
            if (n == 0) {
                m_strBuffer.Truncate(start);
                return false;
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
        m_strBuffer.Put('"');
        return true;
    }
    // A text value: well-formed UTF-8 as it is; else with U+FFFD for each bad
    // byte, and its bytes in hexadecimal in a member KEY_hex after it.
    void TextMember(std::string_view key, std::string_view value) {
        Key(key);
        Prefix();
        if (!AppendQuoted(value)) {
            AppendQuoted(CNameText::ToValidUtf8(value));
            ValueEnded();
            Key(std::string(key) + "_hex");
            String(CNameText::HexBytes(value));
            return;
        }
        ValueEnded();
    }
    void String(std::string_view value) {
        Prefix();
        AppendQuoted(value);
        ValueEnded();
    }
};

CJsonOut::CJsonOut(std::ostream& out, bool oneLine)
    : m_pImpl(std::make_unique<Impl>(out, oneLine)) {}

CJsonOut::~CJsonOut() { Flush(); }

void CJsonOut::StartObject() { m_pImpl->Start(true); }
void CJsonOut::EndObject() { m_pImpl->End(); }
void CJsonOut::StartArray() { m_pImpl->Start(false); }
void CJsonOut::EndArray() { m_pImpl->End(); }

void CJsonOut::FlatObject(const std::string_view* keys, const std::string_view* texts, size_t count,
                          std::string_view boolKey, bool boolValue, std::string_view flagKey,
                          bool flag) {
    Impl& d = *m_pImpl;
    Buffer& out = d.m_strBuffer;
    // The members as StartObject, Text and Bool would write them, laid out
    // here in one piece: the rows of a table are most of a report. Keys are
    // the program's own, plain ASCII.
    d.Start(true);
    const size_t indent = d.IndentOf(d.m_vecLevels.size());
    bool first = true;
    size_t place = 0;
    const auto member = [&](std::string_view key, size_t valueRoom) {
        // ",\n    \"key\": " made once for each key and depth, then copied.
        const std::string& prefix = d.MemberPrefix(key, indent, place++);
        out.Ensure(prefix.size() + valueRoom);
        if (first)
            out.Put(prefix.data() + 1, prefix.size() - 1);
        else
            out.Put(prefix);
        first = false;
    };
    for (size_t i = 0; i < count; ++i) {
        member(keys[i], texts[i].size() * 6 + 2);
        if (d.AppendQuoted(texts[i])) continue;
        // Not UTF-8: U+FFFD for each bad byte, and the bytes in KEY_hex.
        d.AppendQuoted(CNameText::ToValidUtf8(texts[i]));
        // Its KEY_hex member is made here: that key is no constant.
        const std::string hex = CNameText::HexBytes(texts[i]);
        out.Put(',');
        out.Put(kIndent.data(), indent);
        d.AppendQuoted(std::string(keys[i]) + "_hex");
        out.Put(": ", 2);
        d.AppendQuoted(hex);
    }
    member(boolKey, 5);
    out.Put(boolValue ? std::string_view("true") : std::string_view("false"));
    if (flag && !flagKey.empty()) {
        member(flagKey, 4);
        out.Put("true", 4);
    }
    d.m_vecLevels.back().m_nCount = 1;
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
    const std::string key = KeyOf(name);
    Key(key);
    return key == name;
}

void CJsonOut::Text(std::string_view key, std::string_view value) {
    m_pImpl->TextMember(key, value);
}

void CJsonOut::Element(std::string_view value) {
    m_pImpl->String(CNameText::IsValidUtf8(value) ? std::string(value)
                                                  : CNameText::ToValidUtf8(value));
}

void CJsonOut::Version(std::string_view key, const VersionInfo& version) {
    Key(key);
    StartObject();
    for (const auto& [name, value] : version.m_vecStrings) {
        NameKey(name);
        Element(value);
    }
    if (!version.m_strFixedFileVersion.empty())
        Text("fixed_file_version", version.m_strFixedFileVersion);
    if (!version.m_strFixedProductVersion.empty())
        Text("fixed_product_version", version.m_strFixedProductVersion);
    EndObject();
}

void CJsonOut::TextArray(std::string_view key, const std::vector<std::string>& values) {
    if (values.empty()) return;
    Key(key);
    StartArray();
    for (const std::string& value : values) Element(value);
    EndArray();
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

void CJsonOut::Null(std::string_view key) {
    m_pImpl->Key(key);
    m_pImpl->Scalar("null");
}

char* CJsonOut::Reserve(size_t n) { return m_pImpl->m_strBuffer.Reserve(n); }

void CJsonOut::Commit(const char* end) {
    m_pImpl->m_strBuffer.Commit(end);
    if (m_pImpl->m_strBuffer.Size() >= kFlushSize) m_pImpl->m_strBuffer.WriteOut();
}

std::string_view CJsonOut::Indentation(size_t depth) const {
    return {kIndent.data(), m_pImpl->IndentOf(m_pImpl->m_vecLevels.size() + depth)};
}

bool CJsonOut::HasElements() const {
    return !m_pImpl->m_vecLevels.empty() && m_pImpl->m_vecLevels.back().m_nCount > 0;
}

void CJsonOut::AddElements(size_t count) {
    if (!m_pImpl->m_vecLevels.empty()) m_pImpl->m_vecLevels.back().m_nCount += count;
}

void CJsonOut::Flush() {
    if (!m_pImpl->m_bFlushed && m_pImpl->m_bComplete) {
        m_pImpl->m_strBuffer.Put('\n');
        m_pImpl->m_bFlushed = true;
    }
    m_pImpl->m_strBuffer.WriteOut();
}
