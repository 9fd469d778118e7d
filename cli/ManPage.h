#pragma once
// The manual page of ornavue-cli (roff, man macros) made from the options
// that --help is made from: the same descriptions, in the same sections.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/HelpFormatter.h"

class CManPage {
public:
    /// The page of app: NAME, SYNOPSIS, DESCRIPTION (the app's
    /// description), one OPTIONS subsection per section in its order (each
    /// option with what it takes, needs and excludes), ENVIRONMENT, EXAMPLES
    /// (the app's footer) and SEE ALSO. version goes in the page's footer.
    static std::string Write(const CLI::App& app,
                             const std::vector<CHelpFormatter::Section>& sections,
                             const std::string& version);

    /// text as roff body text: backslashes escaped, a '-' that starts a word
    /// (an option) a minus sign, and a line that would start with a control
    /// character made plain.
    static std::string Escape(const std::string& text);

    /// How an option is written in the page and the completions: its names
    /// ("-0", "--null"), the form with a joined value ("--wine[=PREFIX]")
    /// when its description starts with one, the name of what it takes
    /// ("DB", "auto|always|never"; empty for a flag), and its description
    /// without that lead.
    struct Entry {
        std::vector<std::string> m_vecNames;
        std::string m_strJoined;
        std::string m_strValue;
        std::vector<std::string> m_vecChoices;  ///< the values it takes, when a set
        std::string m_strDescription;
    };
    static Entry EntryOf(const CLI::Option& option);
};
