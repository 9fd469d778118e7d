#include "NumberText.h"

#include <charconv>

namespace {

// prefix, then the decimal (signed) text of v, then "(0x", pad, the upper-case
// hexadecimal digits of v, ")". Every row of a list makes two or three of these.
void Compose(uint32_t v, bool decimal, const char* hexPrefix, std::string& out) {
    char buf[40];
    char* p = buf;
    if (decimal) p = std::to_chars(p, buf + sizeof buf, static_cast<int32_t>(v)).ptr;
    for (const char* s = hexPrefix; *s; ++s) *p++ = *s;
    char* hexStart = p;
    p = std::to_chars(p, buf + sizeof buf, v, 16).ptr;
    for (char* c = hexStart; c < p; ++c)
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    if (decimal) *p++ = ')';
    out.assign(buf, p);
}

}  // namespace

void DecimalHexText(uint32_t v, std::string& out) { Compose(v, true, "(0x", out); }
void PaddedDecimalHexText(uint32_t v, std::string& out) { Compose(v, true, "(0x0", out); }
void HexText(uint32_t v, std::string& out) { Compose(v, false, "0x", out); }

std::string DecimalHexText(uint32_t v) {
    std::string out;
    DecimalHexText(v, out);
    return out;
}

std::string PaddedDecimalHexText(uint32_t v) {
    std::string out;
    PaddedDecimalHexText(v, out);
    return out;
}

std::string HexText(uint32_t v) {
    std::string out;
    HexText(v, out);
    return out;
}
