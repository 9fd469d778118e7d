// The rows of a function list laid out in one piece each give the bytes the
// general writer gives for their members one by one, whatever the rows hold,
// wherever the array is, and across the writer's buffer.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "analysis/pe/FunctionInfo.h"
#include "analysis/text/Demangler.h"
#include "report/JsonOut.h"
#include "report/JsonRows.h"
#include "tests/support/AwkwardRows.h"

namespace {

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
    for (const AwkwardRow& c : AwkwardRows()) {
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
    for (const AwkwardRow& c : AwkwardRows()) c.m_fnAdd(all);
    ExpectSame(all);
    FunctionInfoArray reversed;
    for (auto c = AwkwardRows().rbegin(); c != AwkwardRows().rend(); ++c) c->m_fnAdd(reversed);
    ExpectSame(reversed);
    ExpectSame(FunctionInfoArray());
}

TEST(JsonRowsTest, RowsPastTheWritersBufferAreWrittenAsTheirMembersWouldBe) {
    // Some hundreds of kilobytes: the rows are laid out across many writes
    // of the buffer, an awkward one now and then, and a name longer than it.
    FunctionInfoArray rows;
    for (uint32_t i = 0; i < 6000; ++i) {
        const AwkwardRow& c = AwkwardRows()[i % AwkwardRows().size()];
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
