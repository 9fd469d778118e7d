/*
 * Converts an index record to a JSON object and back. Write puts the version first and leaves out
 * optional texts that are empty; Read checks the version before the other members, then fills a
 * record piece by piece and gives up as soon as TextOf or NumberOf rejects one. These two helpers
 * mirror the writer: an absent text reads as empty, and an absent number keeps the value it had. A
 * member added to Write has to be added to Read as well, or it is lost without an error, since
 * Read ignores members it does not know.
 */
#include "report/index/RecordJson.h"

#include <rapidjson/document.h>

#include "report/JsonOut.h"

namespace {

// Read accepts this number alone, so raising it makes lines written before unreadable. Do so when
// the meaning of a member changes, not for an added member that may be absent.
constexpr int kRecordVersion = 1;

// A text member as written by CJsonOut::Text: its exact bytes from
// KEY_hex when there is one, else the text itself.
bool TextOf(const rapidjson::Value& object, const char* key, std::string& out) {
    const std::string hexKey = std::string(key) + "_hex";
    const auto hex = object.FindMember(hexKey.c_str());
    // A hex member that is not a string is passed over, and the plain member is used instead.
    if (hex != object.MemberEnd() && hex->value.IsString()) {
        const std::string_view digits(hex->value.GetString(), hex->value.GetStringLength());
        // Two digits make one byte, so an odd count is refused. This also keeps digits[i + 1]
        // inside the view.
        if (digits.size() % 2) return false;
        // The bytes are appended one by one, so an earlier content of out would otherwise stay in
        // front of them.
        out.clear();
        for (size_t i = 0; i < digits.size(); i += 2) {
            const auto nibble = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
            // After false, out may hold the bytes decoded so far; callers must not use it then.
            if (hi < 0 || lo < 0) return false;
            // "c3" gives 12 * 16 + 3 = 195, a single byte of the text.
            out += static_cast<char>(hi * 16 + lo);
        }
        return true;
    }
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd()) {
        out.clear();
        return true;  // an empty text is left out
    }
    if (!it->value.IsString()) return false;
    // Taken with its length, so a text with a NUL inside is kept whole.
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// False means that the member is there but unfit. An absent member gives true and leaves out
// untouched, so the caller's initial value serves as the default.
template <typename T>
bool NumberOf(const rapidjson::Value& object, const char* key, T& out) {
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd()) return true;
    if constexpr (std::is_signed_v<T>) {
        if (!it->value.IsInt64()) return false;
        out = static_cast<T>(it->value.GetInt64());
    } else {
        // IsUint64 refuses negative numbers and fractions, and the comparison refuses what T
        // cannot hold: 4294967296 for a uint32_t fails here, where the cast alone would turn it
        // into 0.
        if (!it->value.IsUint64() || it->value.GetUint64() > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(it->value.GetUint64());
    }
    return true;
}

// Goes with TextOf, which reads an absent member as an empty text, so nothing is lost by leaving
// it out.
void TextIf(CJsonOut& json, std::string_view key, const std::string& value) {
    if (!value.empty()) json.Text(key, value);
}

}  // namespace

