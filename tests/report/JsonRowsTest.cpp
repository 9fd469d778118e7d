// The rows of a function list laid out in one piece each give the bytes the
// general writer gives for their members one by one, whatever the rows hold,
// wherever the array is, and across the writer's buffer.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/pe/FunctionInfo.h"
#include "analysis/text/Demangler.h"
#include "report/JsonOut.h"
#include "report/JsonRows.h"

namespace {

using AddRow = std::function<void(FunctionInfoArray&)>;

struct RowCase {
    const char* m_szWhat;
    AddRow m_fnAdd;
};

// Appends an import by name and marks it as the forward edge's row of from.
AddRow Forwarded(std::string name, std::string from, bool forwardMissing) {
    return [=](FunctionInfoArray& rows) {
        rows.AppendImportByName(7, 12, name, false);
        rows.SetForwardedFrom(rows.size() - 1, from);
        if (forwardMissing) rows.SetForwardMissing(rows.size() - 1);
    };
}

const std::vector<RowCase>& Cases() {
    static const std::vector<RowCase> cases = {
        {"plain import", [](auto& r) { r.AppendImportByName(1, 253, "IsTextUnicode", false); }},
        {"hint 0, missing", [](auto& r) { r.AppendImportByName(2, 0, "RegCloseKey", true); }},
        {"hint 65535", [](auto& r) { r.AppendImportByName(123456, 65535, "Last", false); }},
        {"empty name", [](auto& r) { r.AppendImportByName(3, 1, "", false); }},
        {"eight plain bytes", [](auto& r) { r.AppendImportByName(4, 2, "ABCDEFGH", false); }},
        {"quote", [](auto& r) { r.AppendImportByName(5, 3, "say \"hi\"", false); }},
        {"backslash", [](auto& r) { r.AppendImportByName(6, 4, "back\\slash/slash", false); }},
        {"quote after eight bytes",
         [](auto& r) { r.AppendImportByName(6, 4, "12345678\"", false); }},
        {"backslash after eight bytes",
         [](auto& r) { r.AppendImportByName(6, 4, "12345678\\", false); }},
        {"control bytes",
         [](auto& r) {
             r.AppendImportByName(7, 5, std::string("ctl\x01\x1F\b\t\n\f\r\x7F", 12), false);
         }},
        {"escape late in a long name",
         [](auto& r) { r.AppendImportByName(8, 6, "SixteenPlainByte\x1B[2J", false); }},
        {"UTF-8",
         [](auto& r) { r.AppendImportByName(9, 7, "caf\xC3\xA9\xF0\x9F\x98\x80", false); }},
        {"C1 control and U+202E",
         [](auto& r) { r.AppendImportByName(10, 8, "a\xC2\x85z\xE2\x80\xAE", false); }},
        {"U+202E and not UTF-8 in the first eight bytes",
         [](auto& r) {
             r.AppendImportByName(10, 8,
                                  "\xE2\x80\xAE\xFF"
                                  "abcdefgh",
                                  false);
         }},
        {"not UTF-8 (name_hex)", [](auto& r) { r.AppendImportByName(11, 9, "caf\xE9\xFF", true); }},
        {"by ordinal 0", [](auto& r) { r.AppendImportByOrdinal(12, 0, false); }},
        {"by ordinal 65535, missing", [](auto& r) { r.AppendImportByOrdinal(13, 65535, true); }},
        {"by ordinal, resolved",
         [](auto& r) { r.AppendImportByOrdinal(14, 0x123, false, "Named"); }},
        {"by ordinal, resolved to an awkward name",
         [](auto& r) { r.AppendImportByOrdinal(15, 4, false, "Q\"\xE9"); }},
        {"forwarded from", Forwarded("RtlAllocateHeap", "HeapAlloc", false)},
        {"forwarded from by ordinal, forward missing", Forwarded("Gone", "#12", true)},
        {"forwarded from an awkward name", Forwarded("Fine", "tab\there", false)},
        {"export", [](auto& r) { r.AppendExport(1, 1, false, 0, "Alpha", 0x1000, ""); }},
        {"export, padded, RVA 0", [](auto& r) { r.AppendExport(2, 2, true, 1, "Beta", 0, ""); }},
        {"export, ordinal and RVA at 32 bits",
         [](auto& r) { r.AppendExport(3, 0xFFFFFFFFu, true, 2, "Top", 0xFFFFFFFFu, ""); }},
        {"export, negative ordinal",
         [](auto& r) { r.AppendExport(4, 0x80000000u, false, 65535, "Neg", 0x7FFFFFFF, ""); }},
        {"forwarder",
         [](auto& r) {
             r.AppendExport(5, 0x1234, true, 3, "Fwd", 0x12345, "NTDLL.RtlAllocateHeap");
         }},
        {"awkward forwarder",
         [](auto& r) { r.AppendExport(6, 17, true, 4, "Fwd2", 0, "NTDLL.\xE2\x80\xAE\xFF"); }},
        {"awkward export name",
         [](auto& r) { r.AppendExport(7, 18, true, 5, "x\\y\"z", 0x30, ""); }},
        {"export without a name", [](auto& r) { r.AppendExport(8, 10, false, -1, "", 0, ""); }},
        {"export without a name, padded",
         [](auto& r) { r.AppendExport(9, 0, true, -1, "", 0x40, ""); }},
        {"decorated name", [](auto& r) { r.AppendImportByName(16, 20, "?Fn@@YAXXZ", false); }},
        {"decorated export",
         [](auto& r) { r.AppendExport(10, 30, true, 6, "??0Widget@@QAE@XZ", 0x50, ""); }},
        {"row given as texts",
         [](auto& r) {
             r.push_back(FunctionInfo{"12(0xC)", "N/A", "N/A", "Text\xC3\xA9", "10", true, "R",
                                      true, "From"});
         }},
    };
    return cases;
}

// The document the general writer makes for rows as the member "rows" of an
// object nested depth objects deep (one line: a JSON Lines record).
std::string ByMembers(const FunctionInfoArray& rows, size_t depth, bool oneLine, bool demangle) {
    std::ostringstream out;
    {
        CJsonOut json(out, oneLine);
        for (size_t i = 0; i < depth; ++i) {
            json.StartObject();
            json.Text("before", "x");
            json.Key("inner");
        }
        json.StartObject();
        json.Key("rows");
        json.StartArray();
        for (const FunctionInfo& r : rows) {
            json.StartObject();
            json.Text("count", r.m_strCount);
            json.Text("ordinal", r.m_strOrdinal);
            json.Text("hint", r.m_strHint);
            json.Text("name", r.m_strFunctionName);
            json.Text("entry_point", r.m_strEntryPoint);
            if (!r.m_strResolvedName.empty()) json.Text("resolved_name", r.m_strResolvedName);
            if (!r.m_strForwardedFrom.empty()) json.Text("forwarded_from", r.m_strForwardedFrom);
            const std::string undecorated =
                demangle ? CDemangler::Undecorate(r.m_strFunctionName) : std::string();
            if (!undecorated.empty()) json.Text("undecorated", undecorated);
            json.Bool("missing", r.m_bMissing);
            if (r.m_bForwardMissing) json.Bool("forward_missing", true);
            json.EndObject();
        }
        json.EndArray();
        json.Text("after", "y");
        json.EndObject();
        for (size_t i = 0; i < depth; ++i) json.EndObject();
    }
    return out.str();
}

std::string InPieces(const FunctionInfoArray& rows, size_t depth, bool oneLine, bool demangle) {
    std::ostringstream out;
    {
        CJsonOut json(out, oneLine);
        for (size_t i = 0; i < depth; ++i) {
            json.StartObject();
            json.Text("before", "x");
            json.Key("inner");
        }
        json.StartObject();
        CJsonRows::Write(json, "rows", rows, demangle);
        json.Text("after", "y");
        json.EndObject();
        for (size_t i = 0; i < depth; ++i) json.EndObject();
    }
    return out.str();
}

struct Layout {
    size_t m_nDepth;
    bool m_bOneLine;
    bool m_bDemangle;
};
constexpr Layout kLayouts[] = {
    {0, false, false}, {2, false, false}, {2, false, true},
    {1, true, false},  {1, true, true},   {140, false, false},  // deeper than the indentation goes
};

void ExpectSame(const FunctionInfoArray& rows) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE("depth " + std::to_string(l.m_nDepth) + (l.m_bOneLine ? ", one line" : "") +
                     (l.m_bDemangle ? ", demangled" : ""));
        EXPECT_EQ(InPieces(rows, l.m_nDepth, l.m_bOneLine, l.m_bDemangle),
                  ByMembers(rows, l.m_nDepth, l.m_bOneLine, l.m_bDemangle));
    }
}

