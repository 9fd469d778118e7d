#include "analysis/text/NumberText.h"

#include <charconv>

namespace {

// prefix, then the decimal (signed) text of v, then "(0x", pad, the upper-case
// hexadecimal digits of v, ")". Every row of a list makes two or three of these.
// Written at p (room for 24 bytes); returns the end.
char* ComposeAt(uint32_t v, bool decimal, const char* hexPrefix, char* p) {
    if (decimal) p = std::to_chars(p, p + 12, static_cast<int32_t>(v)).ptr;
    for (const char* s = hexPrefix; *s; ++s) *p++ = *s;
    // The upper-case digits, last first.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    if (decimal) *p++ = ')';
    return p;
}

void Compose(uint32_t v, bool decimal, const char* hexPrefix, std::string& out) {
    char buf[40];
    out.assign(buf, ComposeAt(v, decimal, hexPrefix, buf));
}

}  // namespace

char* DecimalHexText(uint32_t v, char* at) { return ComposeAt(v, true, "(0x", at); }
char* PaddedDecimalHexText(uint32_t v, char* at) { return ComposeAt(v, true, "(0x0", at); }
char* HexText(uint32_t v, char* at) { return ComposeAt(v, false, "0x", at); }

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
