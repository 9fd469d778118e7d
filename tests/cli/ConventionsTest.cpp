// The conventions a user of a Unix command line expects of ornavue-cli and
// ornavue: the manual pages and completions say every option --help does,
// NO_COLOR, --quiet, the progress line only on a terminal, and --help and
// --version without a display.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;
const std::string kShare = ORNAVUE_SHARE_DIR;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs command (a shell command line) with standard output and standard
// error on a terminal of their own (script's pseudo-terminal), as a user at
// a terminal runs it; what the terminal showed, and the exit status.
CliRun OnTerminal(const std::string& command) {
    CTempDir dir;
    const std::string line =
        "script -qec " + Quote(command) + " /dev/null </dev/null >" + Quote(dir / "tty") + " 2>&1";
    const int status = std::system(line.c_str());
    CliRun run;
    run.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.m_strOut = ReadText(dir / "tty");
    return run;
}

// The option names --help lists: "-h", "--help", "-0", "--null", ...
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> names;
    static const std::regex line(R"(^  (-[A-Za-z0-9?])?(?:, ?|,)?(--[a-z0-9-]+))");
    std::istringstream lines(help);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_search(text, match, line)) continue;
        if (match[1].matched) names.insert(match[1]);
        names.insert(match[2]);
    }
    return names;
}