TEST(JsonRowsTest, EachRowAloneIsWrittenAsItsMembersWouldBe) {
    for (const RowCase& c : Cases()) {
        SCOPED_TRACE(c.m_szWhat);
        FunctionInfoArray rows;
        c.m_fnAdd(rows);
        ExpectSame(rows);
    }
}

TEST(JsonRowsTest, RowsTogetherAreWrittenAsTheirMembersWouldBe) {
    // Every kind after every other: a row the general writer writes between
    // rows laid out in pieces, first and last.
    FunctionInfoArray all;
    for (const RowCase& c : Cases()) c.m_fnAdd(all);
    ExpectSame(all);
    FunctionInfoArray reversed;
    for (auto c = Cases().rbegin(); c != Cases().rend(); ++c) c->m_fnAdd(reversed);
    ExpectSame(reversed);
    ExpectSame(FunctionInfoArray());
}

TEST(JsonRowsTest, RowsPastTheWritersBufferAreWrittenAsTheirMembersWouldBe) {
    // Some hundreds of kilobytes: the rows are laid out across many writes
    // of the buffer, an awkward one now and then, and a name longer than it.
    FunctionInfoArray rows;
    for (uint32_t i = 0; i < 6000; ++i) {
        const RowCase& c = Cases()[i % Cases().size()];
        if (i % 7 == 0)
            rows.AppendImportByName(i, static_cast<uint16_t>(i), std::string(i % 97, 'n'), false);
        else
            c.m_fnAdd(rows);
    }
    rows.AppendImportByName(1, 1, std::string(300000, 'L'), false);
    const std::string written = InPieces(rows, 1, false, false);
    EXPECT_GT(written.size(), size_t{1} << 20);
    EXPECT_EQ(written, ByMembers(rows, 1, false, false));
}

}  // namespace
