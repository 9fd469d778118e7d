/*
 * Finds the CLR metadata of a PE image, works out where its tables lie, and turns the ones that
 * tell what an assembly needs into a ClrInfo. CClrMetadata::Read takes the metadata's place from
 * the CLR header and has CTables::Locate record the heaps, the row counts and each known table's
 * offset. It then asks CTables for single column values and resolves those that are heap indexes
 * through String and Blob. Locate has to come first, since the other lookups rest on the sizes and
 * offsets it stores. A failure there ends the reading early with what has been gathered so far,
 * and smaller gaps give empty names or zero numbers.
 */
#include "analysis/pe/clr/ClrMetadata.h"

#include <array>
#include <bit>
#include <cstdio>
#include <set>
#include <utility>

#include "analysis/pe/clr/Sha1.h"

namespace {

constexpr unsigned kClrDirectory = 14;
constexpr uint32_t kMetadataSignature = 0x424A5342;  // "BSJB"
// The stream count is a 16-bit field of the image; this keeps the header loop in Locate short
// whatever it says.
constexpr size_t kMaxStreams = 32;

// The tables read here, and how many tables the schema below describes.
constexpr unsigned kModuleRef = 0x1A;
constexpr unsigned kImplMap = 0x1C;
constexpr unsigned kAssembly = 0x20;
constexpr unsigned kAssemblyRef = 0x23;
// One past the last table the schema describes (0x2C). Row counts are still read for all 64
// possible tables, but only the tables below this one get an offset and a row size.
constexpr unsigned kKnownTables = 0x2D;

// What a column of a metadata table holds (ECMA-335 II.22): a constant of 2
// or 4 bytes, an index into a heap, into one table, or a coded index.
enum ColumnKind : uint8_t { kFixed2, kFixed4, kString, kGuid, kBlob, kTable, kCoded };
// A width cannot be stored here, because for the index kinds it depends on the image's heap sizes
// and row counts; CTables::Width works it out.
struct Column {
    ColumnKind m_eKind;
    uint8_t m_nArg = 0;  // the table of kTable, the coded index of kCoded
};

// The coded indexes (II.24.2.6): the tables each may point into, by tag.
enum Coded : uint8_t {
    // The values index CodedIndexes(), so the order here and the order of the rows there must
    // change together.
    kTypeDefOrRef,
    kHasConstant,
    kHasCustomAttribute,
    kHasFieldMarshal,
    kHasDeclSecurity,
    kMemberRefParent,
    kHasSemantics,
    kMethodDefOrRef,
    kMemberForwarded,
    kImplementation,
    kCustomAttributeType,
    kResolutionScope,
    kTypeOrMethodDef,
    kCodedCount
};
// A coded index keeps its tag in the low m_nTagBits bits and a row number in the rest. Only its
// width is worked out here; no coded value is split into its parts.
struct CodedIndex {
    unsigned m_nTagBits;
    std::vector<uint8_t> m_vecTables;  // 0xFF: a tag no table has
};
const std::array<CodedIndex, kCodedCount>& CodedIndexes() {
    // Built once, on the first call. A table left out of a list could make Width answer 2 where
    // the image uses 4, which would shift the columns and tables behind it.
    static const std::array<CodedIndex, kCodedCount> coded = {{
        {2, {0x02, 0x01, 0x1B}},
        {2, {0x04, 0x08, 0x17}},
        {5, {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14,
             0x11, 0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B}},
        {1, {0x04, 0x08}},
        {2, {0x02, 0x06, 0x20}},
        {3, {0x02, 0x01, 0x1A, 0x06, 0x1B}},
        {1, {0x14, 0x17}},
        {1, {0x06, 0x0A}},
        {1, {0x04, 0x06}},
        {2, {0x26, 0x23, 0x27}},
        {3, {0xFF, 0xFF, 0x06, 0x0A, 0xFF}},
        {2, {0x00, 0x1A, 0x23, 0x01}},
        {1, {0x02, 0x06}},
    }};
    return coded;
}

// The columns of tables 0x00 to 0x2C, in order (II.22.2 to II.22.39).
const std::array<std::vector<Column>, kKnownTables>& Schema() {
    using C = Column;
    const C u2{kFixed2}, u4{kFixed4}, str{kString}, guid{kGuid}, blob{kBlob};
    const auto table = [](uint8_t t) { return C{kTable, t}; };
    const auto coded = [](Coded c) { return C{kCoded, static_cast<uint8_t>(c)}; };
    // The tables lie back to back with no offsets stored in the image, so a table can be found
    // only by adding up the sizes of those before it. That is why tables whose rows are not read
    // are described in full too: one wrong column would misplace the tables after it.
    static const std::array<std::vector<Column>, kKnownTables> schema = {{
        /* 00 Module */ {u2, str, guid, guid, guid},
        /* 01 TypeRef */ {coded(kResolutionScope), str, str},
        /* 02 TypeDef */ {u4, str, str, coded(kTypeDefOrRef), table(0x04), table(0x06)},
        /* 03 FieldPtr */ {table(0x04)},
        /* 04 Field */ {u2, str, blob},
        /* 05 MethodPtr */ {table(0x06)},
        /* 06 MethodDef */ {u4, u2, u2, str, blob, table(0x08)},
        /* 07 ParamPtr */ {table(0x08)},
        /* 08 Param */ {u2, u2, str},
        /* 09 InterfaceImpl */ {table(0x02), coded(kTypeDefOrRef)},
        /* 0A MemberRef */ {coded(kMemberRefParent), str, blob},
        /* 0B Constant */ {u2, coded(kHasConstant), blob},
        /* 0C CustomAttribute */ {coded(kHasCustomAttribute), coded(kCustomAttributeType), blob},
        /* 0D FieldMarshal */ {coded(kHasFieldMarshal), blob},
        /* 0E DeclSecurity */ {u2, coded(kHasDeclSecurity), blob},
        /* 0F ClassLayout */ {u2, u4, table(0x02)},
        /* 10 FieldLayout */ {u4, table(0x04)},
        /* 11 StandAloneSig */ {blob},
        /* 12 EventMap */ {table(0x02), table(0x14)},
        /* 13 EventPtr */ {table(0x14)},
        /* 14 Event */ {u2, str, coded(kTypeDefOrRef)},
        /* 15 PropertyMap */ {table(0x02), table(0x17)},
        /* 16 PropertyPtr */ {table(0x17)},
        /* 17 Property */ {u2, str, blob},
        /* 18 MethodSemantics */ {u2, table(0x06), coded(kHasSemantics)},
        /* 19 MethodImpl */ {table(0x02), coded(kMethodDefOrRef), coded(kMethodDefOrRef)},
        /* 1A ModuleRef */ {str},
        /* 1B TypeSpec */ {blob},
        /* 1C ImplMap */ {u2, coded(kMemberForwarded), str, table(0x1A)},
        /* 1D FieldRVA */ {u4, table(0x04)},
        /* 1E EncLog */ {u4, u4},
        /* 1F EncMap */ {u4},
        /* 20 Assembly */ {u4, u2, u2, u2, u2, u4, blob, str, str},
        /* 21 AssemblyProcessor */ {u4},
        /* 22 AssemblyOS */ {u4, u4, u4},
        /* 23 AssemblyRef */ {u2, u2, u2, u2, u4, blob, str, str, blob},
        /* 24 AssemblyRefProcessor */ {u4, table(0x23)},
        /* 25 AssemblyRefOS */ {u4, u4, u4, table(0x23)},
        /* 26 File */ {u4, str, blob},
        /* 27 ExportedType */ {u4, u4, str, str, coded(kImplementation)},
        /* 28 ManifestResource */ {u4, u4, str, coded(kImplementation)},
        /* 29 NestedClass */ {table(0x02), table(0x02)},
        /* 2A GenericParam */ {u2, u2, coded(kTypeOrMethodDef), str},
        /* 2B MethodSpec */ {coded(kMethodDefOrRef), blob},
        /* 2C GenericParamConstraint */ {table(0x2A), coded(kTypeDefOrRef)},
    }};
    return schema;
}

// The metadata of one image as located: its heaps and its tables.
class CTables {
public:
    // Keeps a reference to the image and the bare diagnostics pointer, so both must outlive the
    // object. The pointer may be null, and Say then drops its text.
    CTables(const CImageView& image, std::vector<std::string>* diagnostics)
        : m_image(image), m_pDiagnostics(diagnostics) {}

