#include "analysis/pe/VersionResource.h"

#include <cstring>

#include "analysis/pe/PeFormat.h"
#include "analysis/pe/ResourceTable.h"

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One block: wLength, wValueLength, wType, a UTF-16 key, its value and its
// children, each on a 32-bit boundary of the resource.
struct Block {
    size_t m_nStart = 0;
    size_t m_nEnd = 0;  // past its last byte (within its parent)
    std::u16string m_key;
    size_t m_nValue = 0;       // offset of the value
    size_t m_nValueBytes = 0;  // its size in bytes (text: its characters times 2)
    size_t m_nChildren = 0;    // offset of the first child
};

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// The block at offset, inside [offset, end); none when it does not fit.
std::optional<Block> ReadBlock(const uint8_t* bytes, size_t offset, size_t end) {
    if (offset + 6 > end) return std::nullopt;
    const size_t length = Word(bytes + offset);
    if (length < 6 || length > end - offset) return std::nullopt;
    Block block;
    block.m_nStart = offset;
    block.m_nEnd = offset + length;
    const size_t valueLength = Word(bytes + offset + 2);
    const bool text = Word(bytes + offset + 4) == 1;
    size_t at = offset + 6;
    while (at + 2 <= block.m_nEnd && Word(bytes + at) != 0 &&
           block.m_key.size() < CVersionResource::kMaxChars) {
        block.m_key.push_back(static_cast<char16_t>(Word(bytes + at)));
        at += 2;
    }
    at += 2;  // the key's NUL
    block.m_nValue = std::min(Align4(at), block.m_nEnd);
    block.m_nValueBytes =
        std::min(text ? valueLength * 2 : valueLength, block.m_nEnd - block.m_nValue);
    block.m_nChildren = std::min(Align4(block.m_nValue + block.m_nValueBytes), block.m_nEnd);
    return block;
}

// The children of block, in order (a child that does not fit ends them).
std::vector<Block> Children(const uint8_t* bytes, const Block& block) {
    std::vector<Block> out;
    for (size_t at = block.m_nChildren;
         at < block.m_nEnd && out.size() < CVersionResource::kMaxStrings;) {
        const std::optional<Block> child = ReadBlock(bytes, at, block.m_nEnd);
        if (!child) break;
        out.push_back(*child);
        at = Align4(child->m_nEnd);
    }
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A text value: UTF-16 up to its NUL (or its end), at most kMaxChars.
std::string TextValue(const uint8_t* bytes, const Block& block) {
    std::u16string value;
    for (size_t at = block.m_nValue; at + 2 <= block.m_nValue + block.m_nValueBytes &&
                                     value.size() < CVersionResource::kMaxChars;
         at += 2) {
        const uint16_t c = Word(bytes + at);
        if (c == 0) break;
        value.push_back(static_cast<char16_t>(c));
    }
    return Utf8(value);
}

// The language of a string table's key "LLLLCCCC" (language, code page, in
// hexadecimal); none when the key is not of that form.
std::optional<uint16_t> LanguageOf(const std::u16string& key) {
    if (key.size() != 8) return std::nullopt;
    uint16_t language = 0;
    for (size_t i = 0; i < 8; ++i) {
        const char16_t c = key[i];
        unsigned digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = static_cast<unsigned>(c - u'0');
        else if (c >= u'a' && c <= u'f')
            digit = static_cast<unsigned>(c - u'a' + 10);
        else if (c >= u'A' && c <= u'F')
            digit = static_cast<unsigned>(c - u'A' + 10);
        else
            return std::nullopt;
        if (i < 4) language = static_cast<uint16_t>((unsigned{language} << 4) | digit);
    }
    return language;
}

// The table whose strings a report shows, the same whatever the machine's
// language: US English (any code page), else language-neutral, else the
// first. A module often carries several translations, in no set order.
const Block* ChosenTable(const std::vector<Block>& tables) {
    for (const uint16_t wanted : {uint16_t{0x0409}, uint16_t{0x0000}})
        for (const Block& table : tables)
            if (LanguageOf(table.m_key) == wanted) return &table;
    return &tables.front();
}

std::string Dotted(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
           std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

}  // namespace

std::string VersionInfo::Value(const std::string& key) const {
    for (const auto& [k, v] : m_vecStrings)
        if (k == key) return v;
    return {};
}

std::optional<VersionInfo> CVersionResource::Parse(const uint8_t* bytes, size_t size) {
    const std::optional<Block> root = ReadBlock(bytes, 0, size);
    if (!root || root->m_key != u"VS_VERSION_INFO") return std::nullopt;
    VersionInfo info;
    if (root->m_nValueBytes >= sizeof(pe::VS_FIXEDFILEINFO)) {
        pe::VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, bytes + root->m_nValue, sizeof fixed);
        if (fixed.dwSignature == pe::kFixedFileInfoSignature) {
            info.m_strFixedFileVersion = Dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
            info.m_strFixedProductVersion =
                Dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
        }
    }
    for (const Block& child : Children(bytes, *root)) {
        if (child.m_key != u"StringFileInfo") continue;
        const std::vector<Block> tables = Children(bytes, child);
        if (tables.empty()) break;
        for (const Block& entry : Children(bytes, *ChosenTable(tables)))
            info.m_vecStrings.emplace_back(Utf8(entry.m_key), TextValue(bytes, entry));
        break;
    }
    return info;
}

std::optional<VersionInfo> CVersionResource::Read(const CImageView& image,
                                                  std::vector<std::string>* diagnostics) {
    const std::vector<CResourceTable::Data> found =
        CResourceTable::OfType(image, CResourceTable::kTypeVersion, diagnostics);
    if (found.empty()) return std::nullopt;
    const std::vector<uint8_t> bytes = CResourceTable::Bytes(image, found.front(), kMaxBytes);
    std::optional<VersionInfo> info = Parse(bytes.data(), bytes.size());
    if (!info && diagnostics)
        diagnostics->push_back("version resource: not a VS_VERSIONINFO block that can be read");
    return info;
}
