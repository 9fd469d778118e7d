#pragma once

#include <string>

/// Text for the manual pages, which are written in roff.
class CRoffText {
public:
    /// text as roff body text: backslashes escaped, a '-' that starts a word
    /// (an option) a minus sign, so that it can be copied and typed as it is
    /// shown, and a line that would start with a control character made plain.
    static std::string Escape(const std::string& text);
};
