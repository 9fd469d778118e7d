#pragma once

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

/// The items of a list such as "a; b;;c": split at separator, blanks around
/// each item trimmed (blanks inside kept), empty items skipped.
inline std::vector<std::string> SplitTrimmed(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        const size_t first = part.find_first_not_of(" \t");
        if (first != std::string::npos)
            items.push_back(part.substr(first, part.find_last_not_of(" \t") - first + 1));
        start = end + 1;
    }
    return items;
}

/// A version "a.b.c.d" as four numbers, for comparing versions (missing
/// parts are 0; the numbers end at the first part that is none).
inline std::array<unsigned long, 4> VersionNumbers(const std::string& text) {
    std::array<unsigned long, 4> parts = {};
    const char* p = text.c_str();
    for (size_t i = 0; i < parts.size() && *p; ++i) {
        char* end = nullptr;
        parts[i] = std::strtoul(p, &end, 10);
        if (end == p) break;
        p = *end == '.' ? end + 1 : end;
    }
    return parts;
}

/// dir with a '/' at its end (an empty one stays empty).
inline std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}
