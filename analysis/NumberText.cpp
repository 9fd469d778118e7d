#include "NumberText.h"

#include <cstdio>

namespace {

std::string UpperHexDigits(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

std::string SignedDecimal(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

}  // namespace

std::string DecimalHexText(uint32_t v) { return SignedDecimal(v) + "(0x" + UpperHexDigits(v) + ")"; }

std::string PaddedDecimalHexText(uint32_t v) {
    return SignedDecimal(v) + "(0x0" + UpperHexDigits(v) + ")";
}

std::string HexText(uint32_t v) { return "0x" + UpperHexDigits(v); }