    // Fills the members below and the runtime version in info. Until it has succeeded the sizes
    // are zero, and lookups give nothing.
    bool Locate(uint32_t rva, uint32_t size, ClrInfo& info);
    // The rows of table t that its stream holds, at most kMaxRows.
    uint32_t Rows(unsigned t) const;
    // Column c of row r (0-based) of table t; nullopt when unreadable.
    std::optional<uint32_t> Value(unsigned t, uint32_t r, unsigned c) const;
    std::string String(uint32_t index) const;
    std::vector<uint8_t> Blob(uint32_t index, size_t maxBytes) const;
    void Say(std::string text) const {
        if (m_pDiagnostics) m_pDiagnostics->push_back(std::move(text));
    }

private:
    // A stream's place as an RVA of the image. The zero size of a stream that was not found puts
    // any index out of range, so String and Blob need no separate test for it.
    struct Heap {
        uint32_t m_nRva = 0;
        uint32_t m_nSize = 0;
    };
    // Right only once m_nHeapSizes and all of m_nRows are filled in.
    unsigned Width(const Column& column) const;

    const CImageView& m_image;
    std::vector<std::string>* m_pDiagnostics;
    Heap m_strings, m_blob, m_guid, m_tables;
    // Bits 0x01, 0x02 and 0x04 widen the indexes into the string, GUID and blob heaps to 4 bytes.
    uint8_t m_nHeapSizes = 0;
    // Widths must follow these declared counts even when the stream is cut short, since the
    // image's columns were laid out by them. There are 64 entries because the mask of present
    // tables has 64 bits.
    std::array<uint32_t, 64> m_nRows = {};              // as the stream declares them
    std::array<uint64_t, kKnownTables> m_nOffset = {};  // in the tables stream
    std::array<uint32_t, kKnownTables> m_nRowSize = {};
    std::array<uint32_t, kKnownTables> m_nRowsThere = {};  // rows the stream holds
};

unsigned CTables::Width(const Column& column) const {
    switch (column.m_eKind) {
        case kFixed2:
            return 2;
        case kFixed4:
            return 4;
        case kString:
            return m_nHeapSizes & 0x01 ? 4 : 2;
        case kGuid:
            return m_nHeapSizes & 0x02 ? 4 : 2;
        case kBlob:
            return m_nHeapSizes & 0x04 ? 4 : 2;
        case kTable:
            // A table of 65,535 rows is still indexed by 2 bytes, one of 65,536 by 4.
            return m_nRows[column.m_nArg] < 0x10000 ? 2 : 4;
        case kCoded: {
            const CodedIndex& coded = CodedIndexes()[column.m_nArg];
            uint32_t most = 0;
            // The 0xFF entries must be skipped, as m_nRows has only 64 elements.
            for (uint8_t t : coded.m_vecTables)
                if (t != 0xFF) most = std::max(most, m_nRows[t]);
            // The tag bits leave fewer bits for the row number, and the largest target table
            // decides for all. With 2 tag bits, 16,383 rows still fit in 2 bytes and 16,384 need
            // 4; with the 5 bits of kHasCustomAttribute the step comes at 2,048.
            return most < (1u << (16 - coded.m_nTagBits)) ? 2 : 4;
        }
    }
    return 4;
}

bool CTables::Locate(uint32_t rva, uint32_t size, ClrInfo& info) {
    // The root takes 16 bytes before the version string and 4 after it (flags and stream count).
    // With size at least 20, the subtraction in the version length test below cannot wrap.
    if (!m_image.IsReadable(rva, size) || size < 20) {
        Say("CLR metadata at RVA " + std::to_string(rva) + " lies outside the image");
        return false;
    }
    const auto signature = m_image.Read<uint32_t>(rva);
    const auto versionLength = m_image.Read<uint32_t>(rva + 12);
    if (!signature || *signature != kMetadataSignature || !versionLength) {
        Say("CLR metadata root has no BSJB signature");
        return false;
    }
    // This tests the unpadded length. Padding can add up to 3 bytes more, which the test on
    // afterVersion catches: size 30 with length 10 passes here, but the padded string ends at 28
    // and 28 + 4 is past 30.
    if (*versionLength > size - 20) {
        Say("CLR metadata version string runs past the metadata");
        return false;
    }
    info.m_strRuntimeVersion =
        m_image.ReadCString(rva + 16, std::min<uint32_t>(*versionLength, 255)).value_or("");
    // The version string is padded to 4 bytes; the stream count follows the flags.
    const uint32_t afterVersion = 16 + ((*versionLength + 3) & ~3u);
    // Skips the 2 bytes of flags. A version length of 12 puts the flags at 28, the count at 30 and
    // the first stream header at 32.
    const auto streams = m_image.Read<uint16_t>(rva + afterVersion + 2);
    if (afterVersion + 4 > size || !streams) {
        Say("CLR metadata stream headers run past the metadata");
        return false;
    }
    uint32_t at = afterVersion + 4;
    for (size_t s = 0; s < std::min<size_t>(*streams, kMaxStreams); ++s) {
        const auto offset = m_image.Read<uint32_t>(rva + at);
        const auto length = m_image.Read<uint32_t>(rva + at + 4);
        // Ends the list but keeps the streams found so far. The subtraction of at + 8 from size in
        // the next statement relies on this test.
        if (at + 8 > size || !offset || !length) break;
        const std::string name =
            m_image.ReadCString(rva + at + 8, std::min<uint32_t>(32, size - at - 8)).value_or("");
        // Steps over offset, length and the name with its NUL, padded to 4 bytes: "#~" takes 4
        // bytes, "#Blob" 8 and "#Strings" 12. This has to happen before the checks below, whose
        // continue would otherwise read the same header again.
        at += 8 + ((static_cast<uint32_t>(name.size()) + 4) & ~3u);
        // Compares by subtraction, because offset plus length could wrap in 32 bits.
        if (*offset > size || *length > size - *offset) {
            Say("CLR metadata stream " + name + " runs past the metadata");
            continue;
        }
        // Stream offsets count from the metadata root, not from the start of the image. If a name
        // occurs twice, the later stream replaces the earlier one.
        const Heap heap{rva + *offset, *length};
        if (name == "#Strings")
            m_strings = heap;
        else if (name == "#Blob")
            m_blob = heap;
        else if (name == "#GUID")
            m_guid = heap;
        else if (name == "#~" || name == "#-")
            m_tables = heap;
        if (at > size) break;
    }
    // 24 bytes come before the row counts, among them the heap size flags at 6 and the mask of
    // present tables at 8. A tables stream that was not found has size 0 and ends here too.
    if (m_tables.m_nSize < 24) {
        Say("CLR metadata has no tables stream");
        return false;
    }
    const uint32_t t0 = m_tables.m_nRva;
    m_nHeapSizes = m_image.Read<uint8_t>(t0 + 6).value_or(0);
    const uint64_t valid = m_image.Read<uint64_t>(t0 + 8).value_or(0);
    uint64_t offset = 24;
    // Only tables whose bit is set have a count, stored in table order. With bits 0 and 2 set, the
    // counts stand at 24 and 28 and the rows start at 32. Tables beyond the schema must be counted
    // as well, or the start of the rows would be wrong.
    for (unsigned t = 0; t < 64; ++t) {
        if (!(valid >> t & 1)) continue;
        const auto rows = m_image.Read<uint32_t>(t0 + static_cast<uint32_t>(offset));
        if (!rows || offset + 4 > m_tables.m_nSize) {
            Say("CLR metadata table row counts run past the tables stream");
            return false;
        }
        m_nRows[t] = *rows;
        offset += 4;
    }
    // Some writers put four more bytes after the counts; the flag says so.
    if (m_nHeapSizes & 0x40) offset += 4;
    // A second pass, since a column may index a table with a higher number, whose count the first
    // pass had not yet reached.
    for (unsigned t = 0; t < kKnownTables; ++t) {
        uint32_t rowSize = 0;
        for (const Column& column : Schema()[t]) rowSize += Width(column);
        m_nRowSize[t] = rowSize;
        m_nOffset[t] = offset;
        const uint64_t room = offset < m_tables.m_nSize ? m_tables.m_nSize - offset : 0;
        // No schema entry is without columns, so rowSize is never 0. A Module row with 2-byte heap
        // indexes takes 10 bytes; with 25 bytes of room, 3 declared rows become 2.
        m_nRowsThere[t] = static_cast<uint32_t>(std::min<uint64_t>(m_nRows[t], room / rowSize));
        // Tables after AssemblyRef are cut without a message, as none of them is read here.
        if (m_nRowsThere[t] < m_nRows[t] && t <= kAssemblyRef)
            Say("CLR metadata table 0x" + std::string(1, "0123456789ABCDEF"[t >> 4]) +
                "0123456789ABCDEF"[t & 15] + ": " + std::to_string(m_nRows[t]) +
                " rows declared, " + std::to_string(m_nRowsThere[t]) +
                " read (the tables stream ends first)");
        offset += static_cast<uint64_t>(m_nRowsThere[t]) * rowSize;
    }
    return true;
}

// A table over the limit adds its message on each call, so callers take the count once and keep
// it.
uint32_t CTables::Rows(unsigned t) const {
    if (m_nRowsThere[t] > CClrMetadata::kMaxRows) {
        Say("CLR metadata table of " + std::to_string(m_nRowsThere[t]) + " rows: the first " +
            std::to_string(CClrMetadata::kMaxRows) + " read");
        return CClrMetadata::kMaxRows;
    }
    return m_nRowsThere[t];
}

// Adds the widths of the columns before c to the start of the row. For column 3 of ImplMap with
// narrow indexes that is 2 + 2 + 2 = 6 bytes into it. The row is checked against the end of the
// stream only, so callers must keep r below Rows(t).
std::optional<uint32_t> CTables::Value(unsigned t, uint32_t r, unsigned c) const {
    uint64_t at = m_nOffset[t] + static_cast<uint64_t>(r) * m_nRowSize[t];
    for (unsigned i = 0; i < c; ++i) at += Width(Schema()[t][i]);
    const unsigned width = Width(Schema()[t][c]);
    if (at + width > m_tables.m_nSize) return std::nullopt;
    const uint32_t rva = m_tables.m_nRva + static_cast<uint32_t>(at);
    if (width == 2) {
        const auto value = m_image.Read<uint16_t>(rva);
        return value ? std::optional<uint32_t>(*value) : std::nullopt;
    }
    return m_image.Read<uint32_t>(rva);
}

// Callers pass UINT32_MAX for an index they could not read. No heap size exceeds that, so the
// result is an empty string.
std::string CTables::String(uint32_t index) const {
    if (index >= m_strings.m_nSize) return {};
    return m_image
        .ReadCString(m_strings.m_nRva + index,
                     std::min<size_t>(CClrMetadata::kMaxName, m_strings.m_nSize - index))
        .value_or("");
}

// Returns at most maxBytes of the blob, so a caller cannot tell a cut blob from one of exactly
// that size. A blob that cannot be read gives the same empty result as one of length 0.
std::vector<uint8_t> CTables::Blob(uint32_t index, size_t maxBytes) const {
    if (index >= m_blob.m_nSize) return {};
    const uint32_t at = m_blob.m_nRva + index;
    const uint8_t first = m_image.Read<uint8_t>(at).value_or(0);
    // A compressed length of 1, 2 or 4 bytes (II.23.2).
    uint32_t length = 0, head = 1;
    // A first byte of 0x08 means 8 bytes. The bytes 0x81 0x20 mean 0x01 << 8 | 0x20 = 288, and
    // 0xC0 0x00 0x40 0x00 mean 16,384. A first byte of 0xE0 or above matches no form and leaves
    // the length at 0.
    if ((first & 0x80) == 0) {
        length = first;
    } else if ((first & 0xC0) == 0x80) {
        length = (first & 0x3Fu) << 8 | m_image.Read<uint8_t>(at + 1).value_or(0);
        head = 2;
    } else if ((first & 0xE0) == 0xC0) {
        uint8_t b[4] = {};
        if (!m_image.ReadBytes(at, b, 4)) return {};
        length = (b[0] & 0x1Fu) << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        head = 4;
    }
    // The head is tested first so that the second subtraction cannot wrap. The full length must
    // fit the heap even when the caller wants only a few bytes.
    if (head > m_blob.m_nSize - index || length > m_blob.m_nSize - index - head) return {};
    std::vector<uint8_t> bytes(std::min<size_t>(length, maxBytes));
    if (!m_image.ReadBytes(at + head, bytes.data(), bytes.size())) return {};
    return bytes;
}

// Expects the four version numbers in adjacent columns from first on: 1 for Assembly, whose column
// 0 is something else, and 0 for AssemblyRef. A number that cannot be read shows as 0.
std::string VersionText(const CTables& tables, unsigned t, uint32_t r, unsigned first) {
    std::string text;
    for (unsigned c = first; c < first + 4; ++c) {
        if (c != first) text += '.';
        text += std::to_string(tables.Value(t, r, c).value_or(0));
    }
    return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 15];
    }
    return text;
}

}  // namespace

