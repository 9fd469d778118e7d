// The streamed JSON writer on fuzzed texts, long ones among them: the input's
// first part says what to write (a byte an object: a text member, a row in
// one piece, a member name of a file's name, or a long filler that moves
// where the buffer is written out), the other parts are the texts, each
// repeated as many times as the byte after its use says. The document must
// parse, and give back each text as the writer's rules make it.

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/text/NameText.h"
#include "report/JsonOut.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool Is(const rapidjson::Value& v, const std::string& text) {
    return v.IsString() && std::string(v.GetString(), v.GetStringLength()) == text;
}

// value as a text member shows it: the text, and its bytes when not UTF-8.
bool IsText(const rapidjson::Value& object, const char* key, const std::string& value) {
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd() || !Is(it->value, CNameText::ToValidUtf8(value))) return false;
    const std::string hexKey = std::string(key) + "_hex";
    const auto hex = object.FindMember(hexKey.c_str());
    if (CNameText::IsValidUtf8(value)) return hex == object.MemberEnd();
    return hex != object.MemberEnd() && Is(hex->value, CNameText::HexBytes(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::Split(data, size, 6);
    if (parts.size() < 2 || parts[0].empty()) return 0;
    const auto script = parts[0];
    std::vector<std::string> texts;
    size_t at = 1;
    for (size_t i = 1; i < parts.size(); ++i) texts.emplace_back(parts[i].begin(), parts[i].end());
    struct Written {
        uint8_t m_nOp;
        std::string m_strText;
    };
    std::vector<Written> written;
    size_t total = 0;
    const bool oneLine = script[0] & 1;
    std::ostringstream out;
    {
        CJsonOut json(out, oneLine);
        json.StartArray();
        for (size_t i = 1; i + 1 < script.size() && written.size() < 16; i += 2) {
            const uint8_t op = script[i] % 4;
            std::string text;
            const std::string& piece = texts[at++ % texts.size()];
            // Up to 48 KiB: six bytes a byte of room is past the writer's
            // buffer of 128 KiB. An eighth of a MiB in all keeps a run quick.
            const size_t times =
                std::min<size_t>(script[i + 1] + 1, (48u << 10) / (piece.size() + 1));
            if (total + times * piece.size() > (128u << 10)) break;
            total += times * piece.size();
            for (size_t t = 0; t < times; ++t) text += piece;
            switch (op) {
                case 0:
                    json.StartObject();
                    json.Text("name", text);
                    json.EndObject();
                    break;
                case 1: {
                    static const std::string_view keys[] = {"ordinal", "name"};
                    const std::string_view row[] = {piece, text};
                    json.FlatObject(keys, row, 2, "missing", text.empty());
                    break;
                }
                case 2:
                    json.StartObject();
                    json.NameKey(text);
                    json.Element(text);
                    json.EndObject();
                    break;
                default:
                    json.StartObject();
                    json.Text("filler", std::string(text.size() % 65536, 'f'));
                    json.EndObject();
                    text = std::string(text.size() % 65536, 'f');
            }
            written.push_back({op, std::move(text)});
        }
        json.EndArray();
    }
    const std::string doc = out.str();
    if (!CNameText::IsValidUtf8(doc) || doc.find('\0') != std::string::npos) __builtin_trap();
    if (doc.empty() || doc.back() != '\n') __builtin_trap();
    if (oneLine && doc.find('\n') != doc.size() - 1) __builtin_trap();
    rapidjson::Document parsed;
    if (parsed.Parse(doc.data(), doc.size()).HasParseError() || !parsed.IsArray()) __builtin_trap();
    if (parsed.Size() != written.size()) __builtin_trap();
    for (size_t i = 0; i < written.size(); ++i) {
        const rapidjson::Value& v = parsed[static_cast<rapidjson::SizeType>(i)];
        const std::string& text = written[i].m_strText;
        if (!v.IsObject()) __builtin_trap();
        switch (written[i].m_nOp) {
            case 0:
                if (!IsText(v, "name", text)) __builtin_trap();
                break;
            case 1: {
                if (!IsText(v, "name", text)) __builtin_trap();
                const auto missing = v.FindMember("missing");
                if (missing == v.MemberEnd() || !missing->value.IsBool() ||
                    missing->value.GetBool() != text.empty())
                    __builtin_trap();
                break;
            }
            case 2: {
                const std::string key = CJsonOut::KeyOf(text);
                const auto it = v.FindMember(
                    rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size())));
                if (it == v.MemberEnd() || !Is(it->value, CNameText::ToValidUtf8(text)))
                    __builtin_trap();
                break;
            }
            default:
                if (!IsText(v, "filler", text)) __builtin_trap();
        }
    }
    return 0;
}
