#include "analysis/text/RoffText.h"

std::string CRoffText::Escape(const std::string& text) {
    std::string out;
    bool lineStart = true;
    bool inOption = false;  // within a word that starts with a dash
    char previous = ' ';
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        lineStart = c == '\n';
        if (std::string(" \n([\"',=|").find(c) != std::string::npos) inOption = false;
        if (c == '-' && std::string(" \n([\"',=|").find(previous) != std::string::npos)
            inOption = true;
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && inOption)
            // An option's dashes: minus signs, so that it can be copied and
            // typed as it is shown.
            out += "\\-";
        else
            out += c;
        previous = c;
    }
    return out;
}