// Flags of 0x0340 give "stdcall" (0x0300) and "supports_last_error" (0x0040). The convention is a
// number within its mask, not a set of bits, hence the switch.
std::vector<std::string> ClrInfo::PInvoke::FlagWords() const {
    std::vector<std::string> words;
    switch (m_nFlags & kCallConvMask) {
        case 0:
            break;
        case kCallConvWinapi:
            words.emplace_back("winapi");
            break;
        case kCallConvCdecl:
            words.emplace_back("cdecl");
            break;
        case kCallConvStdcall:
            words.emplace_back("stdcall");
            break;
        case kCallConvThiscall:
            words.emplace_back("thiscall");
            break;
        case kCallConvFastcall:
            words.emplace_back("fastcall");
            break;
        default:  // no convention has the value
            // 0x0600 and 0x0700 arrive here and become "calling_convention_6" and
            // "calling_convention_7".
            words.push_back("calling_convention_" +
                            std::to_string((m_nFlags & kCallConvMask) >> 8));
    }
    if (m_nFlags & kSupportsLastError) words.emplace_back("supports_last_error");
    // Each of these two holds "enabled" (1) or "disabled" (2); 0 leaves the default.
    if ((m_nFlags & kBestFitMask) == 0x0010) words.emplace_back("best_fit");
    // The two bits are compared as one value, so a field with both set adds neither word; the
    // unmappable character field below works the same way.
    if ((m_nFlags & kBestFitMask) == 0x0020) words.emplace_back("no_best_fit");
    if ((m_nFlags & kThrowOnUnmappableMask) == 0x1000)
        words.emplace_back("throw_on_unmappable_char");
    if ((m_nFlags & kThrowOnUnmappableMask) == 0x2000)
        words.emplace_back("no_throw_on_unmappable_char");
    return words;
}

