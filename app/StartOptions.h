#pragma once
// The command line of ornavue: the options it takes, described once for
// --help and the manual page, and the answers that need no window.

#include <QCommandLineParser>
#include <optional>
#include <string>
#include <vector>

class CStartOptions {
public:
    /// An option taken out of the arguments before Qt sees them.
    struct Option {
        const char* m_szForm;  ///< as typed, with what it takes: "--search DIR"
        const char* m_szText;
    };
    /// --search, --wine, --wine-modules and --mingw, then --reveal-missing:
    /// the options listed in a column of their own.
    static const std::vector<Option>& SearchOptions();
    /// The name of the option that selects the first problem once it is in.
    static constexpr const char* kRevealMissing = "reveal-missing";

    /// Gives parser the description (with the search options), --help,
    /// --version and the file to open.
    static void Describe(QCommandLineParser& parser);

    /// The manual page ornavue.1 (roff, man macros) of the same options.
    static std::string ManPage(const std::string& version);

    /// --help, --version (and the page, --man) answered before a display is
    /// needed: their exit status, having written them to standard output;
    /// nothing when args ask for none of them (or only after "--"), or ask
    /// for --help-all, which lists the window system's options too.
    static std::optional<int> AnswerWithoutDisplay(int argc, char** argv,
                                                   const std::vector<std::string>& args);
};
