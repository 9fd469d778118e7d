#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Names from module files and file names from the file system are bytes, not
/// text: they may hold any byte. These turn them into text that a JSON reader,
/// a terminal or a window can show.
class CNameText {
public:
    /// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
    /// nothing above U+10FFFF).
    static bool IsValidUtf8(std::string_view text);
    /// text with each byte that is not part of a well-formed UTF-8 sequence
    /// replaced by U+FFFD; well-formed text comes back unchanged.
    static std::string ToValidUtf8(std::string_view text);
    /// The bytes of text as lower-case hexadecimal, two digits a byte.
    static std::string HexBytes(std::string_view text);
    /// text to show: control characters (C0, DEL and C1) and bytes that are
    /// not well-formed UTF-8 are written as \xHH, one escape a byte; the
    /// invisible format characters (see IsHiddenFormat) as \uHHHH; printable
    /// text is kept as it is.
    static std::string Escaped(std::string_view text);
    /// Appends Escaped(text) to out; returns how many columns it takes.
    static size_t AppendEscaped(std::string& out, std::string_view text);
    /// How many columns Escaped(text) takes, without making it.
    static size_t EscapedWidth(std::string_view text);
    /// True when every byte is printable ASCII (0x20 to 0x7E): the text is
    /// shown as it is, a column a byte.
    static bool IsPlainAscii(std::string_view text);
    /// How many columns Escaped's result takes: one per character.
    static size_t DisplayWidth(std::string_view shown);

    /// True for the characters that change how the text around them shows
    /// while showing nothing themselves: the bidirectional controls (U+202E
    /// RIGHT-TO-LEFT OVERRIDE among them), the zero-width characters, the
    /// line and paragraph separators, the byte order mark, the soft hyphen,
    /// the interlinear annotations and the tag characters.
    static bool IsHiddenFormat(uint32_t codePoint);
    /// The code point of the well-formed sequence of length n at text[i].
    static uint32_t CodePoint(std::string_view text, size_t i, size_t n);
    /// The length of the well-formed UTF-8 sequence at text[i], or 0.
    static size_t Sequence(std::string_view text, size_t i) { return SequenceLength(text, i); }

private:
    /// The length of the well-formed UTF-8 sequence at text[i], or 0.
    static size_t SequenceLength(std::string_view text, size_t i);
};