void CRecordJson::Write(std::ostream& out, const IndexRecord& r) {
    CJsonOut json(out, true);
    json.StartObject();
    json.Int("index_record", kRecordVersion);
    json.Text("file", r.m_strPath);
    json.Uint64("size", r.m_nSize);
    // Whole seconds, derived from the nanoseconds: 1500000000 ns gives 1. Read ignores this member
    // and takes "mtime_ns".
    json.Uint64("mtime", static_cast<uint64_t>(r.m_nMtimeNs / 1000000000));
    json.Uint64("mtime_ns", static_cast<uint64_t>(r.m_nMtimeNs));
    json.Uint64("inode", r.m_nInode);
    json.Uint64("ctime_ns", static_cast<uint64_t>(r.m_nCtimeNs));
    TextIf(json, "sha256", r.m_strSha256);
    TextIf(json, "kind", r.m_strKind);
    TextIf(json, "machine", r.m_strMachine);
    TextIf(json, "version", r.m_strVersion);
    TextIf(json, "signature", r.m_strSignature);
    TextIf(json, "error", r.m_strError);
    TextIf(json, "security", r.m_strSecurity);
    json.Key("exports");
    json.StartArray();
    for (const IndexRecord::Export& e : r.m_vecExports) {
        json.StartObject();
        json.Uint64("ordinal", e.m_nOrdinal);
        TextIf(json, "name", e.m_strName);
        TextIf(json, "forwarder", e.m_strForwarder);
        json.EndObject();
    }
    json.EndArray();
    json.Key("edges");
    json.StartArray();
    for (const IndexRecord::Edge& e : r.m_vecEdges) {
        json.StartObject();
        json.Text("dll", e.m_strDll);
        json.Text("kind", e.m_strKind);
        json.Int("status", e.m_nStatus);
        TextIf(json, "supplier", e.m_strSupplier);
        TextIf(json, "reason", e.m_strReason);
        json.Key("imports");
        json.StartArray();
        for (const IndexRecord::Import& i : e.m_vecImports) {
            json.StartObject();
            // Just one of the two is written, and Read tells them apart by whether "ordinal" is
            // there.
            if (i.m_optOrdinal)
                json.Uint64("ordinal", *i.m_optOrdinal);
            else
                json.Text("function", i.m_strFunction);
            json.Bool("missing", i.m_bMissing);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

// The result is a whole record or none. error is set on failure alone; after success it still
// holds what the caller had in it.
std::optional<IndexRecord> CRecordJson::Read(std::string_view line, std::string& error) {
    rapidjson::Document doc;
    // The length is passed because a string_view need not end in a NUL.
    doc.Parse(line.data(), line.size());
    // An array or a bare number is valid JSON but is refused too, since the member lookups below
    // require an object.
    if (doc.HasParseError() || !doc.IsObject()) {
        error = "not JSON";
        return std::nullopt;
    }
    // Members are looked up by name: rapidjson's iterators do not compare
    // unambiguously in C++20.
    if (!doc.HasMember("index_record") || !doc["index_record"].IsInt()) {
        error = "not an index record (such lines are made by --batch --index-lines)";
        return std::nullopt;
    }
    const int version = doc["index_record"].GetInt();
    // Tested before the other members, so that a line of another version is reported as such and
    // not as a damaged record.
    if (version != kRecordVersion) {
        error = "an index record of version " + std::to_string(version) +
                "; this ornavue-cli reads version " + std::to_string(kRecordVersion);
        return std::nullopt;
    }
    IndexRecord r;
    // Sets error and yields the empty result, so a failed check can leave Read in one statement.
    // The half-filled record is dropped with it.
    const auto bad = [&](const std::string& what) {
        error = "the record's " + what + " cannot be read";
        return std::nullopt;
    };
    // The one text that must not be empty. TextOf gives true for an absent "file", so the
    // emptiness has to be tested as well.
    if (!TextOf(doc, "file", r.m_strPath) || r.m_strPath.empty()) return bad("\"file\"");
    if (!NumberOf(doc, "size", r.m_nSize) || !NumberOf(doc, "inode", r.m_nInode))
        return bad("\"size\" or \"inode\"");
    uint64_t mtimeNs = 0;
    // The member is unsigned in JSON but signed in the record: a value above INT64_MAX would not
    // fit the signed field, so it is refused. An absent member leaves 0.
    if (!NumberOf(doc, "mtime_ns", mtimeNs) || mtimeNs > uint64_t(INT64_MAX))
        return bad("\"mtime_ns\"");
    r.m_nMtimeNs = static_cast<int64_t>(mtimeNs);
    // A record made before the ctime was kept has none: 0, read again next time.
    uint64_t ctimeNs = 0;
    if (!NumberOf(doc, "ctime_ns", ctimeNs) || ctimeNs > uint64_t(INT64_MAX))
        return bad("\"ctime_ns\"");
    r.m_nCtimeNs = static_cast<int64_t>(ctimeNs);
    if (!TextOf(doc, "sha256", r.m_strSha256) || !TextOf(doc, "kind", r.m_strKind) ||
        !TextOf(doc, "machine", r.m_strMachine) || !TextOf(doc, "version", r.m_strVersion) ||
        !TextOf(doc, "signature", r.m_strSignature) || !TextOf(doc, "error", r.m_strError) ||
        !TextOf(doc, "security", r.m_strSecurity))
        return bad("texts");
    // An absent list is taken as an empty one, here and for "edges" below; a member that is there
    // must be an array.
    if (doc.HasMember("exports")) {
        const rapidjson::Value& exports = doc["exports"];
        if (!exports.IsArray()) return bad("\"exports\"");
        for (const rapidjson::Value& e : exports.GetArray()) {
            IndexRecord::Export x;
            // IsObject has to come first: the helpers look up members, which rapidjson allows on
            // objects alone, and || stops at the first test that fails.
            if (!e.IsObject() || !NumberOf(e, "ordinal", x.m_nOrdinal) ||
                !TextOf(e, "name", x.m_strName) || !TextOf(e, "forwarder", x.m_strForwarder))
                return bad("\"exports\"");
            r.m_vecExports.push_back(std::move(x));
        }
    }
    if (doc.HasMember("edges")) {
        const rapidjson::Value& edges = doc["edges"];
        if (!edges.IsArray()) return bad("\"edges\"");
        for (const rapidjson::Value& e : edges.GetArray()) {
            IndexRecord::Edge x;
            if (!e.IsObject() || !TextOf(e, "dll", x.m_strDll) || !TextOf(e, "kind", x.m_strKind) ||
                !NumberOf(e, "status", x.m_nStatus) || !TextOf(e, "supplier", x.m_strSupplier) ||
                !TextOf(e, "reason", x.m_strReason))
                return bad("\"edges\"");
            const auto imports = e.FindMember("imports");
            if (imports != e.MemberEnd()) {
                if (!imports->value.IsArray()) return bad("\"imports\"");
                for (const rapidjson::Value& i : imports->value.GetArray()) {
                    IndexRecord::Import y;
                    if (!i.IsObject()) return bad("\"imports\"");
                    // The presence of the member decides, not its value, so ordinal 0 still counts
                    // as an ordinal. With neither member the import is kept with an empty function
                    // name.
                    if (i.HasMember("ordinal")) {
                        // NumberOf needs a plain number to fill, so the optional is set
                        // afterwards, once the value is known to be good.
                        uint32_t ordinal = 0;
                        if (!NumberOf(i, "ordinal", ordinal)) return bad("\"imports\"");
                        y.m_optOrdinal = ordinal;
                    } else if (!TextOf(i, "function", y.m_strFunction)) {
                        return bad("\"imports\"");
                    }
                    const auto missing = i.FindMember("missing");
                    // Whatever is not a JSON true, an absent member included, counts as not
                    // missing; this member does not make the line fail.
                    y.m_bMissing = missing != i.MemberEnd() && missing->value.IsTrue();
                    x.m_vecImports.push_back(std::move(y));
                }
            }
            r.m_vecEdges.push_back(std::move(x));
        }
    }
    return r;
}
