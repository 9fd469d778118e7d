// The streamed JSON writer: a row written in one piece gives the same bytes
// as its members written one by one, whatever its texts hold.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "analysis/text/NameText.h"
#include "report/JsonOut.h"

namespace {

const std::string_view kKeys[] = {"count", "name"};

std::string ByMembers(const std::vector<std::array<std::string, 2>>& rows) {
    std::ostringstream out;
    {
        CJsonOut json(out);
        json.StartObject();
        json.Key("rows");
        json.StartArray();
        for (const auto& r : rows) {
            json.StartObject();
            json.Text("count", r[0]);
            json.Text("name", r[1]);
            json.Bool("missing", r[1].empty());
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    return out.str();
}

std::string InOnePiece(const std::vector<std::array<std::string, 2>>& rows) {
    std::ostringstream out;
    {
        CJsonOut json(out);
        json.StartObject();
        json.Key("rows");
        json.StartArray();
        for (const auto& r : rows) {
            const std::string_view texts[] = {r[0], r[1]};
            json.FlatObject(kKeys, texts, 2, "missing", r[1].empty());
        }
        json.EndArray();
        json.EndObject();
    }
    return out.str();
}

TEST(JsonOutTest, AFlatObjectIsWrittenAsItsMembersWouldBe) {
    const std::vector<std::array<std::string, 2>> rows = {
        {"1", "GetProcAddress"},
        {"2", ""},
        {"3", "quote\" back\\slash /slash"},
        {"4", std::string("ctl\x01\x1F\b\t\n\f\r\x7F", 11)},
        {"5", "caf\xE9 and caf\xC3\xA9"},  // a Latin-1 byte: U+FFFD and name_hex
        {"6", "\xF0\x9F\x98\x80"},
    };
    const std::string expected = ByMembers(rows);
    EXPECT_EQ(InOnePiece(rows), expected);
    EXPECT_NE(expected.find("\"name_hex\": \"636166e920616e6420636166c3a9\""), std::string::npos);
    // One row, and none.
    EXPECT_EQ(InOnePiece({rows[0]}), ByMembers({rows[0]}));
    EXPECT_EQ(InOnePiece({}), ByMembers({}));
}

// Member names taken from files: no two names give one key, the key gives
// back the bytes, and a name that is plain text keeps its key.
TEST(JsonOutTest, MemberNamesOfFileNamesAreUniqueAndReversible) {
    struct Case {
        std::string m_strName;
        std::string m_strKey;
    };
    const Case cases[] = {
        {"KERNEL32.DLL", "KERNEL32.DLL"},
        {"caf\xC3\xA9.DLL", "caf\xC3\xA9.DLL"},
        {"\xFF"
         "A.DLL",
         "\\xFFA.DLL"},
        {"\xFE"
         "A.DLL",
         "\\xFEA.DLL"},
        // Plain text that looks like an escape is not the escaped byte.
        {"\\xFFA.DLL", "\\\\xFFA.DLL"},
        {"A\\B.DLL", "A\\\\B.DLL"},
    };
    std::set<std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strKey);
        EXPECT_EQ(CJsonOut::KeyOf(c.m_strName), c.m_strKey);
        EXPECT_TRUE(keys.insert(CJsonOut::KeyOf(c.m_strName)).second);
    }
}

// What would turn or hide the text of a viewer or terminal shown the
// document is written as an escape; the text it stands for is the same.
TEST(JsonOutTest, FormatCharactersAndC1ControlsAreEscaped) {
    std::ostringstream out;
    {
        CJsonOut json(out);
        json.StartObject();
        json.Text("name",
                  "evil\xE2\x80\xAElld.exe \xC2\x9B"
                  "1m x\xF3\xA0\x81\x81 caf\xC3\xA9");
        json.NameKey("k\xE2\x80\x8B");
        json.StartArray();
        json.EndArray();
        json.Int("n", -3);
        json.EndObject();
    }
    EXPECT_EQ(out.str(),
              "{\n  \"name\": \"evil\\u202Elld.exe \\u009B1m x\\uDB40\\uDC41 caf\xC3\xA9\",\n"
              "  \"k\\u200B\": [],\n  \"n\": -3\n}\n");
}

// Texts are escaped wherever in them the byte comes, after long plain runs too.
TEST(JsonOutTest, EscapesComeOutAtAnyPlace) {
    struct Case {
        std::string m_strText;
        std::string m_strJson;
    };
    const Case cases[] = {
        {"abcdefghijklmnop", "\"abcdefghijklmnop\""},
        {"abcdefgh\"ijk", "\"abcdefgh\\\"ijk\""},
        {"abcdefghijklmno\\", "\"abcdefghijklmno\\\\\""},
        {std::string("abcdefghijklmnop\x01", 17), "\"abcdefghijklmnop\\u0001\""},
        {"abcdefghijklmnop\xC3\xA9q", "\"abcdefghijklmnop\xC3\xA9q\""},
        {"abcdefghijklmnop\xE2\x80\xAE", "\"abcdefghijklmnop\\u202E\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strJson);
        std::ostringstream out;
        {
            CJsonOut json(out);
            json.StartObject();
            json.Text("t", c.m_strText);
            json.EndObject();
        }
        EXPECT_EQ(out.str(), "{\n  \"t\": " + c.m_strJson + "\n}\n");
    }
}

// A document nested without end stays linear in its size: the indentation
// stops growing.
TEST(JsonOutTest, DeepNestingIsIndentedBoundedly) {
    std::ostringstream out;
    {
        CJsonOut json(out);
        for (int i = 0; i < 10000; ++i) json.StartArray();
        for (int i = 0; i < 10000; ++i) json.EndArray();
    }
    EXPECT_LT(out.str().size(), 10000u * 2 * (128 * 2 + 2));
    EXPECT_EQ(out.str().substr(0, 4), "[\n  ");
}

// A long name that is not UTF-8 is written again as valid text after its
// first try; the room that try took may have written out the buffer, so the
// second starts where the first did, whatever was written out before it.
TEST(JsonOutTest, ALongNameThatIsNotUtf8ComesOutWholeAfterAnyFlush) {
    struct Case {
        size_t m_nBefore;  // bytes of members before it
        size_t m_nLength;  // of the name
    };
    const Case cases[] = {{0, 30'000},      {1'000, 12'000},   {60'000, 12'000},
                          {60'000, 30'000}, {60'000, 300'000}, {30'000, 2'000}};
    for (const Case& c : cases)
        for (bool oneLine : {false, true})
            for (bool flat : {false, true}) {
                SCOPED_TRACE(std::to_string(c.m_nBefore) + " then " + std::to_string(c.m_nLength) +
                             (oneLine ? ", one line" : "") + (flat ? ", flat" : ""));
                std::string name(c.m_nLength, 'n');
                name[c.m_nLength / 2] = '\xFF';
                const std::string filler(1'000, 'f');
                std::ostringstream out;
                {
                    CJsonOut json(out, oneLine);
                    json.StartArray();
                    json.StartObject();
                    for (size_t i = 0; i < c.m_nBefore / filler.size(); ++i)
                        json.Text("f" + std::to_string(i), filler);
                    json.EndObject();
                    if (flat) {
                        const std::string_view texts[] = {"1", name};
                        json.FlatObject(kKeys, texts, 2, "missing", false);
                    } else {
                        json.StartObject();
                        json.Text("name", name);
                        json.EndObject();
                    }
                    json.EndArray();
                }
                const std::string text = out.str();
                ASSERT_EQ(text.find('\0'), std::string::npos);
                const auto doc = nlohmann::json::parse(text, nullptr, false);
                ASSERT_FALSE(doc.is_discarded());
                ASSERT_EQ(doc.size(), 2u);
                EXPECT_EQ(doc[0].size(), c.m_nBefore / filler.size());
                for (const auto& [key, value] : doc[0].items()) EXPECT_EQ(value, filler) << key;
                EXPECT_EQ(doc[1]["name"], CNameText::ToValidUtf8(name));
                EXPECT_EQ(doc[1]["name_hex"], CNameText::HexBytes(name));
            }
}

}  // namespace