std::string CClrMetadata::PublicKeyToken(const std::vector<uint8_t>& key) {
    const CSha1::Digest digest = CSha1::Of(key.data(), key.size());
    // Of the 20 bytes of the digest, this takes byte 19 down to byte 12.
    return Hex(std::vector<uint8_t>(digest.rbegin(), digest.rbegin() + 8));
}

std::optional<ClrInfo> CClrMetadata::Read(const CImageView& image,
                                          std::vector<std::string>* diagnostics) {
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(kClrDirectory);
    if (dir.VirtualAddress == 0 || dir.Size == 0) return std::nullopt;
    ClrInfo info;
    // The CLR header: its size, the runtime's version, the metadata's place, flags.
    const auto metadataRva = image.Read<uint32_t>(dir.VirtualAddress + 8);
    const auto metadataSize = image.Read<uint32_t>(dir.VirtualAddress + 12);
    const auto flags = image.Read<uint32_t>(dir.VirtualAddress + 16);
    // Returns an empty ClrInfo rather than none: the directory entry exists, so the image still
    // counts as having a CLR header.
    if (!metadataRva || !metadataSize || !flags) {
        if (diagnostics) diagnostics->push_back("CLR header lies outside the image");
        return info;
    }
    info.m_nFlags = *flags;
    CTables tables(image, diagnostics);
    if (!tables.Locate(*metadataRva, *metadataSize, info)) return info;

    // Only the first row is used. The column numbers below are positions in the Schema() entry of
    // the table and must follow it.
    if (tables.Rows(kAssembly) > 0) {
        ClrInfo::AssemblyName own;
        own.m_strVersion = VersionText(tables, kAssembly, 0, 1);
        own.m_strName = tables.String(tables.Value(kAssembly, 0, 7).value_or(UINT32_MAX));
        own.m_strCulture = tables.String(tables.Value(kAssembly, 0, 8).value_or(UINT32_MAX));
        // Asking for one byte is enough to learn whether the assembly holds a key.
        own.m_bFullKey =
            !tables.Blob(tables.Value(kAssembly, 0, 6).value_or(UINT32_MAX), 1).empty();
        info.m_optAssembly = std::move(own);
    }
    const uint32_t refs = tables.Rows(kAssemblyRef);
    for (uint32_t r = 0; r < refs; ++r) {
        ClrInfo::AssemblyName ref;
        ref.m_strVersion = VersionText(tables, kAssemblyRef, r, 0);
        ref.m_strName = tables.String(tables.Value(kAssemblyRef, r, 6).value_or(UINT32_MAX));
        ref.m_strCulture = tables.String(tables.Value(kAssemblyRef, r, 7).value_or(UINT32_MAX));
        ref.m_bFullKey = tables.Value(kAssemblyRef, r, 4).value_or(0) & ClrInfo::kAssemblyPublicKey;
        // The flag decides what the blob is: a whole key to be hashed, or a token of 8 bytes to be
        // shown as it stands. A shorter token blob leaves the token empty.
        const std::vector<uint8_t> key =
            tables.Blob(tables.Value(kAssemblyRef, r, 5).value_or(UINT32_MAX),
                        ref.m_bFullKey ? kMaxPublicKey : 8);
        // A whole key is bound by its token, as the run time makes it. A key
        // longer than any strong name's is cut short above: it has no token.
        if (ref.m_bFullKey && !key.empty() && key.size() < kMaxPublicKey)
            ref.m_strPublicKeyToken = PublicKeyToken(key);
        else if (!ref.m_bFullKey && key.size() == 8)
            ref.m_strPublicKeyToken = Hex(key);
        info.m_vecAssemblyRefs.push_back(std::move(ref));
    }
    const uint32_t moduleRefs = tables.Rows(kModuleRef);
    // A row whose name cannot be read is still added, with an empty name. The ImplMap loop finds a
    // module by its row number, so a skipped row would attach functions to the wrong DLL.
    for (uint32_t r = 0; r < moduleRefs; ++r)
        info.m_vecModuleRefs.push_back(
            {tables.String(tables.Value(kModuleRef, r, 0).value_or(UINT32_MAX)), {}});
    // Each P/Invoke declaration names its function and its ModuleRef; overloads
    // of one function give one row.
    std::set<std::pair<uint32_t, std::pair<std::string, uint16_t>>> seen;
    const uint32_t maps = tables.Rows(kImplMap);
    for (uint32_t r = 0; r < maps; ++r) {
        // Row numbers in metadata start at 1 and 0 means none, so scope 2 is m_vecModuleRefs[1]. A
        // value that cannot be read becomes 0 and is reported like a null one.
        const uint32_t scope = tables.Value(kImplMap, r, 3).value_or(0);
        if (scope == 0 || scope > info.m_vecModuleRefs.size()) {
            tables.Say("ImplMap row " + std::to_string(r + 1) + ": module " +
                       std::to_string(scope) + " is no ModuleRef");
            continue;
        }
        ClrInfo::PInvoke function;
        function.m_nFlags = static_cast<uint16_t>(tables.Value(kImplMap, r, 0).value_or(0));
        function.m_strName = tables.String(tables.Value(kImplMap, r, 2).value_or(UINT32_MAX));
        // The flags are part of the key, so one function declared with two calling conventions
        // stays as two entries. The first of equal declarations is kept, in row order.
        if (!seen.insert({scope, {function.m_strName, function.m_nFlags}}).second) continue;
        info.m_vecModuleRefs[scope - 1].m_vecFunctions.push_back(std::move(function));
    }
    return info;
}
