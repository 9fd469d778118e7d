/*
 * Rebuilds an archive entry's name as a clean relative path in one pass: tests of the whole name
 * come first, then each part is checked and appended to out, and the joined length is tested last.
 * A refusal sets why and returns nullopt; success leaves why untouched.
 */
#include "unpack/EntryPath.h"

std::optional<std::string> CEntryPath::Relative(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "an empty name";
        return std::nullopt;
    }
    if (name.front() == '/' || name.front() == '\\') {
        why = "an absolute path";
        return std::nullopt;
    }
    // "C:x" is relative to drive C's current folder: outside all the same.
    if (name.size() >= 2 && name[1] == ':') {
        why = "a drive path";
        return std::nullopt;
    }
    std::string out;
    size_t at = 0;
    // The bound is <= because at ends up one past name.size() after the last part. "a//./b" splits
    // into "a", "", "." and "b", which gives "a/b".
    while (at <= name.size()) {
        size_t end = name.find_first_of("/\\", at);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            why = "a \"..\" part, which leads out of the folder";
            return std::nullopt;
        }
        for (const char c : part)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                why = "a control character in the name";
                return std::nullopt;
            }
        if (part.size() > kMaxPartBytes) {
            why = "a part longer than " + std::to_string(kMaxPartBytes) + " bytes";
            return std::nullopt;
        }
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty()) {
        why = "no name left";
        return std::nullopt;
    }
    if (out.size() > kMaxPathBytes) {
        why = "a path longer than " + std::to_string(kMaxPathBytes) + " bytes";
        return std::nullopt;
    }
    return out;
}
