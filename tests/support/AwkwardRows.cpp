/*
 * Keeps one shared list of labelled row makers that the JSON and text table tests run on arrays of
 * their own: one maker at a time, all in turn, or picked by index modulo the list's size. No
 * expected output is stored, since those tests compare two ways of writing the same rows. A maker
 * only adds to the array it is given, so it can run many times and after any other.
 */
#include "tests/support/AwkwardRows.h"

#include <string>

namespace {

// Appends an import by name and marks it as the forward edge's row of from.
std::function<void(FunctionInfoArray&)> Forwarded(std::string name, std::string from,
                                                  bool forwardMissing) {
    // Copies the strings into the maker. They are parameters of a function that has returned by
    // the time the maker runs, so capturing them by reference would leave them dangling.
    return [=](FunctionInfoArray& rows) {
        rows.AppendImportByName(7, 12, name, false);
        // The array may already hold other rows, so the row to mark is the last one, and the
        // append has to come first.
        rows.SetForwardedFrom(rows.size() - 1, from);
        if (forwardMissing) rows.SetForwardMissing(rows.size() - 1);
    };
}

}  // namespace

// The list is built on the first call and the same one is returned after that. Callers rely on
// this: a loop taking rbegin() and rend() from two separate calls needs both to belong to one
// vector. A case added here reaches all the tests that walk the list, with its label as their
// trace text.
const std::vector<AwkwardRow>& AwkwardRows() {
    static const std::vector<AwkwardRow> cases = {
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
             // Eleven characters are written out, three letters and eight control bytes. The
             // length of 12 takes in the literal's closing NUL too, so the name ends in a zero
             // byte.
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
             // The override takes three bytes and FF the fourth, so both fall within the first
             // eight. The literal is split because the a after \xFF would be read as another hex
             // digit.
             r.AppendImportByName(10, 8,
                                  "\xE2\x80\xAE\xFF"
                                  "abcdefgh",
                                  false);
         }},
        {"not UTF-8 (name_hex)", [](auto& r) { r.AppendImportByName(11, 9, "caf\xE9\xFF", true); }},
        {"DEL",
         [](auto& r) {
             // Split for the same reason: e is a hex digit.
             r.AppendImportByName(11, 9,
                                  "del\x7F"
                                  "ete",
                                  false);
         }},
        {"DEL in the first eight bytes",
         [](auto& r) {
             // Nine bytes with DEL as the first, so a full run of eight bytes holds it; the name
             // in the case before is only seven bytes long.
             r.AppendImportByName(11, 9,
                                  "\x7F"
                                  "abcdefgh",
                                  false);
         }},
        {"forwarder ending in blanks",
         [](auto& r) { r.AppendExport(11, 19, true, 7, "Fwd3", 0, "NTDLL.Blank  "); }},
        {"ends in blanks", [](auto& r) { r.AppendImportByName(11, 9, "Trail  ", false); }},
        {"blanks only, missing", [](auto& r) { r.AppendImportByName(11, 9, "   ", true); }},
        {"longer than a column is padded",
         [](auto& r) { r.AppendImportByName(11, 9, std::string(70, 'W') + "End", false); }},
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
             // Has an RVA of 0x12345 as well as a forwarder text, where the other forwarder cases
             // pass 0.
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
             // Goes round the append calls: the fields are finished texts, none of them empty, and
             // both flags are true. The optional parts of a row, such as the resolved name and the
             // name it was forwarded from, are thus present together.
             r.push_back(FunctionInfo{"12(0xC)", "N/A", "N/A", "Text\xC3\xA9", "10", true, "R",
                                      true, "From"});
         }},
    };
    return cases;
}
