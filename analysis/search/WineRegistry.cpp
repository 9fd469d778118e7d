#include "analysis/search/WineRegistry.h"

#include <strings.h>

#include <fstream>
#include <string_view>

#include "analysis/search/FileProbe.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text starting at line[at] ('"'), unescaped; at is left after its
// closing quote. False when it does not close.
bool Quoted(const std::string& line, size_t& at, std::string& out) {
    out.clear();
    if (at >= line.size() || line[at] != '"') return false;
    for (size_t i = at + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            at = i + 1;
            return true;
        }
        if (c != '\\' || i + 1 == line.size()) {
            out += c;
            continue;
        }
        const char next = line[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == 'x') {
            // \x{HHHH}: a UTF-16 unit; one outside ASCII stays unmatched as '?'.
            size_t j = i + 1;
            const bool braced = j < line.size() && line[j] == '{';
            if (braced) ++j;
            unsigned value = 0;
            for (int k = 0; k < 4 && j < line.size() && HexDigit(line[j]) >= 0; ++k, ++j)
                value = value * 16 + static_cast<unsigned>(HexDigit(line[j]));
            if (braced && j < line.size() && line[j] == '}') ++j;
            i = j - 1;
            out += value < 0x80 ? static_cast<char>(value) : '?';
        } else {
            out += next;  // "\\" and "\""
        }
    }
    return false;
}

// The header of key as the file writes it: "[Software\\Wine\\DllOverrides]"
// (each backslash doubled), compared in any letter case.
std::string Header(const std::string& key) {
    std::string header = "[";
    for (char c : key) {
        header += c;
        if (c == '\\') header += '\\';
    }
    return header + "]";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CWineRegistry::StringValues(
    const std::string& file, const std::string& key) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!CFileProbe::IsReadableRegularFile(file)) return values;
    std::ifstream in(file, std::ios::binary);
    // A file holds tens of thousands of keys: it is read in blocks, and a
    // line is looked at only when it starts a key (then compared whole) or
    // lies inside the one asked for.
    const std::string header = Header(key);
    std::string name, text, block, line;
    std::vector<char> chunk(1u << 16);
    size_t read = 0;
    bool inKey = false, done = false;
    const auto take = [&](std::string_view view) {
        if (view.empty() || (view[0] != '[' && (!inKey || view[0] != '"'))) return;
        if (view.back() == '\r') view.remove_suffix(1);
        if (view.size() > kMaxLine) return;
        if (view[0] == '[') {
            if (inKey) done = true;  // a key's values are all together
            inKey = view.size() >= header.size() &&
                    (view.size() == header.size() || view[header.size()] == ' ') &&
                    ::strncasecmp(view.data(), header.c_str(), header.size()) == 0;
            return;
        }
        line.assign(view);
        size_t at = 0;
        if (!Quoted(line, at, name) || at >= line.size() || line[at] != '=') return;
        ++at;
        if (line.compare(at, 7, "str(2):") == 0) at += 7;
        if (Quoted(line, at, text)) values.emplace_back(name, text);
    };
    while (!done && read < kMaxFileBytes && in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        read += got;
        block.append(chunk.data(), got);
        size_t from = 0;
        for (size_t nl; !done && (nl = block.find('\n', from)) != std::string::npos; from = nl + 1)
            take(std::string_view(block).substr(from, nl - from));
        block.erase(0, from);
        // A line longer than any value kept is dropped as it grows.
        if (block.size() > kMaxLine) block.clear();
    }
    if (!done) take(block);
    return values;
}
