#pragma once
// The three number texts of a function row. The decimal part is the value read
// as a signed 32-bit integer; the hexadecimal part is upper case without
// leading zeros, behind a lower-case "0x".

#include <cstdint>
#include <string>

/// "26(0x1A)" for 26.
std::string DecimalHexText(uint32_t v);
/// "26(0x01A)" for 26: one "0" between "0x" and the digits.
std::string PaddedDecimalHexText(uint32_t v);
/// "0xAB" for 171.
std::string HexText(uint32_t v);

/// The same texts written into out, reusing its storage.
void DecimalHexText(uint32_t v, std::string& out);
void PaddedDecimalHexText(uint32_t v, std::string& out);
void HexText(uint32_t v, std::string& out);
/// The same texts written at at, which has room for 24 bytes: the bytes after
/// a text, up to there, may be overwritten. Each returns the text's end.
/// DecimalText: the unsigned decimal digits alone ("26").
char* DecimalText(uint32_t v, char* at);
char* DecimalHexText(uint32_t v, char* at);
char* PaddedDecimalHexText(uint32_t v, char* at);
char* HexText(uint32_t v, char* at);
