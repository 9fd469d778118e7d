/*
 * Turns arbitrary bytes into text that can be shown, built on one step: SequenceLength checks the
 * UTF-8 sequence at an index and returns its length, or 0 when it is malformed. The loops that
 * validate, replace and escape move forward by that length, and CodePoint relies on it without
 * checking again. Escaping first tests the whole text for printable ASCII, so that ordinary names
 * are copied in one go.
 */
#include "analysis/text/NameText.h"

#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

// Needs i < text.size(), as the first byte is read unchecked. That byte fixes the length and, for
// E0, ED, F0 and F4, narrows the range of the second byte; later bytes need only lie in 80 to BF.
size_t CNameText::SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // C0 and C1 could only start overlong forms, so the range begins at C2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Has to come before the reads below: a sequence cut off by the end of the text is malformed.
    if (text.size() - i < n) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

// Joins the payload bits, six from each continuation byte: E2 80 AE gives 2 << 12 | 0 << 6 | 0x2E,
// which is U+202E.
uint32_t CNameText::CodePoint(std::string_view text, size_t i, size_t n) {
    const auto byte = [&](size_t k) {
        return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]));
    };
    switch (n) {
        case 1:
            return byte(0);
        case 2:
            return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3:
            return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default:
            return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                   (byte(3) & 0x3F);
    }
}

bool CNameText::IsHiddenFormat(uint32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

bool CNameText::IsValidUtf8(std::string_view text) {
    size_t i = 0;
    // Most names are ASCII: skip it fast.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    while (i < text.size()) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string CNameText::ToValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
            // Only one byte is passed over, so a well-formed sequence right after a stray byte is
            // still found.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string CNameText::HexBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xF];
    }
    return out;
}

std::string CNameText::Escaped(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

namespace {

// True when every byte is printable ASCII: the text is shown as it is.
bool PlainAscii(std::string_view text) {
    // Eight bytes at a time: none below 0x20, none from 0x7F up.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t x;
        std::memcpy(&x, text.data() + i, 8);
        const uint64_t del = x ^ (kOnes * 0x7F);
        // The three terms are nonzero when some byte is below 0x20, is 0x80 or above, or is 0x7F,
        // which the XOR has turned into a zero byte. A borrow can also mark a neighbouring byte,
        // but only after a real match, so the yes or no stays right.
        if (((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs) | ((del - kOnes) & ~del & kHighs))
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b >= 0x7F) return false;
    }
    return true;
}

}  // namespace

// The width returned covers only the appended part, whatever out held before.
size_t CNameText::AppendEscaped(std::string& out, std::string_view text) {
    if (PlainAscii(text)) {
        out.append(text);
        return text.size();
    }
    const size_t before = out.size();
    auto escape = [&out](unsigned char b) {
        out += "\\x";
        out += kHexUpper[b >> 4];
        out += kHexUpper[b & 0xF];
    };
    for (size_t i = 0; i < text.size();) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const size_t n = SequenceLength(text, i);
        if (n == 0) {
            escape(b0);
            ++i;
        } else if (n == 1 && (b0 < 0x20 || b0 == 0x7F)) {
            escape(b0);
            ++i;
        } else if (n == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, CSI among them.
            escape(b0);
            // Both bytes are escaped, so U+009B, stored as C2 9B, becomes \xC2\x9B.
            escape(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (const uint32_t c = CodePoint(text, i, n); n > 1 && IsHiddenFormat(c)) {
            // Shown by its number: it would turn or hide the text after it.
            out += c > 0xFFFF ? "\\U" : "\\u";
            for (int shift = c > 0xFFFF ? 28 : 12; shift >= 0; shift -= 4)
                out += kHexUpper[(c >> shift) & 0xF];
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return DisplayWidth(std::string_view(out).substr(before));
}

bool CNameText::IsPlainAscii(std::string_view text) { return PlainAscii(text); }

size_t CNameText::EscapedWidth(std::string_view text) {
    if (PlainAscii(text)) return text.size();
    return DisplayWidth(Escaped(text));
}

size_t CNameText::DisplayWidth(std::string_view shown) {
    size_t width = 0;
    // Continuation bytes have 10 as their top bits and add no column, so C3 A9 counts once.
    for (char c : shown)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    return width;
}
