// The streamed JSON writer: a row written in one piece gives the same bytes
// as its members written one by one, whatever its texts hold.

#include <gtest/gtest.h>

#include <sstream>

#include "JsonOut.h"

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

}  // namespace
