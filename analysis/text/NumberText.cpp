#include "analysis/text/NumberText.h"

#include <bit>
#include <cstring>

namespace {

// Two digits at a time, from tables: every row of a list makes two or three
// number texts, and a report has tens of thousands of rows.
constexpr char kDecimalPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v at p; returns the end. Most numbers of a row
// (counts, hints, ordinals) have four digits or fewer.
char* DecimalAt(uint32_t v, char* p) {
    if (v < 100) {
        if (v < 10) {
            *p = static_cast<char>('0' + v);
            return p + 1;
        }
        std::memcpy(p, kDecimalPairs + 2 * v, 2);
        return p + 2;
    }
    if (v < 10000) {
        const uint32_t high = v / 100, low = v % 100;
        if (high < 10) {
            *p = static_cast<char>('0' + high);
            std::memcpy(p + 1, kDecimalPairs + 2 * low, 2);
            return p + 3;
        }
        std::memcpy(p, kDecimalPairs + 2 * high, 2);
        std::memcpy(p + 2, kDecimalPairs + 2 * low, 2);
        return p + 4;
    }
    char digits[10];
    char* const end = digits + sizeof digits;
    char* q = end;
    while (v >= 100) {
        q -= 2;
        std::memcpy(q, kDecimalPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        q -= 2;
        std::memcpy(q, kDecimalPairs + 2 * v, 2);
    } else {
        *--q = static_cast<char>('0' + v);
    }
    const auto n = static_cast<size_t>(end - q);
    std::memcpy(p, q, n);
    return p + n;
}

// The upper-case hexadecimal digits of v (no leading zeros) at p; returns the
// end. All eight digits are made at once in one word (a nibble a byte, each
// turned into its digit), and the last n kept: eight bytes are written, so p
// has room for eight.
char* HexAt(uint32_t v, char* p) {
    const auto n = static_cast<size_t>((std::bit_width(v | 1u) + 3) / 4);
    uint64_t x = v;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    // The byte of weight k holds nibble k: the digits in memory order, the
    // highest first, and the leading ones dropped.
    const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * 7;
    if constexpr (std::endian::native == std::endian::little)
        x = __builtin_bswap64(x) >> (8 * (8 - n));
    else
        x <<= 8 * (8 - n);
    std::memcpy(p, &x, 8);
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
