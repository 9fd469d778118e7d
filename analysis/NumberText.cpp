#include "NumberText.h"

#include <charconv>

namespace {

// prefix, then the decimal (signed) text of v, then "(0x", pad, the upper-case
// hexadecimal digits of v, ")". Every row of a list makes two or three of these.
std::string Compose(uint32_t v, bool decimal, const char* hexPrefix) {
    char buf[40];
    char* p = buf;
    if (decimal) p = std::to_chars(p, buf + sizeof buf, static_cast<int32_t>(v)).ptr;
    for (const char* s = hexPrefix; *s; ++s) *p++ = *s;
    char* hexStart = p;
    p = std::to_chars(p, buf + sizeof buf, v, 16).ptr;
    for (char* c = hexStart; c < p; ++c)
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
    if (decimal) *p++ = ')';
    return std::string(buf, p);
}

}  // namespace

std::string DecimalHexText(uint32_t v) { return Compose(v, true, "(0x"); }

std::string PaddedDecimalHexText(uint32_t v) { return Compose(v, true, "(0x0"); }

std::string HexText(uint32_t v) { return Compose(v, false, "0x"); }
