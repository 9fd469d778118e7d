/*
 * Builds the --help text and the manual page from one table of options, and answers the requests
 * that need no window. SearchOptions holds the table; Describe turns it into a column of plain
 * text and ManPage into roff, so an entry changed there changes in both. AnswerWithoutDisplay must
 * run before the window's application object is made, because it may make a core application of
 * its own and Qt allows one at a time.
 */
#include "app/StartOptions.h"

#include <QCoreApplication>
#include <cstdio>

#include "analysis/text/RoffText.h"
#include "app/TarvexorApp.h"

namespace {

// For plain text put into the page only: the macros and font changes around it are roff already
// and must not be escaped.
std::string Roff(const std::string& text) { return CRoffText::Escape(text); }

const char* const kDescription =
    "Shows which DLLs a Windows module imports, whether each one is found, and whether every "
    "function it imports is exported there. Nothing is run.";

}  // namespace

const std::vector<CStartOptions::Option>& CStartOptions::SearchOptions() {
    // ManPage takes each form apart, so it has to be "--name", "--name VALUE" or "--name[=VALUE]".
    static const std::vector<Option> options = {
        {"--search DIR", "also search DIR after \"Path\" (may be repeated)"},
        {"--wine[=PREFIX]", "also search the Wine prefix and the installed Wine"},
        {"--wine-modules", "also search the installed Wine's own modules, no prefix"},
        {"--mingw[=TRIPLET|SYSROOT]", "also search the MinGW toolchain's runtime DLLs"},
        {"--reveal-missing", "select the first module not found or lacking a function"},
    };
    return options;
}

void CStartOptions::Describe(QCommandLineParser& parser) {
    // The search options in a column of their own, as Qt lays out its own.
    constexpr int kFormWidth = 29;
    QString description = QString(kDescription) + "\n";
    // The longest form, --mingw[=TRIPLET|SYSROOT], has 25 characters and so gets 4 spaces before
    // its text. leftJustified does not cut, so a form of 29 or more would touch its text.
    for (const Option& option : SearchOptions())
        description +=
            "\n  " + QString(option.m_szForm).leftJustified(kFormWidth) + option.m_szText;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    // Listed with the search options above, not again in Qt's own list.
    QCommandLineOption revealMissing{QString(kRevealMissing)};
    revealMissing.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(revealMissing);
    parser.addPositionalArgument("file", "a module to open (.exe, .dll, .ocx)", "[file]");
}

std::string CStartOptions::ManPage(const std::string& version) {
    std::string page =
        ".TH ORNAVUE 1 \"\" \"ornavue " + Roff(version) +
        "\" \"User Commands\"\n"
        ".SH NAME\n"
        "ornavue \\- view the DLLs a Windows module needs and whether each is found\n"
        ".SH SYNOPSIS\n"
        ".B ornavue\n"
        "[\\fIOPTIONS\\fR] [\\fIFILE\\fR]\n"
        ".SH DESCRIPTION\n" +
        Roff(kDescription) +
        "\n.PP\n"
        "The window shows the module's dependency tree, each module's imports and "
        "exports, and the list of every module found. For scripts and terminals, "
        "the same analysis is given by \\fBornavue\\-cli\\fR(1).\n"
        ".SH OPTIONS\n"
        ".TP\n\\fIFILE\\fR\n"
        "a module to open (.exe, .dll, .ocx)\n";
    for (const Option& option : SearchOptions()) {
        const std::string form = option.m_szForm;
        // Where the name ends and the value begins; npos for a bare option. "--search DIR" gives
        // 8, and the value starts one further on. "--wine[=PREFIX]" has 15 characters and gives 6:
        // the value starts at 8, past "[=", and is 15 - 6 - 3 = 6 long, without the "]".
        const size_t value = form.find_first_of(" [");
        page += ".TP\n\\fB" + Roff(form.substr(0, value)) + "\\fR";
        if (value != std::string::npos && form[value] == ' ')
            page += " \\fI" + Roff(form.substr(value + 1)) + "\\fR";
        else if (value != std::string::npos)
            page += "[=\\fI" + Roff(form.substr(value + 2, form.size() - value - 3)) + "\\fR]";
        page += "\n" + Roff(option.m_szText) + "\n";
    }
    // These come from Qt and not from the table, so they are written out here.
    page +=
        ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"
        "Displays help on commandline options.\n"
        ".TP\n\\fB\\-\\-help\\-all\\fR\n"
        "Displays help including Qt specific options.\n"
        ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\n"
        "Displays version information.\n"
        ".SH SEE ALSO\n"
        ".BR ornavue\\-cli (1)\n";
    return page;
}

std::optional<int> CStartOptions::AnswerWithoutDisplay(int argc, char** argv,
                                                       const std::vector<std::string>& args) {
    // Taken only as the sole argument.
    if (args.size() == 1 && args.front() == "--man") {
        const std::string page = ManPage(ORNAVUE_VERSION);
        // The flush matters: output still in the buffer can fail after fwrite has counted it, on a
        // full disk for example.
        const bool written = std::fwrite(page.data(), 1, page.size(), stdout) == page.size() &&
                             std::fflush(stdout) == 0;
        return written ? 0 : 2;
    }
    bool asked = false;
    for (const std::string& arg : args) {
        // What follows "--" is a file name, even when it reads "--help".
        if (arg == "--") break;
        // --help-all lists the options of Qt's window system too: it stays
        // with the window's application.
        if (arg == "--help-all") return std::nullopt;
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "-v" || arg == "--version")
            asked = true;
    }
    if (!asked) return std::nullopt;
    // Without a window to show, a core application is enough, and it needs
    // no display: the parser prints and ends the process as it would in the
    // window's application.
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(CTarvexorApp::kApplicationName);
    QCoreApplication::setOrganizationName(CTarvexorApp::kOrganization);
    QCoreApplication::setApplicationVersion(ORNAVUE_VERSION);
    QCommandLineParser parser;
    Describe(parser);
    // process() ends the process itself after help, version or a parse error; the return below is
    // for when it comes back.
    parser.process(core);
    return 0;
}