std::string Roff(const std::string& name) {
    std::string out;
    for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

struct Document {
    const char* m_szName;
    const char* m_szPath;  // under share/
    // How an option's name shows where the document lists it.
    std::string (*m_fnListed)(const std::string& name);
};

const Document kCliDocuments[] = {
    {"manual page", "man/man1/ornavue-cli.1",
     [](const std::string& name) { return "\\fB" + Roff(name) + "\\fR"; }},
    {"bash completion", "bash-completion/completions/ornavue-cli",
     [](const std::string& name) { return " " + name + " "; }},
    {"zsh completion", "zsh/vendor-completions/_ornavue-cli",
     [](const std::string& name) { return name + "["; }},
};

TEST(ManualTest, EveryOptionOfHelpIsInThePageAndTheCompletions) {
    const CliRun help = Cli("--help");
    ASSERT_EQ(help.m_nExit, 0);
    const std::set<std::string> options = HelpOptions(help.m_strOut);
    // The help's own sections: one name of each, so that a parse that finds
    // nothing cannot pass.
    for (const char* known : {"--help", "-0", "--null", "--depends-on", "--quiet", "--color"})
        ASSERT_TRUE(options.count(known)) << known;
    for (const Document& document : kCliDocuments) {
        std::string text = ReadText(kShare + document.m_szPath);
        // The bash list's words are compared with a space on each side.
        for (char& c : text)
            if (c == '\'' || c == '|' || c == '\n') c = ' ';
        for (const std::string& option : options)
            EXPECT_THAT(text, HasSubstr(document.m_fnListed(option)))
                << document.m_szName << " lacks " << option;
    }
}

TEST(ManualTest, TheGeneratorsAnswerAsTheBuildRunsThem) {
    struct Case {
        const char* m_szArgs;
        int m_nExit;
        const char* m_szStart;  // of standard output
    } const cases[] = {
        {"--man", 0, ".TH ORNAVUE-CLI 1 "},
        {"--completion=bash", 0, "# bash completion for ornavue-cli"},
        {"--completion=zsh", 0, "#compdef ornavue-cli\n"},
        {"--completion=fish", 2, ""},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(c.m_szArgs);
        EXPECT_EQ(run.m_nExit, c.m_nExit) << c.m_szArgs;
        EXPECT_EQ(run.m_strOut.rfind(c.m_szStart, 0), 0u) << c.m_szArgs;
        EXPECT_EQ(run.m_strErr.empty(), c.m_nExit == 0) << c.m_szArgs << ": " << run.m_strErr;
    }
}

TEST(ConventionsTest, NoColorTurnsColourOffUnlessAlwaysIsAsked) {
    struct Case {
        const char* m_szEnv;  // before the command
        const char* m_szColor;
        bool m_bRed;
    } const cases[] = {
        {"env -u NO_COLOR", "", true},
        {"env NO_COLOR=1", "", false},
        {"env NO_COLOR=yes", "--color auto", false},
        {"env NO_COLOR=", "", true},  // set but empty: as not set
        {"env NO_COLOR=1", "--color always", true},
        {"env -u NO_COLOR", "--color never", false},
    };
    for (const Case& c : cases) {
        const CliRun run = OnTerminal(std::string(c.m_szEnv) + " " + ORNAVUE_CLI + " " +
                                      c.m_szColor + " " + Quote(kFixtures + "app.exe"));
        EXPECT_EQ(run.m_nExit, 1) << c.m_szEnv << " " << c.m_szColor;
        EXPECT_THAT(run.m_strOut, HasSubstr("BetaGone")) << c.m_szEnv << " " << c.m_szColor;
        EXPECT_EQ(run.m_strOut.find("\033[31m") != std::string::npos, c.m_bRed)
            << c.m_szEnv << " " << c.m_szColor;
    }
}

TEST(ConventionsTest, QuietKeepsTheExitStatusAndTheErrorsOnly) {
    const std::string app = Quote(kFixtures + "app.exe");
    struct Case {
        std::string m_strArgs;
        bool m_bError;  // whether standard error says something wrong
    } const cases[] = {
        {app, false},
        {"--json " + app, false},
        {"--missing " + app, false},
        {"--recursive --delay " + app, false},
        {"--ship " + app, false},
        {"--batch " + app + " " + Quote(kFixtures + "beta.dll"), false},
        {"--depends-on beta.dll --folder " + Quote(kFixtures), false},
        {"--depends-on nosuch.dll --folder " + Quote(kFixtures), false},
        // Said on standard error without --quiet, and no error.
        {"--wine-modules " + app, false},
        {Quote(kFixtures + "no-such-file.exe"), true},
        {"--json --color always " + app, true},
    };
    for (const Case& c : cases) {
        const CliRun plain = Cli(c.m_strArgs);
        const CliRun quiet = Cli("--quiet " + c.m_strArgs);
        EXPECT_EQ(quiet.m_nExit, plain.m_nExit) << c.m_strArgs;
        EXPECT_EQ(quiet.m_strOut, "") << c.m_strArgs;
        if (c.m_bError) {
            EXPECT_NE(plain.m_strErr, "") << c.m_strArgs;
            EXPECT_EQ(quiet.m_strErr, plain.m_strErr) << c.m_strArgs;
        } else {
            EXPECT_EQ(quiet.m_strErr, "") << c.m_strArgs;
        }
    }
    // Without --quiet, the warning row does warn: the row above tests something.
    EXPECT_THAT(Cli("--wine-modules " + app).m_strErr, HasSubstr("Windows system searched"));
}

TEST(ConventionsTest, ProgressGoesToATerminalOnlyOnOneLineRewritten) {
    CTempDir dir;
    const std::string app = Quote(kFixtures + "app.exe");
    const std::string beta = Quote(kFixtures + "beta.dll");
    struct Case {
        std::string m_strArgs;
        const char* m_szLine;
    } const cases[] = {
        {"--batch " + app + " " + beta, "\rornavue-cli: --batch: "},
        {"--batch --index " + Quote(dir / "a.db") + " " + app + " " + beta,
         "\rornavue-cli: --batch: "},
        {"--depends-on beta.dll --folder " + Quote(kFixtures) + " --pattern '*.exe,*.dll'",
         "\rornavue-cli: --depends-on: "},
    };
    for (const Case& c : cases) {
        const CliRun terminal = OnTerminal(std::string(ORNAVUE_CLI) + " " + c.m_strArgs);
        EXPECT_THAT(terminal.m_strOut, HasSubstr(c.m_szLine)) << c.m_strArgs;
        // Taken away at the end: the line is wiped before the report goes on.
        EXPECT_THAT(terminal.m_strOut, HasSubstr("\r\033[K")) << c.m_strArgs;
        const CliRun quiet = OnTerminal(std::string(ORNAVUE_CLI) + " --quiet " + c.m_strArgs);
        EXPECT_THAT(quiet.m_strOut, Not(HasSubstr("ornavue-cli:"))) << c.m_strArgs;
        const CliRun piped = Cli(c.m_strArgs);
        EXPECT_EQ(piped.m_nExit, terminal.m_nExit) << c.m_strArgs;
        EXPECT_EQ(piped.m_strErr, "") << c.m_strArgs;
        EXPECT_THAT(piped.m_strOut, Not(HasSubstr("\r"))) << c.m_strArgs;
    }
}

#ifdef ORNAVUE_APP
// ornavue with no display to open: no DISPLAY, WAYLAND_DISPLAY nor platform.
CliRun App(const std::string& args) {
    CTempDir dir;
    const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                             std::string(ORNAVUE_APP) + " " + args + " >" + Quote(dir / "out") +
                             " 2>" + Quote(dir / "err");
    const int status = std::system(line.c_str());
    CliRun run;
    run.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.m_strOut = ReadText(dir / "out");
    run.m_strErr = ReadText(dir / "err");
    return run;
}

TEST(ConventionsTest, TheWindowsProgramAnswersHelpAndVersionWithoutADisplay) {
    struct Case {
        const char* m_szArgs;
        const char* m_szSays;
    } const cases[] = {
        {"--help", "  --wine-modules "},
        {"-h", "Usage: "},
        {"--version", "Ornavue "},
        {"-v", "Ornavue "},
        {"--search /tmp --help", "  --mingw[=TRIPLET|SYSROOT] "},
        {"--man", ".TH ORNAVUE 1 "},
    };
    for (const Case& c : cases) {
        const CliRun run = App(c.m_szArgs);
        EXPECT_EQ(run.m_nExit, 0) << c.m_szArgs << ": " << run.m_strErr;
        EXPECT_THAT(run.m_strOut, HasSubstr(c.m_szSays)) << c.m_szArgs;
    }
}

TEST(ManualTest, EveryOptionOfTheWindowsProgramsHelpIsInItsPage) {
    const CliRun help = App("--help");
    ASSERT_EQ(help.m_nExit, 0);
    const std::set<std::string> options = HelpOptions(help.m_strOut);
    for (const char* known : {"--help", "-v", "--search", "--mingw"})
        ASSERT_TRUE(options.count(known)) << known;
    const std::string page = ReadText(kShare + "man/man1/ornavue.1");
    for (const std::string& option : options)
        EXPECT_THAT(page, HasSubstr("\\fB" + Roff(option) + "\\fR")) << option;
}
#endif

}  // namespace
