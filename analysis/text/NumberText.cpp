#include "analysis/text/NumberText.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// Two digits at a time, from tables: every row of a list makes two or three
// number texts, and a report has tens of thousands of rows.
constexpr char kDecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr auto kHexPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (size_t i = 0; i < 256; ++i) {
        pairs[2 * i] = kDigits[i >> 4];
        pairs[2 * i + 1] = kDigits[i & 0xF];
    }
    return pairs;
}();

// How many decimal digits v has.
size_t DecimalDigits(uint32_t v) {
    static constexpr uint32_t kPowers[] = {10,      100,      1000,      10000,     100000,
                                           1000000, 10000000, 100000000, 1000000000};
    size_t n = 1;
    while (n < 10 && v >= kPowers[n - 1]) ++n;
    return n;
}

// The decimal digits of v at p; returns the end.
char* DecimalAt(uint32_t v, char* p) {
    char* const end = p + DecimalDigits(v);
    char* q = end;
    while (v >= 100) {
        q -= 2;
        std::memcpy(q, kDecimalPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10)
        std::memcpy(q - 2, kDecimalPairs + 2 * v, 2);
    else
        q[-1] = static_cast<char>('0' + v);
    return end;
}

// The upper-case hexadecimal digits of v (no leading zeros) at p; returns the end.
char* HexAt(uint32_t v, char* p) {
    const auto n = static_cast<size_t>((std::bit_width(v | 1u) + 3) / 4);
    char* q = p + n;
    for (uint32_t left = v; q - p >= 2; left >>= 8) {
        q -= 2;
        std::memcpy(q, kHexPairs.data() + 2 * (left & 0xFF), 2);
    }
    if (q != p) *p = kHexPairs[2 * ((v >> (4 * (n - 1))) & 0xF) + 1];
    return p + n;
}

// The decimal (signed) text of v, then "(0x", pad ("0" when padded), the
// upper-case hexadecimal digits of v, ")". Written at p (room for 24 bytes);
// returns the end.
char* DecimalHexAt(uint32_t v, bool padded, char* p) {
    if (static_cast<int32_t>(v) < 0) {
        *p++ = '-';
        p = DecimalAt(0u - v, p);
    } else {
        p = DecimalAt(v, p);
    }
    std::memcpy(p, "(0x0", 4);
    p = HexAt(v, p + (padded ? 4 : 3));
    *p++ = ')';
    return p;
}

// "0x", then the upper-case hexadecimal digits of v.
char* HexTextAt(uint32_t v, char* p) {
    std::memcpy(p, "0x", 2);
    return HexAt(v, p + 2);
}

void Compose(uint32_t v, char* (*at)(uint32_t, char*), std::string& out) {
    char buf[40];
    out.assign(buf, at(v, buf));
}

}  // namespace

char* DecimalText(uint32_t v, char* at) { return DecimalAt(v, at); }
char* DecimalHexText(uint32_t v, char* at) { return DecimalHexAt(v, false, at); }
char* PaddedDecimalHexText(uint32_t v, char* at) { return DecimalHexAt(v, true, at); }
char* HexText(uint32_t v, char* at) { return HexTextAt(v, at); }

void DecimalHexText(uint32_t v, std::string& out) {
    Compose(v, static_cast<char* (*)(uint32_t, char*)>(DecimalHexText), out);
}
void PaddedDecimalHexText(uint32_t v, std::string& out) {
    Compose(v, static_cast<char* (*)(uint32_t, char*)>(PaddedDecimalHexText), out);
}
void HexText(uint32_t v, std::string& out) {
    Compose(v, static_cast<char* (*)(uint32_t, char*)>(HexText), out);
}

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
