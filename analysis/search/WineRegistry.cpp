#include "WineRegistry.h"

#include <fstream>

#include "FileProbe.h"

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

// "[Software\\Wine\\DllOverrides] 1797941261" -> "SOFTWARE\WINE\DLLOVERRIDES"
std::string SectionKey(const std::string& line) {
    const size_t close = line.rfind(']');
    std::string key;
    for (size_t i = 1; i < close; ++i) {
        if (line[i] == '\\' && i + 1 < close && line[i + 1] == '\\') ++i;
        key += line[i];
    }
    return CFileProbe::ToUpper(key);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CWineRegistry::StringValues(
    const std::string& file, const std::string& key) {
    std::vector<std::pair<std::string, std::string>> values;
    if (!CFileProbe::IsReadableRegularFile(file)) return values;
    std::ifstream in(file, std::ios::binary);
    const std::string want = CFileProbe::ToUpper(key);
    std::string line, name, text;
    size_t read = 0;
    bool inKey = false;
    while (read < kMaxFileBytes && std::getline(in, line)) {
        read += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLine) continue;
        if (!line.empty() && line[0] == '[') {
            if (inKey) break;  // a key's values are all together
            inKey = line.find(']') != std::string::npos && SectionKey(line) == want;
            continue;
        }
        if (!inKey || line.empty() || line[0] != '"') continue;
        size_t at = 0;
        if (!Quoted(line, at, name) || at >= line.size() || line[at] != '=') continue;
        ++at;
        if (line.compare(at, 7, "str(2):") == 0) at += 7;
        if (!Quoted(line, at, text)) continue;
        values.emplace_back(name, text);
    }
    return values;
}
