#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

/// Writes one JSON document to a stream as it goes, indented by two spaces
/// (up to a depth of 128: deeper levels are indented as that one). Nothing is
/// kept but a small buffer. Texts are written as valid UTF-8 whatever bytes
/// they hold (see Text), with the C1 controls and the invisible format
/// characters (such as U+202E) as \uHHHH escapes.
class CJsonOut;
/// Members that a JSON Lines record adds to a report's object; none when empty.
using JsonRecord = std::function<void(CJsonOut&)>;

class CJsonOut {
public:
    /// With oneLine, the document is written on one line (a JSON Lines
    /// record): no new lines and no indentation, a new line after it.
    explicit CJsonOut(std::ostream& out, bool oneLine = false);
    ~CJsonOut();  ///< flushes
    CJsonOut(const CJsonOut&) = delete;
    CJsonOut& operator=(const CJsonOut&) = delete;

    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();
    /// A member name that the program chose (plain ASCII).
    void Key(std::string_view key);
    /// A member name taken from a file, written as KeyOf(name). Returns false
    /// when that is not the name itself.
    bool NameKey(std::string_view name);
    /// The member name for a name taken from a file: the name itself when it
    /// is well-formed UTF-8 and holds no backslash; else each backslash
    /// doubled and each byte that is not UTF-8 written as \xHH, so that no
    /// two names give one key and the key gives back the name's bytes.
    static std::string KeyOf(std::string_view name);

    /// "key": value. A value that is not well-formed UTF-8 is written with each
    /// bad byte replaced by U+FFFD, followed by "KEY_hex": its exact bytes in
    /// hexadecimal; a well-formed value gets no such member.
    void Text(std::string_view key, std::string_view value);
    /// One object of text members and a last true-or-false member, as the
    /// members one by one would write it (the same bytes), made in one piece:
    /// the rows of a table are most of a report.
    /// flagKey (when given) is written as true after boolKey, only when flag is.
    /// The keys must be the program's constants (string literals): each is
    /// known by where its text is.
    void FlatObject(const std::string_view* keys, const std::string_view* texts, size_t count,
                    std::string_view boolKey, bool boolValue, std::string_view flagKey = {},
                    bool flag = false);
    /// A text element of an array (the program's own words, plain ASCII
    /// or valid UTF-8; anything else is made valid).
    void Element(std::string_view value);
    /// "key": {...} of a module's version resource: its string table's keys
    /// as they stand, then "fixed_file_version" and "fixed_product_version".
    void Version(std::string_view key, const struct VersionInfo& version);
    /// "key": [values...] of texts, when values is not empty.
    void TextArray(std::string_view key, const std::vector<std::string>& values);
    void Int(std::string_view key, int value);
    void Uint64(std::string_view key, uint64_t value);
    void Bool(std::string_view key, bool value);
    /// "key": null.
    void Null(std::string_view key);

    /// Writes out what is buffered (a newline follows the document).
    void Flush();

    // Direct layout, for a writer that puts many values of one shape into an
    // open array at once (the rows of a table, most of a report's bytes): it
    // lays out each element's bytes itself, as the calls above would write
    // them, and says how many it wrote.
    /// Room for n bytes at the document's end; what is buffered may be
    /// written out first. Returns where the next byte goes.
    char* Reserve(size_t n);
    /// The bytes written at Reserve's room end at end.
    void Commit(const char* end);
    /// The new line and indentation before a value depth levels below the
    /// open one (0: a value of the open array); empty on one line.
    std::string_view Indentation(size_t depth) const;
    /// Whether the open array holds a value yet.
    bool HasElements() const;
    /// Counts count elements put into the open array directly.
    void AddElements(size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
