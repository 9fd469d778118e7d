// ornavue-cli as a script sees it: its output, its JSON and its exit status.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/support/CliRun.h"
#include "tests/support/MalformedCorpus.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SignedFixture.h"
#include "tests/support/SxsFixture.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

TEST(CliTest, TextReportShowsTheTreeAndMarksTheMissingImport) {
    const CliRun run = Cli(Quote(kFixtures + "app.exe"));
    EXPECT_EQ(run.m_nExit, 1);
    EXPECT_THAT(run.m_strOut, HasSubstr("APP.EXE  " + kFixtures + "app.exe\n"));
    EXPECT_THAT(run.m_strOut,
                ::testing::ContainsRegex("ALPHA.DLL +\\[1\\] found +" + kFixtures + "alpha.dll"));
    EXPECT_THAT(run.m_strOut, ::testing::ContainsRegex("BETA.DLL +\\[2\\] function missing"));
    EXPECT_THAT(run.m_strOut, ::testing::ContainsRegex("KERNEL32.DLL +\\[3\\] file not found\n"));
    EXPECT_THAT(run.m_strOut,
                ::testing::ContainsRegex("1 +N/A +1\\(0x1\\) +BetaGone +NB +MISSING\n"));
    EXPECT_THAT(run.m_strOut,
                ::testing::ContainsRegex(
                    "Count +Export-Ordinal +Hint +Exported-Function Names +Entry Point"));
    EXPECT_THAT(run.m_strOut, ::testing::Not(HasSubstr("\033[")));  // not a terminal
    EXPECT_EQ(run.m_strErr, "");
}

TEST(CliTest, ColorAlwaysDrawsMissingRowsInRed) {
    const CliRun run = Cli("--color always " + Quote(kFixtures + "app.exe"));
    EXPECT_THAT(run.m_strOut, ::testing::ContainsRegex("\033\\[31m1 +N/A +1\\(0x1\\) +BetaGone"));
    EXPECT_THAT(run.m_strOut, ::testing::Not(::testing::ContainsRegex("\033\\[31m[^\n]*BetaOne")));
}

TEST(CliTest, JsonHoldsTheTreeStatusesAndRowTexts) {
    const std::string given = kFixtures + "app.exe";
    const CliRun run = Cli("--json " + Quote(given));
    EXPECT_EQ(run.m_nExit, 1);
    const auto doc = nlohmann::json::parse(run.m_strOut);
    EXPECT_EQ(doc["file"], given);
    EXPECT_EQ(doc["tree"]["name"], "APP.EXE");
    std::map<std::string, int> statuses;
    for (const auto& child : doc["tree"]["children"]) {
        statuses[child["name"]] = child["status"];
        EXPECT_TRUE(child["children"].empty());
    }
    EXPECT_EQ(statuses,
              (std::map<std::string, int>{
                  {"ALPHA.DLL", 1}, {"BETA.DLL", 2}, {"KERNEL32.DLL", 3}, {"MSVCRT.DLL", 3}}));
    EXPECT_FALSE(doc["modules"]["APP.EXE"].contains("status"));
    EXPECT_EQ(doc["modules"]["APP.EXE"]["path"], given);
    EXPECT_EQ(doc["modules"]["BETA.DLL"]["status"], 2);
    const nlohmann::json gone = {{"count", "1"},       {"ordinal", "N/A"},    {"hint", "1(0x1)"},
                                 {"name", "BetaGone"}, {"entry_point", "NB"}, {"missing", true}};
    EXPECT_EQ(doc["modules"]["BETA.DLL"]["imports"][0], gone);
    EXPECT_EQ(doc["modules"]["ALPHA.DLL"]["imports"][0]["ordinal"], "7(0x7)");
    EXPECT_EQ(doc["modules"]["KERNEL32.DLL"]["path"], "");
    EXPECT_EQ(doc["modules"]["ALPHA.DLL"]["exports"][7]["entry_point"], "KERNEL32.GetTickCount");
}

// Module names come from strangers and file names are bytes: JSON must stay
// valid UTF-8 (the parser below refuses anything else), with the exact bytes
// kept in a "_hex" member beside each name that had to change.
TEST(CliTest, JsonStaysValidUtf8WhenNamesAreNotUtf8) {
    CTempDir dir;
    const std::string program = dir / "caf\xE9.exe";  // a Latin-1 file name
    WriteFile(program, CPeBuilder()
                           .AddImport({"A\xFFVAPI32.DLL", {{"Get\xC0Value", 0, 0}}, false})
                           .AddImport({"t.dll", {{"F", 0, 0}}, false})
                           .Build());
    const CliRun run = Cli("--json " + Quote(program));
    EXPECT_EQ(run.m_nExit, 1);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(run.m_strOut)) << run.m_strOut;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(doc["file"], dir / ("caf" + fffd + ".exe"));
    EXPECT_EQ(
        doc["file_hex"].get<std::string>().substr(doc["file_hex"].get<std::string>().size() - 16),
        "636166e92e657865");
    EXPECT_EQ(doc["tree"]["name"], "CAF" + fffd + ".EXE");
    EXPECT_EQ(doc["tree"]["name_hex"], "434146e92e455845");
    const auto& child = doc["tree"]["children"][0];
    EXPECT_EQ(child["name"], "A" + fffd + "VAPI32.DLL");
    EXPECT_EQ(child["name_hex"],
              "41ff56415049333"
              "22e444c4c");
    EXPECT_FALSE(doc["tree"]["children"][1].contains("name_hex"));  // only where needed
    // A member name gives back the bytes: \xHH for each that is not UTF-8.
    ASSERT_TRUE(doc["modules"].contains("A\\xFFVAPI32.DLL")) << doc["modules"].dump();
    const auto& module = doc["modules"]["A\\xFFVAPI32.DLL"];
    EXPECT_EQ(module["name_hex"],
              "41ff56415049333"
              "22e444c4c");
    EXPECT_EQ(module["status"], 3);
    EXPECT_EQ(module["imports"][0]["name"], "Get" + fffd + "Value");
    EXPECT_EQ(module["imports"][0]["name_hex"], "476574c056616c7565");
    EXPECT_FALSE(doc["modules"]["T.DLL"].contains("name_hex"));

    // The same for the files that --depends-on lists.
    const CliRun scan = Cli("--depends-on t.dll --json --folder " + Quote(dir.Path()));
    EXPECT_EQ(scan.m_nExit, 0);
    ASSERT_NO_THROW(doc = nlohmann::json::parse(scan.m_strOut)) << scan.m_strOut;
    const nlohmann::json rows = {
        {{"count", "0"}, {"name", "caf" + fffd + ".exe"}, {"name_hex", "636166e92e657865"}}};
    EXPECT_EQ(doc["rows"], rows);
}

// A name may hold escape sequences meant for the terminal: the text report
// shows every control character and every byte that is not UTF-8 as \xHH.
TEST(CliTest, TextReportShowsControlCharactersEscaped) {
    CTempDir dir;
    const std::string program = dir / "app\x1B[2J.exe";
    WriteFile(program, CPeBuilder()
                           .AddImport({"EVIL\x1B]0;owned\x07.DLL",
                                       {{"F\x9B"
                                         "1m",
                                         0, 0}},
                                       false})
                           .AddImport({"caf\xC3\xA9.dll", {{"G", 0, 0}}, false})
                           .Build());
    const CliRun run = Cli(Quote(program));
    EXPECT_EQ(run.m_nExit, 1);
    EXPECT_EQ(run.m_strOut.find('\x1B'), std::string::npos);
    EXPECT_EQ(run.m_strOut.find('\x07'), std::string::npos);
    EXPECT_THAT(run.m_strOut, HasSubstr("APP\\x1B[2J.EXE  " + dir.Path()));
    EXPECT_THAT(run.m_strOut, HasSubstr("app\\x1B[2J.exe\n"));
    EXPECT_THAT(run.m_strOut, HasSubstr("|-- EVIL\\x1B]0;OWNED\\x07.DLL  [3] file not found\n"));
    EXPECT_THAT(run.m_strOut, HasSubstr("F\\x9B1m"));
    // Printable UTF-8 is shown as it is, and columns count characters, not bytes.
    EXPECT_THAT(run.m_strOut, HasSubstr("`-- CAF\xC3\xA9.DLL" + std::string(18, ' ') + "[3]"));
}

// A 64-bit program beside a 32-bit alpha.dll: the DLL is found but not
// loadable, and the report says why on its tree line and in "reason"; every
// module whose file was read tells its machine.
TEST(CliTest, AWrongArchitectureSupplierSaysWhyInTextAndJson) {
    CTempDir dir;
    std::filesystem::copy_file(kFixtures + "x64/app.exe", dir / "app.exe");
    std::filesystem::copy_file(kFixtures + "alpha.dll", dir / "alpha.dll");
    std::filesystem::copy_file(kFixtures + "x64/beta.dll", dir / "beta.dll");
    const std::string why = "found " + (dir / "alpha.dll") +
                            " but it is a 32-bit x86 image where a 64-bit x64 image is needed";
    const CliRun text = Cli(Quote(dir / "app.exe"));
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_THAT(text.m_strOut, HasSubstr("ALPHA.DLL     [3] file not found (" + why + ")\n"));
    EXPECT_THAT(text.m_strOut, ::testing::ContainsRegex("KERNEL32.DLL +\\[3\\] file not found\n"));

    const CliRun run = Cli("--json " + Quote(dir / "app.exe"));
    const auto doc = nlohmann::json::parse(run.m_strOut);
    const auto& modules = doc["modules"];
    EXPECT_EQ(modules["ALPHA.DLL"]["status"], 3);
    EXPECT_EQ(modules["ALPHA.DLL"]["reason"], why);
    EXPECT_EQ(modules["ALPHA.DLL"]["machine"], "x86");
    EXPECT_EQ(modules["KERNEL32.DLL"]["reason"], "not found");
    EXPECT_FALSE(modules["KERNEL32.DLL"].contains("machine"));
    EXPECT_EQ(modules["BETA.DLL"]["machine"], "x64");
    EXPECT_FALSE(modules["BETA.DLL"].contains("reason"));
    EXPECT_EQ(modules["APP.EXE"]["machine"], "x64");
}

// Imports by ordinal are checked: a found one tells the name it resolves to
// (beside the row, "resolved_name"), a missing one is marked as a name is.
TEST(CliTest, ImportsByOrdinalShowTheirNameOrAreMissing) {
    CTempDir dir;
    WriteFile(
        dir / "ord.dll",
        CPeBuilder().SetExports({"ord.dll", 5, {{0x1100, {}}, {0, {}}}, {{"Five", 0}}}).Build());
    WriteFile(dir / "app.exe",
              CPeBuilder()
                  .AddImport({"ord.dll", {{"", 0, 0x80000005u}, {"", 0, 0x80000006u}}, false})
                  .Build());
    const CliRun text = Cli(Quote(dir / "app.exe"));
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_THAT(text.m_strOut, ::testing::ContainsRegex("ORD.DLL +\\[2\\] function missing"));
    EXPECT_THAT(text.m_strOut,
                ::testing::ContainsRegex("\n    1 +5\\(0x5\\) +N/A +N/A +NB  => Five\n"));
    EXPECT_THAT(text.m_strOut,
                ::testing::ContainsRegex("\n    2 +6\\(0x6\\) +N/A +N/A +NB +MISSING\n"));

    const auto doc = nlohmann::json::parse(Cli("--json " + Quote(dir / "app.exe")).m_strOut);
    const auto& rows = doc["modules"]["ORD.DLL"]["imports"];
    EXPECT_EQ(rows[0]["resolved_name"], "Five");
    EXPECT_EQ(rows[0]["missing"], false);
    EXPECT_FALSE(rows[1].contains("resolved_name"));
    EXPECT_EQ(rows[1]["missing"], true);
    EXPECT_EQ(doc["modules"]["ORD.DLL"]["status"], 2);
}

// The whole graph: every level under each importer, each module once in the
// list, and only what is missing with the chain that leads to it.
TEST(CliTest, TheWholeGraphAsATreeAListAndWhatIsMissing) {
    CTempDir dir;
    auto module = [&](const std::string& name, const std::vector<std::string>& imports,
                      const std::vector<std::string>& exports) {
        WriteFile(dir / name, CPeBuilder::Module(name, imports, exports));
    };
    module("app.exe", {"a.dll", "b.dll"}, {});
    module("a.dll", {"b.dll"}, {"F"});
    module("b.dll", {"a.dll", "gone.dll", "c.dll"}, {"F"});
    module("c.dll", {"b.dll"}, {"G"});  // lacks F

    // Each module's imports are shown at its shallowest place, the first of
    // equal depth in tree order; its other places point there.
    const CliRun tree = Cli("--recursive " + Quote(dir / "app.exe"));
    EXPECT_EQ(tree.m_nExit, 1);
    const std::string d = dir.Path();
    EXPECT_EQ(tree.m_strOut, "APP.EXE  " + d + "app.exe\n" + "    A.DLL  [1] found  " + d +
                                 "a.dll\n" + "        B.DLL  [1] found  " + d +
                                 "b.dll  (see below)\n" + "    B.DLL  [1] found  " + d + "b.dll\n" +
                                 "        A.DLL  [1] found  " + d + "a.dll  (see above)\n" +
                                 "        GONE.DLL  [3] file not found\n" +
                                 "        C.DLL  [2] function missing  " + d + "c.dll\n" +
                                 "            B.DLL  [1] found  " + d + "b.dll  (cycle)\n");

    const CliRun list = Cli("--list " + Quote(dir / "app.exe"));
    EXPECT_EQ(list.m_strOut, "a.dll => " + d + "a.dll  (module folder)\nb.dll => " + d +
                                 "b.dll  (module folder)\ngone.dll => not found\nc.dll => " + d +
                                 "c.dll  (module folder)\n");

    const CliRun missing = Cli("--missing " + Quote(dir / "app.exe"));
    EXPECT_EQ(missing.m_nExit, 1);
    EXPECT_EQ(missing.m_strOut,
              "APP.EXE -> B.DLL -> GONE.DLL  [3] file not found\n"
              "APP.EXE -> B.DLL -> C.DLL  [2] function missing\n    F\n");

    // The same as JSON: the tree nested, every module and edge, what is missing.
    const auto doc =
        nlohmann::json::parse(Cli("--recursive --json " + Quote(dir / "app.exe")).m_strOut);
    const auto& a = doc["tree"]["children"][0];
    EXPECT_EQ(a["name"], "A.DLL");
    EXPECT_EQ(a["children"][0]["name"], "B.DLL");
    EXPECT_EQ(a["children"][0]["repeated"], true);
    EXPECT_TRUE(a["children"][0]["children"].empty());
    const auto& b = doc["tree"]["children"][1];
    EXPECT_EQ(b["children"][0]["repeated"], true);
    EXPECT_EQ(b["children"][2]["status"], 2);
    EXPECT_EQ(b["children"][2]["children"][0]["cycle"], true);
    EXPECT_EQ(doc["modules"]["GONE.DLL"]["reason"], "not found");
    EXPECT_EQ(doc["edges"].size(), 7u);
    // A, B and C lie on one cycle: each reaches GONE.DLL and C.DLL's missing
    // F; C.DLL itself lacks F, so the modules above it count it.
    for (const char* key : {"APP.EXE", "A.DLL", "B.DLL", "C.DLL"})
        EXPECT_EQ(doc["modules"][key]["missing_below"], 2) << key;
    EXPECT_EQ(doc["modules"]["GONE.DLL"]["missing_below"], 0);
    EXPECT_EQ(doc["modules"]["APP.EXE"]["missing_below_delay"], 0);
    const auto gap =
        nlohmann::json::parse(Cli("--missing --json " + Quote(dir / "app.exe")).m_strOut);
    ASSERT_EQ(gap["missing"].size(), 2u);
    EXPECT_EQ(gap["missing"][1]["chain"].size(), 3u);
    EXPECT_EQ(gap["missing"][1]["functions"][0]["name"], "F");

    module("b.dll", {"a.dll"}, {"F"});
    const CliRun clean = Cli("--missing " + Quote(dir / "app.exe"));
    EXPECT_EQ(clean.m_nExit, 0);
    EXPECT_EQ(clean.m_strOut, "");
}

// --demangle shows decorated C++ names undecorated too; the names stay as
// stored, and without the flag nothing changes.
TEST(CliTest, DemangleShowsDecoratedNamesUndecoratedToo) {
    CTempDir dir;
    WriteFile(dir / "cpp.dll",
              CPeBuilder::SimpleDll("cpp.dll", {"?Foo@@YAXH@Z", "_Z3fooi", "Plain"}));
    const CliRun text = Cli("--demangle " + Quote(dir / "cpp.dll"));
    EXPECT_THAT(text.m_strOut,
                HasSubstr("?Foo@@YAXH@Z             0x2000  (void __cdecl Foo(int))\n"));
    EXPECT_THAT(text.m_strOut, ::testing::ContainsRegex("_Z3fooi +0x2010  \\(foo\\(int\\)\\)\n"));
    EXPECT_THAT(text.m_strOut, ::testing::ContainsRegex("Plain +0x2020\n"));
    EXPECT_THAT(Cli(Quote(dir / "cpp.dll")).m_strOut, ::testing::Not(HasSubstr("__cdecl")));

    const auto doc =
        nlohmann::json::parse(Cli("--json --demangle " + Quote(dir / "cpp.dll")).m_strOut);
    const auto& rows = doc["modules"]["CPP.DLL"]["exports"];
    EXPECT_EQ(rows[0]["name"], "?Foo@@YAXH@Z");
    EXPECT_EQ(rows[0]["undecorated"], "void __cdecl Foo(int)");
    EXPECT_EQ(rows[1]["undecorated"], "foo(int)");
    EXPECT_FALSE(rows[2].contains("undecorated"));
    const auto plain = nlohmann::json::parse(Cli("--json " + Quote(dir / "cpp.dll")).m_strOut);
    EXPECT_FALSE(plain["modules"]["CPP.DLL"]["exports"][0].contains("undecorated"));
}

#ifdef ORNAVUE_HAVE_CXX_FIXTURES
// Real C++ linker output: the program imports decorated names, which the DLL
// exports as they are; each is checked by its stored name and shown
// undecorated beside it.
TEST(CliTest, DecoratedImportsOfARealCppDllAreCheckedAndUndecorated) {
    const CliRun run = Cli("--demangle " + Quote(kFixtures + "cpp/widgetapp.exe"));
    EXPECT_THAT(run.m_strOut, ::testing::ContainsRegex("WIDGET.DLL +\\[1\\] found"));
    for (const char* row : {"_ZN6shapes4AreaERKNS_6WidgetEd  NB  "
                            "(shapes::Area(shapes::Widget const&, double))\n",
                            "_ZNK6shapes6Widget4SizeEv       NB  (shapes::Widget::Size() const)\n"})
        EXPECT_THAT(run.m_strOut, HasSubstr(row));

    const auto doc = nlohmann::json::parse(
        Cli("--json --demangle " + Quote(kFixtures + "cpp/widgetapp.exe")).m_strOut);
    const auto& widget = doc["modules"]["WIDGET.DLL"];
    EXPECT_EQ(widget["status"], 1);
    ASSERT_EQ(widget["exports"].size(), 3u);
    EXPECT_EQ(widget["exports"][1]["name"], "_ZN6shapes6Widget4MakeEi");
    EXPECT_EQ(widget["exports"][1]["undecorated"], "shapes::Widget::Make(int)");
    for (const auto& row : widget["imports"]) EXPECT_FALSE(row.value("missing", false)) << row;
}
#endif

// Delay-load imports show only when asked for; what they miss is listed with
// its kind but does not change the exit status.
TEST(CliTest, DelayLoadImportsShowWhenAskedAndDoNotFailTheRun) {
    CTempDir dir;
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "app.exe", CPeBuilder()
                                   .AddImport({"a.dll", {{"F", 0, 0}}, false})
                                   .AddDelayImport({"late.dll", {{"G", 0, 0}}, false})
                                   .AddDelayImport({"a.dll", {{"Gone", 0, 0}}, false}, true)
                                   .Build());
    const std::string d = dir.Path();
    const CliRun plain = Cli("--recursive " + Quote(dir / "app.exe"));
    EXPECT_EQ(plain.m_nExit, 0);
    EXPECT_EQ(plain.m_strOut, "APP.EXE  " + d + "app.exe\n    A.DLL  [1] found  " + d + "a.dll\n");

    const CliRun tree = Cli("--recursive --delay " + Quote(dir / "app.exe"));
    EXPECT_EQ(tree.m_nExit, 0);
    EXPECT_EQ(tree.m_strOut, "APP.EXE  " + d +
                                 "app.exe\n"
                                 "    A.DLL  [1] found  " +
                                 d +
                                 "a.dll\n"
                                 "    LATE.DLL  [3] file not found  (delay-load)\n"
                                 "    A.DLL  [2] function missing  " +
                                 d + "a.dll  (delay-load)\n");
    const CliRun missing = Cli("--missing --delay " + Quote(dir / "app.exe"));
    EXPECT_EQ(missing.m_nExit, 0);
    EXPECT_EQ(missing.m_strOut,
              "APP.EXE -> LATE.DLL  [3] file not found  (delay-load)\n"
              "APP.EXE -> A.DLL  [2] function missing  (delay-load)\n    Gone\n");
    const CliRun list = Cli("--list --delay " + Quote(dir / "app.exe"));
    EXPECT_EQ(list.m_strOut,
              "a.dll => " + d + "a.dll  (module folder)\nlate.dll => not found  (delay-load)\n");
}

TEST(CliTest, ExitsZeroWhenEverythingIsFound) {
    CTempDir dir;
    WriteFile(dir / "lib.dll", CPeBuilder::SimpleDll("lib.dll", {"F"}));
    WriteFile(dir / "app.exe", CPeBuilder().AddImport({"lib.dll", {{"F", 0, 0}}, false}).Build());
    const CliRun run = Cli(Quote(dir / "app.exe"));
    EXPECT_EQ(run.m_nExit, 0);
    EXPECT_THAT(run.m_strOut, ::testing::ContainsRegex("`-- LIB.DLL +\\[1\\] found"));
}

struct BadInput {
    const char* m_szName;
    std::string m_strArgs;
    std::string m_strMessage;  // a line of standard error
};

class CliBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(CliBadInputTest, ExitsTwoWithAOneLineReason) {
    const CliRun run = Cli(GetParam().m_strArgs);
    EXPECT_EQ(run.m_nExit, 2);
    EXPECT_THAT(run.m_strErr, HasSubstr(GetParam().m_strMessage));
    EXPECT_EQ(run.m_strOut, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBadInputTest,
    ::testing::Values(BadInput{"Missing", "/nonexistent/x.dll",
                               "ornavue-cli: /nonexistent/x.dll: No such file or directory\n"},
                      BadInput{"Directory", "/tmp", "ornavue-cli: /tmp: not a regular file\n"},
                      BadInput{"Text", Quote(kFixtures + "../CMakeCache.txt"),
                               ": not a PE image (no MZ signature)\n"},
                      BadInput{"NoFile", "", "FILE is required"},
                      BadInput{"UnknownOption", "--frobnicate x", "--frobnicate"}),
    [](const auto& p) { return std::string(p.param.m_szName); });

TEST(CliTest, DependsOnListsTheFilesOfAFolderThatReachTheDll) {
    const CliRun run = Cli("--depends-on BETA.DLL --folder " + Quote(kFixtures) +
                           " --pattern '*.exe,*.dll,*.ocx' --json");
    EXPECT_EQ(run.m_nExit, 0);
    const auto doc = nlohmann::json::parse(run.m_strOut);
    EXPECT_EQ(doc["files_tested"], 7);  // app, tool, manifested, alpha, beta, gamma, versioned
    const nlohmann::json rows = {{{"count", "0"}, {"name", "app.exe"}},
                                 {{"count", "1"}, {"name", "tool.exe"}},
                                 {{"count", "2"}, {"name", "gamma.dll"}}};
    EXPECT_EQ(doc["rows"], rows);

    const CliRun text = Cli("--depends-on gamma.dll --folder " + Quote(kFixtures));
    EXPECT_EQ(text.m_nExit, 0);
    EXPECT_THAT(text.m_strOut,
                ::testing::ContainsRegex("Count +Dependent Modules\n0 +tool.exe\n$"));
    EXPECT_EQ(Cli("--depends-on nowhere.dll --folder " + Quote(kFixtures)).m_nExit, 1);
    const CliRun missing = Cli("--depends-on a.dll --folder /nonexistent");
    EXPECT_EQ(missing.m_nExit, 2);
    EXPECT_EQ(missing.m_strErr, "ornavue-cli: /nonexistent: No such file or directory\n");
}

TEST(CliTest, HelpDocumentsTheOptionsAndExitStatus) {
    const CliRun run = Cli("--help");
    EXPECT_EQ(run.m_nExit, 0);
    EXPECT_THAT(run.m_strOut, HasSubstr("--json"));
    EXPECT_THAT(run.m_strOut, HasSubstr("--color"));
    EXPECT_THAT(run.m_strOut, HasSubstr("Exit status"));
    EXPECT_THAT(run.m_strOut, HasSubstr("--depends-on"));
    EXPECT_THAT(run.m_strOut, HasSubstr("--pattern"));
}

// Through a pipe --help is laid out for 80 columns: every line fits, each
// option group is a section of its own, and the descriptions keep every word
// (wrapped with a hanging indent under the descriptions' column).
TEST(CliTest, HelpIsWrappedToEightyColumnsInSections) {
    const CliRun run = Cli("--help");
    ASSERT_EQ(run.m_nExit, 0);
    std::istringstream lines(run.m_strOut);
    std::vector<std::string> headings;
    size_t hanging = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (!line.empty() && line.back() == ':' && line.front() != ' ') headings.push_back(line);
        if (line.rfind(std::string(30, ' '), 0) == 0 && line[30] != ' ') ++hanging;
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{"Positionals:", "General:", "Graph forms:", "Output:",
                                        "Search:", "Batch and index:", "Examples:"}));
    EXPECT_GT(hanging, 100u);
    // Each option in its section: between its heading and the next.
    const auto section = [&](const std::string& heading) {
        const size_t at = run.m_strOut.find("\n" + heading + ":\n");
        return run.m_strOut.substr(at, run.m_strOut.find("\n\n", at + 1) - at);
    };
    for (const char* option : {"--search", "--wine", "--wine-modules", "--mingw", "--against"})
        EXPECT_THAT(section("Search"), HasSubstr(std::string("\n  ") + option + " "));
    for (const char* option : {"--recursive", "--dot", "--reduce", "--ship", "--copy-to"})
        EXPECT_THAT(section("Graph forms"), HasSubstr(std::string("\n  ") + option + " "));
    for (const char* option : {"--batch", "-0,--null", "--index", "--system", "--depends-on"})
        EXPECT_THAT(section("Batch and index"), HasSubstr(std::string("\n  ") + option + " "));
    for (const char* option : {"--json", "--color", "--verify-signature", "--trust"})
        EXPECT_THAT(section("Output"), HasSubstr(std::string("\n  ") + option + " "));
    std::string words;
    std::ostringstream joined;
    for (std::istringstream all(run.m_strOut); all >> words;) joined << words << ' ';
    EXPECT_THAT(joined.str(),
                HasSubstr("with --recursive or --list: write the whole graph as Graphviz DOT, a "
                          "node per module (coloured by status: green found,"));
    EXPECT_THAT(joined.str(),
                HasSubstr("A name such as api-ms-win-*.dll or ext-ms-*.dll that no file is found "
                          "for is an API set,"));
    // An example too long for a line goes on with a shell's continuation:
    // it can still be pasted.
    EXPECT_THAT(run.m_strOut,
                HasSubstr("\n  ornavue-cli --depends-on beta.dll --folder build/fixtures --pattern "
                          "\\\n      '*.exe,*.dll,*.ocx'\n"));
}

// Each combination the options cannot make is refused with its own line and
// exit status 2, nothing on standard output; where two could be refused, the
// one checked first is said (and what cannot be opened before what it would
// be used with).
TEST(CliTest, CombinationsThatCannotBeAreRefusedInTheirOrder) {
    CTempDir dir;
    const std::string app = Quote(kFixtures + "app.exe");
    const std::string db = Quote(dir / "i.db");
    const struct {
        std::string m_strArgs;
        std::string m_strErr;
    } cases[] = {
        {"--batch --dot " + app, "--batch excludes --dot"},
        {"--batch --color never " + app, "--batch excludes --color"},
        {"--batch --dot --color never " + app, "--batch excludes --dot"},
        {app + " " + app, "one FILE at a time (more with --batch)"},
        {"--dot " + app, "--dot needs --recursive or --list"},
        {"--dot --delay " + app, "--dot needs --recursive or --list"},
        {"--managed " + app, "--managed needs --recursive, --list, --missing or --ship"},
        {"--delay " + app, "--delay needs --recursive, --list, --missing or --ship"},
        {"--folder . " + app, "--folder and --pattern need --depends-on or --abi-check"},
        {"--pattern x " + app, "--folder and --pattern need --depends-on or --abi-check"},
        {"--folder . --against " + Quote(dir / "none.db") + " " + app,
         "--against " + (dir / "none.db") + ": unable to open database file"},
        {"--abi-check a.dll b.dll", "--abi-check needs --index or --folder"},
        {"--index " + db + " --missing " + app,
         "--index --missing asks the index; FILE is not used"},
        {"--index " + Quote(dir / "no/i.db"), (dir / "no/i.db") + ": unable to open database file"},
        {"--index " + db + " --batch --index-lines " + app,
         "--index-lines prints the records --index would store: not both"},
        {"--batch", "--batch needs FILEs, or - for paths on standard input"},
        {"''", "FILE is required (or --depends-on); see --help"},
    };
    for (const auto& c : cases) {
        const CliRun run = Cli(c.m_strArgs + " </dev/null");
        EXPECT_EQ(run.m_nExit, 2) << c.m_strArgs;
        EXPECT_EQ(run.m_strErr, "ornavue-cli: " + c.m_strErr + "\n") << c.m_strArgs;
        EXPECT_EQ(run.m_strOut, "") << c.m_strArgs;
    }
}

}  // namespace

namespace {

// A Wine prefix of 64-bit Windows made of the cross-built sample DLLs: the
// 32-bit ones in syswow64, the 64-bit ones in system32.
struct FakeWinePrefix {
    FakeWinePrefix() {
        for (const char* dll : {"alpha.dll", "beta.dll"}) {
            std::filesystem::create_directories(m_dir / "drive_c/windows/syswow64");
            std::filesystem::create_directories(m_dir / "drive_c/windows/system32");
            std::filesystem::copy_file(kFixtures + dll, m_dir / "drive_c/windows/syswow64/" + dll);
            std::filesystem::copy_file(kFixtures + "x64/" + dll,
                                       m_dir / "drive_c/windows/system32/" + dll);
        }
    }
    CTempDir m_dir;
};

}  // namespace

// --wine: each program finds the system DLLs of its own architecture in the
// prefix, says so, and does not ship them.
TEST(CliTest, AWinePrefixGivesEachProgramTheDllsOfItsArchitecture) {
    FakeWinePrefix wine;
    for (const std::string arch : {"", "x64/"}) {
        SCOPED_TRACE(arch);
        CTempDir dir;
        std::filesystem::copy_file(kFixtures + arch + "app.exe", dir / "app.exe");
        const std::string system =
            wine.m_dir / (arch.empty() ? "drive_c/windows/syswow64/" : "drive_c/windows/system32/");
        const CliRun list =
            Cli("--list --wine=" + Quote(wine.m_dir.Path()) + " " + Quote(dir / "app.exe"));
        EXPECT_THAT(list.m_strOut, HasSubstr("alpha.dll => " + system + "alpha.dll  (Wine)\n"));

        const auto doc = nlohmann::json::parse(
            Cli("--json --wine=" + Quote(wine.m_dir.Path()) + " " + Quote(dir / "app.exe"))
                .m_strOut);
        EXPECT_EQ(doc["modules"]["ALPHA.DLL"]["found_in"], "wine");
        EXPECT_EQ(doc["modules"]["ALPHA.DLL"]["status"], 1);
        EXPECT_EQ(doc["modules"]["BETA.DLL"]["path"], system + "beta.dll");

        const CliRun ship =
            Cli("--ship --wine=" + Quote(wine.m_dir.Path()) + " " + Quote(dir / "app.exe"));
        EXPECT_THAT(ship.m_strOut, ::testing::Not(HasSubstr("alpha.dll")));
    }
    // Without the option nothing changes.
    EXPECT_THAT(Cli("--list " + Quote(kFixtures + "app.exe")).m_strOut,
                HasSubstr("alpha.dll => " + kFixtures + "alpha.dll  (module folder)\n"));
}

// An API set that no file is found for has a status of its own, is not
// missing, and does not fail the run.
TEST(CliTest, AnApiSetWithoutAFileIsResolvedByWindows) {
    CTempDir dir;
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "app.exe",
              CPeBuilder::Module("app.exe", {"a.dll", "api-ms-win-core-file-l1-1-0.dll"}, {}));
    const CliRun run = Cli(Quote(dir / "app.exe"));
    EXPECT_EQ(run.m_nExit, 0);
    EXPECT_THAT(run.m_strOut,
                HasSubstr("`-- API-MS-WIN-CORE-FILE-L1-1-0.DLL  [4] API set, resolved by Windows; "
                          "not checked: no API-set schema found\n"));
    EXPECT_THAT(
        run.m_strOut,
        HasSubstr(
            "  Status: 4 (API set, resolved by Windows; not checked: no API-set schema found)\n"));
    EXPECT_THAT(run.m_strOut, ::testing::Not(HasSubstr("MISSING")));
    const auto doc = nlohmann::json::parse(Cli("--json " + Quote(dir / "app.exe")).m_strOut);
    EXPECT_EQ(doc["modules"]["API-MS-WIN-CORE-FILE-L1-1-0.DLL"]["status"], 4);
    EXPECT_FALSE(doc["modules"]["API-MS-WIN-CORE-FILE-L1-1-0.DLL"]["imports"][0]["missing"]);

    const CliRun missing = Cli("--missing " + Quote(dir / "app.exe"));
    EXPECT_EQ(missing.m_nExit, 0);
    EXPECT_EQ(missing.m_strOut, "");
    EXPECT_THAT(Cli("--list " + Quote(dir / "app.exe")).m_strOut,
                HasSubstr("api-ms-win-core-file-l1-1-0.dll => API set, resolved by Windows; not "
                          "checked: no API-set schema found\n"));
    const CliRun ship = Cli("--ship " + Quote(dir / "app.exe"));
    EXPECT_EQ(ship.m_nExit, 0);
    EXPECT_EQ(ship.m_strOut, "a.dll => " + dir / "a.dll  (module folder)\n");
}

// --copy-to never overwrites a different file without --force, leaves an
// equal one alone, and never writes through a link.
TEST(CliTest, CopyToKeepsADifferentFileUnlessForced) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "app");
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "app/a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "app/b.dll", CPeBuilder::SimpleDll("b.dll", {"F"}));
    WriteFile(dir / "app/app.exe", CPeBuilder::Module("app.exe", {"a.dll", "b.dll"}, {}));
    WriteFile(dir / "out/a.dll", {'o', 'l', 'd'});
    WriteFile(dir / "elsewhere", {'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(dir / "elsewhere", dir / "out/b.dll");
    const std::string args =
        "--ship --copy-to " + Quote(dir / "out") + " " + Quote(dir / "app/app.exe");
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const CliRun refused = Cli(args);
    EXPECT_EQ(refused.m_nExit, 1);
    EXPECT_THAT(refused.m_strOut, HasSubstr("refused " + dir / "out/a.dll" +
                                            ": a different file of that name is there"));
    EXPECT_EQ(bytes(dir / "out/a.dll"), "old");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/b.dll"));

    const CliRun forced = Cli("--force " + args);
    EXPECT_EQ(forced.m_nExit, 0) << forced.m_strOut << forced.m_strErr;
    EXPECT_THAT(forced.m_strOut, HasSubstr("replaced " + dir / "out/a.dll"));
    EXPECT_EQ(bytes(dir / "out/a.dll"), bytes(dir / "app/a.dll"));
    // The link was replaced by a copy; what it pointed at is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/b.dll"));
    EXPECT_EQ(bytes(dir / "out/b.dll"), bytes(dir / "app/b.dll"));
    EXPECT_EQ(bytes(dir / "elsewhere"), "keep");

    const CliRun again = Cli(args);
    EXPECT_EQ(again.m_nExit, 0);
    EXPECT_THAT(again.m_strOut,
                HasSubstr("unchanged " + dir / "out/a.dll (already the same file)"));
    const auto doc = nlohmann::json::parse(Cli("--json " + args).m_strOut);
    EXPECT_EQ(doc["copies"][0]["action"], "unchanged");
    EXPECT_EQ(doc["ship"][0]["found_in"], "module_folder");
}

#ifdef ORNAVUE_HAVE_CXX_FIXTURES
// --mingw=SYSROOT: a sysroot made of the installed toolchain's own run-time
// DLLs; what is found there is shipped, and found nowhere else.
TEST(CliTest, AMingwSysrootIsSearchedAndShipped) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "root/bin");
    std::filesystem::create_directories(dir / "app");
    const std::string gcc = "/usr/lib/gcc/i686-w64-mingw32/";
    for (const auto& version : std::filesystem::directory_iterator(gcc)) {
        for (const char* dll : {"libstdc++-6.dll", "libgcc_s_dw2-1.dll"})
            if (std::filesystem::exists(version.path() / dll) &&
                !std::filesystem::exists(dir / "root/bin/" + dll))
                std::filesystem::copy_file(version.path() / dll, dir / "root/bin/" + dll);
    }
    std::filesystem::copy_file(kFixtures + "mingw/x86/runtimeapp.exe", dir / "app/runtimeapp.exe");
    const CliRun ship =
        Cli("--ship --mingw=" + Quote(dir / "root") + " " + Quote(dir / "app/runtimeapp.exe"));
    EXPECT_THAT(ship.m_strOut,
                HasSubstr("libstdc++-6.dll => " + dir / "root/bin/libstdc++-6.dll  (MinGW)\n"));
    EXPECT_THAT(ship.m_strOut, HasSubstr("libgcc_s_dw2-1.dll => " +
                                         dir / "root/bin/libgcc_s_dw2-1.dll  (MinGW)\n"));
    // The sysroot has no lib folder: one line, and the search goes on.
    EXPECT_THAT(ship.m_strErr,
                HasSubstr("MinGW sysroot folder " + dir / "root/lib/ does not exist"));
    EXPECT_THAT(Cli("--list " + Quote(dir / "app/runtimeapp.exe")).m_strOut,
                HasSubstr("libstdc++-6.dll => not found\n"));
}

// The real toolchains: a C++ program needs libstdc++-6.dll and libgcc_s_*.dll;
// --mingw finds them, --ship --copy-to puts them beside the program, and there
// every load-time import that the toolchain provides is found without --mingw.
TEST(CliTest, MingwShipCopyToGivesAFolderWhereTheRuntimeIsFound) {
    for (const std::string arch : {"x86", "x64"}) {
        SCOPED_TRACE(arch);
        CTempDir dir;
        std::filesystem::copy_file(kFixtures + "mingw/" + arch + "/runtimeapp.exe",
                                   dir / "runtimeapp.exe");
        const auto before = nlohmann::json::parse(
            Cli("--json --ship --mingw " + Quote(dir / "runtimeapp.exe")).m_strOut);
        std::set<std::string> shipped;
        for (const auto& item : before["ship"]) {
            EXPECT_EQ(item["found_in"], "mingw");
            shipped.insert(item["name"]);
        }
        EXPECT_TRUE(shipped.count("libstdc++-6.dll"));
        EXPECT_TRUE(shipped.count(arch == "x86" ? "libgcc_s_dw2-1.dll" : "libgcc_s_seh-1.dll"));

        const CliRun copy = Cli("--ship --mingw --copy-to " + Quote(dir.Path()) + " " +
                                Quote(dir / "runtimeapp.exe"));
        // The system DLLs (KERNEL32, msvcrt) are not found without Wine: exit 1.
        EXPECT_EQ(copy.m_nExit, 1);
        EXPECT_THAT(copy.m_strOut, HasSubstr("copied " + dir / "libstdc++-6.dll"));
        const auto after = nlohmann::json::parse(
            Cli("--json --recursive " + Quote(dir / "runtimeapp.exe")).m_strOut);
        std::set<std::string> missingAfter, missingBefore;
        for (const auto& [key, module] : after["modules"].items())
            if (module["path"] == "") missingAfter.insert(key);
        for (const auto& item : before["missing"]) missingBefore.insert(item["name"]);
        // What is still missing is what --mingw did not find either: the system's DLLs.
        EXPECT_EQ(missingAfter.size(), missingBefore.size());
        for (const auto& [key, module] : after["modules"].items())
            if (module["path"] != "" && key != "RUNTIMEAPP.EXE") {
                EXPECT_EQ(module["found_in"], "module_folder") << key;
            }
    }
}
#endif

namespace {

// A chain: app.exe imports d1.dll, which imports d2.dll, ... dN.dll; each
// also imports Gone from gone.dll when withGap.
void WriteChain(const CTempDir& dir, size_t n, bool withGap) {
    for (size_t i = 0; i <= n; ++i) {
        const std::string name = i == 0 ? "app.exe" : "d" + std::to_string(i) + ".dll";
        std::vector<std::string> imports;
        if (i < n) imports.push_back("d" + std::to_string(i + 1) + ".dll");
        if (withGap) imports.push_back("gone.dll");
        WriteFile(dir / name, CPeBuilder::Module(name, imports, {"F"}));
    }
}

size_t Depth(const nlohmann::json& node) {
    size_t depth = 0;
    for (const nlohmann::json* n = &node; !(*n)["children"].empty(); n = &(*n)["children"][0])
        ++depth;
    return depth;
}

}  // namespace

// A graph of any depth: the JSON tree nests 64 levels, then marks "deeper";
// the text goes on, indented no further, each line saying its depth; the
// modules and edges stay complete.
TEST(CliTest, DeepGraphsStayReadableAndLinear) {
    CTempDir dir;
    WriteChain(dir, 100, false);
    const CliRun json = Cli("--recursive --json " + Quote(dir / "app.exe"));
    EXPECT_EQ(json.m_nExit, 0);
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(json.m_strOut));
    EXPECT_EQ(Depth(doc["tree"]), 64u);
    const nlohmann::json* node = &doc["tree"];
    for (int i = 0; i < 64; ++i) node = &(*node)["children"][0];
    EXPECT_EQ((*node)["name"], "D64.DLL");
    EXPECT_EQ((*node)["deeper"], true);
    EXPECT_TRUE(doc["modules"].contains((*node)["name"].get<std::string>()));
    EXPECT_EQ(doc["modules"].size(), 101u);
    EXPECT_EQ(doc["edges"].size(), 100u);
    // No line of the document is indented past 128 levels.
    size_t widest = 0, at = 0;
    for (size_t end; (end = json.m_strOut.find('\n', at)) != std::string::npos; at = end + 1)
        widest = std::max(widest, json.m_strOut.find_first_not_of(' ', at) - at);
    EXPECT_LE(widest, 2u * 128);

    const CliRun text = Cli("--recursive " + Quote(dir / "app.exe"));
    EXPECT_THAT(text.m_strOut, HasSubstr("\n" + std::string(64 * 4, ' ') + "D64.DLL  [1]"));
    EXPECT_THAT(text.m_strOut,
                HasSubstr("\n" + std::string(64 * 4, ' ') + "[depth 65] D65.DLL  [1]"));
    EXPECT_THAT(text.m_strOut,
                HasSubstr("\n" + std::string(64 * 4, ' ') + "[depth 100] D100.DLL  [1]"));
}

// A module that is not there is printed once, by its shortest chain, however
// many modules import it; a missing function under the importer that lacks
// it, once for each importer and supplier, never as if the opened module
// imported it.
TEST(CliTest, MissingNamesTheImporterThatLacksAFunction) {
    CTempDir dir;
    WriteChain(dir, 20, true);
    // d3.dll and d7.dll also import H from d1.dll, which lacks it.
    const auto alsoImports = [&](int i, const std::string& other) {
        const std::string name = "d" + std::to_string(i) + ".dll";
        WriteFile(dir / name, CPeBuilder()
                                  .AddImport({"d" + std::to_string(i + 1) + ".dll", {{"F", 0, 0}}})
                                  .AddImport({"d1.dll", {{"H", 0, 0}, {other, 0, 0}}})
                                  .SetExports({name, 1, {{0x1000, std::nullopt}}, {{"F", 0}}})
                                  .Build());
    };
    alsoImports(3, "F");
    alsoImports(7, "J");
    const CliRun text = Cli("--missing " + Quote(dir / "app.exe"));
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_EQ(text.m_strOut,
              "APP.EXE -> GONE.DLL  [3] file not found\n"
              "APP.EXE -> D1.DLL -> D2.DLL -> D3.DLL -> D1.DLL  [2] function missing\n    H\n"
              "APP.EXE -> D1.DLL -> D2.DLL -> D3.DLL -> D4.DLL -> D5.DLL -> D6.DLL -> D7.DLL -> "
              "D1.DLL  [2] function missing\n    H\n    J\n");
    const auto doc =
        nlohmann::json::parse(Cli("--missing --json " + Quote(dir / "app.exe")).m_strOut);
    ASSERT_EQ(doc["missing"].size(), 3u);
    EXPECT_EQ(doc["missing"][0]["chain"].size(), 2u);
    EXPECT_EQ(doc["missing"][0]["importer"], "APP.EXE");
    EXPECT_EQ(doc["missing"][0]["supplier"], "GONE.DLL");
    EXPECT_EQ(doc["missing"][1]["importer"], "D3.DLL");
    EXPECT_EQ(doc["missing"][1]["supplier"], "D1.DLL");
    EXPECT_EQ(doc["missing"][1]["depth"], 5);
    EXPECT_EQ(doc["missing"][2]["importer"], "D7.DLL");
    EXPECT_EQ(doc["missing"][2]["functions"].size(), 2u);
}

// The case as a user meets it: app.exe imports a.dll!f and b.dll!g, and only
// b.dll imports a.dll!h, which a.dll lacks.
TEST(CliTest, MissingFunctionIsShownUnderTheModuleThatImportsIt) {
    CTempDir dir;
    WriteFile(dir / "app.exe", CPeBuilder()
                                   .AddImport({"a.dll", {{"f", 0, 0}}})
                                   .AddImport({"b.dll", {{"g", 0, 0}}})
                                   .Build());
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"f"}));
    WriteFile(dir / "b.dll", CPeBuilder()
                                 .AddImport({"a.dll", {{"h", 0, 0}}})
                                 .SetExports({"b.dll", 1, {{0x1000, std::nullopt}}, {{"g", 0}}})
                                 .Build());
    const CliRun text = Cli("--missing " + Quote(dir / "app.exe"));
    EXPECT_EQ(text.m_nExit, 1);
    EXPECT_EQ(text.m_strOut, "APP.EXE -> B.DLL -> A.DLL  [2] function missing\n    h\n");
    const auto doc =
        nlohmann::json::parse(Cli("--missing --json " + Quote(dir / "app.exe")).m_strOut);
    ASSERT_EQ(doc["missing"].size(), 1u);
    const auto& gap = doc["missing"][0];
    EXPECT_EQ(gap["importer"], "B.DLL");
    EXPECT_EQ(gap["supplier"], "A.DLL");
    EXPECT_EQ(gap["chain"], nlohmann::json::parse(
                                R"([{"name": "APP.EXE"}, {"name": "B.DLL"}, {"name": "A.DLL"}])"));
}

// A chain of DLLs each lacking a function of the next: a chain longer than
// 24 names shows its first 12 and last 12, so that what --missing prints
// stays linear in the graph.
TEST(CliTest, MissingCutsLongChainsAndStaysLinear) {
    const auto write = [](const CTempDir& dir, size_t n) {
        for (size_t i = 0; i <= n; ++i) {
            const std::string name = i == 0 ? "app.exe" : "d" + std::to_string(i) + ".dll";
            CPeBuilder builder;
            if (i < n)
                builder.AddImport({"d" + std::to_string(i + 1) + ".dll",
                                   {{"F", 0, 0}, {"G" + std::to_string(i), 0, 0}}});
            if (i > 0) builder.SetExports({name, 1, {{0x1000, std::nullopt}}, {{"F", 0}}});
            WriteFile(dir / name, builder.Build());
        }
    };
    CTempDir small, large;
    write(small, 100);
    write(large, 400);
    const CliRun text = Cli("--missing " + Quote(small / "app.exe"));
    std::vector<std::string> lines;
    std::istringstream in(text.m_strOut);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 200u);
    // Entry 23 (d23.dll lacks G23 of d24.dll) is 25 names long: cut.
    std::string full = "APP.EXE";
    for (int i = 1; i <= 23; ++i) full += " -> D" + std::to_string(i) + ".DLL";
    EXPECT_EQ(lines[2 * 22], full + "  [2] function missing");
    std::string cut = "APP.EXE";
    for (int i = 1; i <= 11; ++i) cut += " -> D" + std::to_string(i) + ".DLL";
    cut += " -> ... 1 more ...";
    for (int i = 13; i <= 24; ++i) cut += " -> D" + std::to_string(i) + ".DLL";
    EXPECT_EQ(lines[2 * 23], cut + "  [2] function missing");
    EXPECT_EQ(lines[2 * 23 + 1], "    G23");
    EXPECT_THAT(lines[2 * 99], ::testing::StartsWith("APP.EXE -> D1.DLL -> D2.DLL"));
    EXPECT_THAT(lines[2 * 99], HasSubstr(" -> D11.DLL -> ... 77 more ... -> D89.DLL -> "));
    EXPECT_THAT(lines[2 * 99],
                ::testing::EndsWith(" -> D99.DLL -> D100.DLL  [2] function missing"));

    const auto doc =
        nlohmann::json::parse(Cli("--missing --json " + Quote(small / "app.exe")).m_strOut);
    const auto& last = doc["missing"][99];
    EXPECT_EQ(last["depth"], 101);
    ASSERT_EQ(last["chain"].size(), 25u);
    EXPECT_EQ(last["chain"][11]["name"], "D11.DLL");
    EXPECT_EQ(last["chain"][12]["more"], 77);
    EXPECT_EQ(last["chain"][13]["name"], "D89.DLL");
    EXPECT_EQ(last["importer"], "D99.DLL");

    // Four times the modules: within 1.5 times the bytes per module, text and JSON.
    for (const char* form : {"--missing ", "--missing --json "}) {
        SCOPED_TRACE(form);
        const double few =
            static_cast<double>(Cli(form + Quote(small / "app.exe")).m_strOut.size());
        const double many =
            static_cast<double>(Cli(form + Quote(large / "app.exe")).m_strOut.size());
        EXPECT_LT((many / 401) / (few / 101), 1.5);
    }
}

// A report that cannot be written is a failure, said on standard error.
TEST(CliTest, AReportThatCannotBeWrittenExitsTwo) {
    CTempDir dir;
    WriteChain(dir, 3, false);
    for (const std::string args :
         {"--json", "--recursive --json", "--list", "--missing --json", "--ship"}) {
        SCOPED_TRACE(args);
        const std::string cmd = std::string(ORNAVUE_CLI) + " " + args + " " +
                                Quote(dir / "app.exe") + " >/dev/full 2>" + Quote(dir / "err");
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        const std::vector<uint8_t> err = ReadFile(dir / "err");
        EXPECT_THAT(std::string(err.begin(), err.end()),
                    HasSubstr("the report could not be written: No space left on device"));
    }
    const std::string cmd = std::string(ORNAVUE_CLI) + " --depends-on d1.dll --folder " +
                            Quote(dir.Path()) + " >/dev/full 2>/dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
}

// An option that a combination would ignore is refused, naming both.
TEST(CliTest, OptionsThatWouldBeIgnoredAreRefused) {
    CTempDir dir;
    WriteChain(dir, 1, false);
    const std::string app = Quote(dir / "app.exe");
    struct Case {
        std::string m_strArgs;
        std::string m_strError;
    };
    const Case cases[] = {
        {"--delay " + app, "--delay needs --recursive, --list, --missing or --ship"},
        {"--recursive --ship " + app, "--ship"},
        {"--list --ship " + app, "--ship"},
        {"--depends-on a.dll --recursive", "--recursive"},
        {"--depends-on a.dll --copy-to x", "--copy-to"},
        {"--depends-on a.dll --demangle", "--demangle"},
        {"--depends-on a.dll " + app, "FILE"},
        {"--copy-to x " + app, "--ship"},
        {"--json --color=always " + app, "--color"},
        {"--recursive --color=never " + app, "--color"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_strArgs);
        const CliRun run = Cli(c.m_strArgs);
        EXPECT_EQ(run.m_nExit, 2);
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_strError));
        EXPECT_EQ(run.m_strOut, "");
    }
    // What CLI11 says of a value typed reaches the terminal escaped.
    const CliRun bad = Cli("--color=$'\\e]0;x\\a' " + app);
    EXPECT_EQ(bad.m_nExit, 2);
    EXPECT_THAT(bad.m_strErr, ::testing::Not(HasSubstr("\x1B")));
}

// --demangle shows names undecorated in every form that prints them.
TEST(CliTest, DemangleReachesTheGraphForms) {
    CTempDir dir;
    WriteFile(dir / "app.exe",
              CPeBuilder().AddImport({"cpp.dll", {{"?Foo@@YAXH@Z", 0, 0}}}).Build());
    WriteFile(dir / "cpp.dll", CPeBuilder::SimpleDll("cpp.dll", {"Plain"}));
    const std::string app = Quote(dir / "app.exe");
    EXPECT_THAT(Cli("--missing --demangle " + app).m_strOut,
                HasSubstr("    ?Foo@@YAXH@Z  (void __cdecl Foo(int))\n"));
    EXPECT_THAT(Cli("--ship --demangle " + app).m_strOut,
                HasSubstr("missing function ?Foo@@YAXH@Z (void __cdecl Foo(int)) in cpp.dll"));
    const auto gap = nlohmann::json::parse(Cli("--missing --json --demangle " + app).m_strOut);
    EXPECT_EQ(gap["missing"][0]["functions"][0]["undecorated"], "void __cdecl Foo(int)");
    const auto graph = nlohmann::json::parse(Cli("--recursive --json --demangle " + app).m_strOut);
    EXPECT_EQ(graph["edges"][0]["imports"][0]["undecorated"], "void __cdecl Foo(int)");
    EXPECT_THAT(Cli("--missing " + app).m_strOut, ::testing::Not(HasSubstr("__cdecl")));
}

// One long name widens no table: cells are padded to at most 64 columns.
TEST(CliTest, ALongNameDoesNotWidenEveryRow) {
    CTempDir dir;
    const std::string longName(2000, 'L');
    WriteFile(dir / "app.exe",
              CPeBuilder().AddImport({"k.dll", {{longName, 0, 0}, {"Short", 0, 0}}}).Build());
    const CliRun run = Cli(Quote(dir / "app.exe"));
    EXPECT_THAT(run.m_strOut, HasSubstr(longName));
    // Every other line stays as narrow as its own texts.
    size_t widest = 0, at = 0;
    for (size_t end; (end = run.m_strOut.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = run.m_strOut.substr(at, end - at);
        if (line.find(longName) == std::string::npos) widest = std::max(widest, line.size());
    }
    EXPECT_LT(widest, 200u) << run.m_strOut;
}

// Module names that differ only in bytes that are not UTF-8, or that look
// like such an escape, stay apart in "modules", each reversible.
TEST(CliTest, ModuleKeysStayUniqueWhateverTheNamesHold) {
    CTempDir dir;
    WriteFile(dir / "app.exe", CPeBuilder()
                                   .AddImport({"\xFF"
                                               "A.DLL",
                                               {{"F", 0, 0}}})
                                   .AddImport({"\xFE"
                                               "A.DLL",
                                               {{"F", 0, 0}}})
                                   .AddImport({"\\xFFA.DLL", {{"F", 0, 0}}})
                                   .Build());
    const auto doc = nlohmann::json::parse(Cli("--list --json " + Quote(dir / "app.exe")).m_strOut);
    EXPECT_TRUE(doc["modules"].contains("\\xFFA.DLL"));
    EXPECT_TRUE(doc["modules"].contains("\\xFEA.DLL"));
    EXPECT_TRUE(doc["modules"].contains("\\\\XFFA.DLL"));  // upper-cased as every key
    EXPECT_EQ(doc["modules"].size(), 4u);
    // Where the edges name a module, its member name comes beside the name.
    EXPECT_EQ(doc["edges"][0]["supplier_key"], "\\xFFA.DLL");
    EXPECT_EQ(doc["edges"][2]["supplier_key"], "\\\\XFFA.DLL");
}

// A DLL that is there but cannot be read ends the search, as the loader's
// does: status 3 with the error, not "not found", and not a copy further on.
TEST(CliTest, ADllThatCannotBeReadSaysWhy) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "app");
    std::filesystem::create_directories(dir / "later");
    WriteFile(dir / "app/app.exe", CPeBuilder::Module("app.exe", {"a.dll"}, {}));
    WriteFile(dir / "app/a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    WriteFile(dir / "later/a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    std::filesystem::permissions(dir / "app/a.dll", std::filesystem::perms::none);
    for (const char* sub : {"", "app", "later"})
        std::filesystem::permissions(dir / sub, std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_exec |
                                                    std::filesystem::perms::others_read);
    // Root reads any file: the run is made as nobody then.
    const std::string as =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!as.empty() && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        GTEST_SKIP() << "cannot run as another user";
    const CliRun run =
        Cli("--list --search=" + Quote(dir / "later") + " " + Quote(dir / "app/app.exe"), as);
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
    EXPECT_EQ(run.m_strOut, "a.dll => not found (found " + dir / "app/a.dll" +
                                " but cannot read it: Permission denied)\n");
}

namespace {

// The titles of the SVG elements of one class ("node" or "edge") that dot
// drew: its node ids, or "m0->m1" for an edge.
std::multiset<std::string> SvgTitles(const std::string& svg, const std::string& cls) {
    std::multiset<std::string> out;
    const std::string open = "class=\"" + cls + "\">\n<title>";
    for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        const size_t from = at + open.size();
        std::string title = svg.substr(from, svg.find("</title>", from) - from);
        for (const auto& [entity, text] :
             {std::pair<std::string, std::string>{"&#45;", "-"}, {"&gt;", ">"}})
            for (size_t p; (p = title.find(entity)) != std::string::npos;)
                title.replace(p, entity.size(), text);
        out.insert(title);
    }
    return out;
}

}  // namespace

// The DOT picture has the JSON's modules and edges, each once, and dot draws
// them all; a forward edge and a delay-load edge are drawn in styles of their
// own; the reduction drops only an edge that another path stands for.
TEST(CliTest, DotDrawsTheJsonsModulesAndEdges) {
    CTempDir dir;
    WriteFile(
        dir / "k.dll",
        CPeBuilder().SetExports({"k.dll", 1, {{0, std::string("N.RealF")}}, {{"F", 0}}}).Build());
    WriteFile(dir / "n.dll", CPeBuilder::SimpleDll("n.dll", {"RealF"}));
    WriteFile(dir / "b.dll", CPeBuilder::Module("b.dll", {"k.dll"}, {"F"}));
    WriteFile(dir / "app.exe", CPeBuilder()
                                   .AddImport({"b.dll", {{"F", 0, 0}}, false})
                                   .AddImport({"k.dll", {{"F", 0, 0}}, false})
                                   .AddDelayImport({"late \"q\".dll", {{"G", 0, 0}}, false})
                                   .Build());
    const std::string app = Quote(dir / "app.exe");
    const auto doc = nlohmann::json::parse(Cli("--recursive --delay --json " + app).m_strOut);
    const CliRun dot = Cli("--recursive --delay --dot " + app);
    EXPECT_EQ(dot.m_nExit, 0) << dot.m_strErr;  // nothing needed at load time is missing
    EXPECT_THAT(dot.m_strOut, ::testing::HasSubstr("label=\"LATE \\\"Q\\\".DLL\", shape=octagon"));
    EXPECT_THAT(dot.m_strOut, ::testing::HasSubstr("style=dotted, arrowhead=empty"));
    EXPECT_THAT(dot.m_strOut, ::testing::HasSubstr("style=dashed"));

    // Node ids follow the order of "modules"; each edge is "importer->supplier".
    std::map<std::string, std::string> ids;
    std::multiset<std::string> nodes, edges;
    for (const auto& [key, module] : doc["modules"].items()) {
        const std::string id = "m" + std::to_string(ids.size());
        ids[key] = id;
        nodes.insert(id);
    }
    for (const auto& edge : doc["edges"])
        edges.insert(ids.at(edge["importer"]) + "->" + ids.at(edge["supplier"]));
    CTempDir out;
    WriteFile(out / "g.dot", std::vector<uint8_t>(dot.m_strOut.begin(), dot.m_strOut.end()));
    ASSERT_EQ(
        std::system(("dot -Tsvg " + Quote(out / "g.dot") + " -o " + Quote(out / "g.svg")).c_str()),
        0);
    const std::vector<uint8_t> svgBytes = ReadFile(out / "g.svg");
    const std::string svg(svgBytes.begin(), svgBytes.end());
    EXPECT_EQ(SvgTitles(svg, "node"), nodes);
    EXPECT_EQ(SvgTitles(svg, "edge"), edges);
    EXPECT_EQ(edges.size(), 5u);  // app->b, app->k, app->late, b->k, k->n (forward)

    // APP imports K directly and through B: the reduction drops APP->K only.
    const CliRun reduced = Cli("--recursive --dot --reduce " + app);
    EXPECT_THAT(reduced.m_strOut, ::testing::Not(::testing::HasSubstr(ids.at("APP.EXE") + " -> " +
                                                                      ids.at("K.DLL") + " ")));
    EXPECT_THAT(reduced.m_strOut, ::testing::HasSubstr(ids.at("B.DLL") + " -> " + ids.at("K.DLL")));
    EXPECT_EQ(Cli("--dot " + app).m_nExit, 2);
    EXPECT_EQ(Cli("--list --dot --json " + app).m_nExit, 2);
}

// A name too long for a label (a 28,000-byte one made dot refuse the graph)
// is cut to 256 characters around an ellipsis, and kept whole in the node's
// tooltip, however its text is escaped; dot draws every node.
TEST(CliTest, DotCutsALongNameInItsLabelAndKeepsItInItsTooltip) {
    CTempDir dir;
    struct Name {
        std::string m_strDll;    // as imported
        std::string m_strShown;  // its key as the label shows it, uncut
        bool m_bCut;
    };
    std::string odd;  // quotes, backslashes and a byte that is not UTF-8, 4x escaped
    for (int i = 0; i < 4'000; ++i) odd += i % 3 == 0 ? "\\" : i % 3 == 1 ? "\"" : "\xFF";
    std::string oddShown;
    for (int i = 0; i < 4'000; ++i)
        oddShown += i % 3 == 0 ? "\\\\" : i % 3 == 1 ? "\\\"" : "\\\\xFF";
    const Name names[] = {
        {std::string(28'000, 'a') + ".dll", std::string(28'000, 'A') + ".DLL", true},
        {"b" + odd + ".dll", "B" + oddShown + ".DLL", true},
        {std::string(252, 'c') + ".dll", std::string(252, 'C') + ".DLL", false},
        {std::string(253, 'd') + ".dll", std::string(253, 'D') + ".DLL", true},
    };
    CPeBuilder app;
    for (const Name& n : names) app.AddImport({n.m_strDll, {{"F", 0, 0}}, false});
    WriteFile(dir / "app.exe", app.Build());
    const CliRun dot = Cli("--recursive --dot " + Quote(dir / "app.exe"));
    ASSERT_EQ(dot.m_nExit, 1) << dot.m_strErr;  // the modules are missing

    // Each label holds at most 256 characters; a cut one has a tooltip.
    for (const Name& n : names) {
        SCOPED_TRACE(n.m_strShown.substr(0, 12));
        if (!n.m_bCut) {
            EXPECT_THAT(dot.m_strOut,
                        ::testing::HasSubstr("label=\"" + n.m_strShown + "\", shape=octagon"));
            continue;
        }
        const size_t at = dot.m_strOut.find("label=\"" + n.m_strShown.substr(0, 16));
        ASSERT_NE(at, std::string::npos);
        const size_t end = dot.m_strOut.find("\", ", at + 7);
        const std::string label = dot.m_strOut.substr(at + 7, end - at - 7);
        EXPECT_EQ(label.find(n.m_strShown.substr(0, 16)), 0u);
        EXPECT_EQ(label.substr(label.size() - 4), ".DLL");
        EXPECT_NE(label.find("\u2026"), std::string::npos);
        // 256 characters once DOT's escapes are read.
        size_t chars = 0;
        for (size_t i = 0; i < label.size(); ++i) {
            if (label[i] == '\\') ++i;
            if ((static_cast<unsigned char>(label[i]) & 0xC0) != 0x80) ++chars;
        }
        EXPECT_EQ(chars, 256u);
        EXPECT_THAT(dot.m_strOut.substr(end, 20), ::testing::StartsWith("\", tooltip=\""));
    }
    const size_t uncut = dot.m_strOut.find("[label=\"" + names[2].m_strShown + "\"");
    EXPECT_EQ(dot.m_strOut.substr(uncut, dot.m_strOut.find('\n', uncut) - uncut).find("tooltip"),
              std::string::npos);

    CTempDir out;
    WriteFile(out / "g.dot", std::vector<uint8_t>(dot.m_strOut.begin(), dot.m_strOut.end()));
    ASSERT_EQ(std::system(("dot -Tsvg " + Quote(out / "g.dot") + " -o " + Quote(out / "g.svg") +
                           " 2>" + Quote(out / "err"))
                              .c_str()),
              0);
    const std::vector<uint8_t> svgBytes = ReadFile(out / "g.svg");
    const std::string svg(svgBytes.begin(), svgBytes.end());
    EXPECT_EQ(SvgTitles(svg, "node").size(), 1 + std::size(names));
    // The tooltip is the whole name: dot writes it as the node's link title.
    EXPECT_THAT(svg, ::testing::HasSubstr("title=\"" + names[0].m_strShown + "\""));
}

// What a module's tables could not give is said, with where, in every form:
// the text's Diagnostics: lines, JSON "diagnostics", the graph's modules.
struct DiagnosticCase {
    const char* m_szName;
    std::function<void(std::vector<uint8_t>&, const Layout&)> m_fnBreak;
    const char* m_szLine;
};

class CliDiagnosticsTest : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(CliDiagnosticsTest, SayWhatATableCouldNotGive) {
    CTempDir dir;
    Layout layout;
    std::vector<uint8_t> bytes =
        CPeBuilder()
            .SetExports({"bad.dll", 1, {{0x1000, {}}, {0x1010, {}}}, {{"F", 0}, {"G", 1}}})
            .AddImport({"k.dll", {{"H", 0, 0}}, false})
            .Build(&layout);
    GetParam().m_fnBreak(bytes, layout);
    WriteFile(dir / "bad.dll", bytes);
    WriteFile(dir / "app.exe", CPeBuilder::Module("app.exe", {"bad.dll"}, {}));
    const std::string line = GetParam().m_szLine;

    const CliRun text = Cli(Quote(dir / "bad.dll"));
    EXPECT_THAT(text.m_strOut, ::testing::HasSubstr("\n  Diagnostics: " + line + "\n"));
    const auto one = nlohmann::json::parse(Cli("--json " + Quote(dir / "bad.dll")).m_strOut);
    EXPECT_THAT(one["modules"]["BAD.DLL"]["diagnostics"], ::testing::Contains(line));
    const auto graph =
        nlohmann::json::parse(Cli("--recursive --json " + Quote(dir / "app.exe")).m_strOut);
    EXPECT_THAT(graph["modules"]["BAD.DLL"]["diagnostics"], ::testing::Contains(line));
    EXPECT_FALSE(graph["modules"]["APP.EXE"].contains("diagnostics"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliDiagnosticsTest,
    ::testing::Values(
        DiagnosticCase{"ExportDirectoryPastTheEnd",
                       [](std::vector<uint8_t>& b, const Layout& l) {
                           Put32(b,
                                 l.m_nOptionalHeaderOffset +
                                     offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory),
                                 0x7FFFFFF0u);
                       },
                       "export directory points past the end of the file; 0 exports read"},
        DiagnosticCase{"ExportNameTableOutside",
                       [](std::vector<uint8_t>& b, const Layout& l) {
                           Put32(b, l.Offset(l.m_nExportDirRva) + 32, 0x7FFFFFF0u);
                       },
                       "export name table: 2 names declared, 0 read (the file ends first)"},
        DiagnosticCase{
            "ImportDirectoryPastTheEnd",
            [](std::vector<uint8_t>& b, const Layout& l) {
                Put32(b,
                      l.m_nOptionalHeaderOffset +
                          offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8,
                      0x7FFFFFF0u);
            },
            "import directory at RVA 0x7FFFFFF0 points past the end of the file; no imports read"},
        DiagnosticCase{"ImportNameOutside",
                       [](std::vector<uint8_t>& b, const Layout& l) {
                           Put32(b, l.Offset(l.m_nImportDirRva) + 12, 0x1F000u);
                       },
                       "import descriptor 1: name RVA 0x1F000 outside the image"}),
    [](const auto& p) { return std::string(p.param.m_szName); });

// A module's version resource: Version: lines in its part of the text, an
// object of its string table and fixed versions in JSON, the graph's too.
TEST(CliTest, TheVersionResourceIsShownInTextAndJson) {
    const std::string dll = Quote(kFixtures + "versioned.dll");
    const CliRun text = Cli(dll);
    EXPECT_THAT(text.m_strOut, ::testing::HasSubstr("  Machine: x86\n"
                                                    "  Version: fixed file version 1.2.3.4\n"
                                                    "  Version: fixed product version 1.2.0.0\n"
                                                    "  Version: CompanyName: Ornavue Fixtures\n"));
    EXPECT_THAT(text.m_strOut, ::testing::HasSubstr("  Version: ProductName: Versioned \xC3\xA9"
                                                    "dition\n"));
    for (const char* form : {"--json ", "--recursive --json "}) {
        const auto doc = nlohmann::json::parse(Cli(form + dll).m_strOut);
        const auto& version = doc["modules"]["VERSIONED.DLL"]["version"];
        EXPECT_EQ(version["FileVersion"], "1.2.3.4") << form;
        EXPECT_EQ(version["OriginalFilename"], "versioned.dll") << form;
        EXPECT_EQ(version["fixed_product_version"], "1.2.0.0") << form;
    }
    const auto app = nlohmann::json::parse(Cli("--json " + Quote(kFixtures + "app.exe")).m_strOut);
    EXPECT_FALSE(app["modules"]["APP.EXE"].contains("version"));
}

// Authenticode: a file signed in the test with a key made on the spot, in
// SHA-256 and SHA-1, then one byte changed: the signer is shown, and the
// digest check agrees with osslsigncode's on each file.
TEST(CliTest, SignaturesAreShownAndTheirDigestAgreesWithOsslsigncode) {
    CTempDir dir;
    const std::string key = Quote(dir / "key.pem"), cert = Quote(dir / "cert.pem");
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " +
                           cert + " -days 2 -subj '/CN=Ornavue Test Signer/O=Ornavue' 2>/dev/null")
                              .c_str()),
              0);
    std::vector<std::string> files;
    for (const char* hash : {"sha256", "sha1"}) {
        const std::string signedFile = dir / (std::string(hash) + ".dll");
        ASSERT_EQ(std::system(("osslsigncode sign -certs " + cert + " -key " + key + " -h " + hash +
                               " -in " + Quote(kFixtures + "versioned.dll") + " -out " +
                               Quote(signedFile) + " >/dev/null")
                                  .c_str()),
                  0);
        files.push_back(signedFile);
        // One byte of the code changed after signing.
        std::vector<uint8_t> bytes = ReadFile(signedFile);
        bytes[0x600] ^= 1;
        WriteFile(dir / (std::string(hash) + "-changed.dll"), bytes);
        files.push_back(dir / (std::string(hash) + "-changed.dll"));
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const CliRun verify = Cli("--verify-signature --json " + Quote(file));
        const auto doc = nlohmann::json::parse(verify.m_strOut);
        std::string member = std::filesystem::path(file).filename().string();
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto& signature = doc["modules"][member]["signature"];
        EXPECT_EQ(signature["signer"], "O=Ornavue,CN=Ornavue Test Signer");
        EXPECT_EQ(signature["digest_algorithm"],
                  file.find("sha1") != std::string::npos ? "SHA1" : "SHA256");
        // osslsigncode prints MISMATCH when the calculated digest is not the signed one.
        const std::string theirs = dir / "verify.txt";
        // It exits non-zero on a mismatch, which is one of the answers read.
        [[maybe_unused]] const int status = std::system(
            ("osslsigncode verify -in " + Quote(file) + " > " + Quote(theirs) + " 2>&1").c_str());
        const std::vector<uint8_t> text = ReadFile(theirs);
        const bool mismatch =
            std::string(text.begin(), text.end()).find("MISMATCH") != std::string::npos;
        EXPECT_EQ(signature["digest"], mismatch ? "does_not_match" : "matches");
        EXPECT_EQ(mismatch, file.find("changed") != std::string::npos);
    }
    const CliRun text = Cli(Quote(files[0]));
    EXPECT_THAT(text.m_strOut,
                ::testing::HasSubstr("  Signature: signed by O=Ornavue,CN=Ornavue Test Signer\n"
                                     "  Signature: issued by O=Ornavue,CN=Ornavue Test Signer\n"
                                     "  Signature: digest SHA256\n"
                                     "  Signature: digest not checked\n"));
    EXPECT_THAT(Cli("--verify-signature " + Quote(files[1])).m_strOut,
                ::testing::HasSubstr(
                    "  Signature: digest does not match: the file was changed after signing\n"));
    // Trust only with roots given: the signer's own certificate as the root
    // verifies it, another's does not, and an unreadable file says so.
    EXPECT_THAT(Cli("--trust " + cert + " " + Quote(files[0])).m_strOut,
                ::testing::HasSubstr(
                    "  Signature: trusted: it and its chain verify against the given roots\n"));
    const std::string otherKey = Quote(dir / "other-key.pem"), other = Quote(dir / "other.pem");
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + otherKey +
                           " -out " + other + " -days 2 -subj '/CN=Someone Else' 2>/dev/null")
                              .c_str()),
              0);
    const auto untrusted =
        nlohmann::json::parse(Cli("--json --trust " + other + " " + Quote(files[0])).m_strOut);
    EXPECT_EQ(untrusted["modules"]["SHA256.DLL"]["signature"]["trusted"], false);
    // Roots that cannot be read end the run, signed module or not: a wrong
    // path in a script is not taken for a verdict.
    const std::string empty = dir / "empty.pem";
    WriteFile(empty, {});
    for (const std::string& roots :
         {std::string("/nonexistent"), empty, std::string(dir / "other-key.pem")})
        for (const std::string& file : {files[0], kFixtures + "versioned.dll"}) {
            const CliRun run = Cli("--trust " + Quote(roots) + " " + Quote(file));
            EXPECT_EQ(run.m_nExit, 2) << roots << " " << file;
            EXPECT_EQ(run.m_strOut, "") << roots;
            EXPECT_THAT(run.m_strErr, ::testing::HasSubstr("ornavue-cli: --trust: the roots in " +
                                                           roots + " cannot be read\n"));
        }
    const auto plain =
        nlohmann::json::parse(Cli("--json " + Quote(kFixtures + "versioned.dll")).m_strOut);
    EXPECT_FALSE(plain["modules"]["VERSIONED.DLL"].contains("signature"));
}

namespace {

// What osslsigncode verify says of each signature of a file, against root
// for the signer and the timestamp alike.
struct TheirSignature {
    std::string m_strSigner;  // in RFC 2253 order, as ours
    std::string m_strTime;    // the timestamp's, empty without one
    bool m_bMismatch = false;
    bool m_bVerified = false;
};

std::vector<TheirSignature> OsslsigncodeVerify(const CTempDir& dir, const std::string& file,
                                               const std::string& root) {
    const std::string out = dir / "theirs.txt";
    // It exits non-zero when the signature does not verify: read from out.
    [[maybe_unused]] const int status =
        std::system(("osslsigncode verify -in " + Quote(file) + " -CAfile " + Quote(root) +
                     " -TSA-CAfile " + Quote(root) + " > " + Quote(out) + " 2>&1")
                        .c_str());
    std::vector<TheirSignature> signatures;
    const std::vector<uint8_t> bytes = ReadFile(out);
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    bool signerNext = false;
    for (std::string line; std::getline(text, line);) {
        const size_t start = line.find_first_not_of('\t');
        line = start == std::string::npos ? std::string() : line.substr(start);
        if (line.starts_with("Signature Index:")) signatures.emplace_back();
        if (signatures.empty()) continue;
        TheirSignature& s = signatures.back();
        if (line == "Signer's certificate:") signerNext = true;
        if (signerNext && line.starts_with("Subject: ")) {
            // "/CN=A/O=B" is "O=B,CN=A".
            std::vector<std::string> parts;
            std::istringstream rdns(line.substr(10));
            for (std::string rdn; std::getline(rdns, rdn, '/');) parts.insert(parts.begin(), rdn);
            for (const std::string& part : parts)
                s.m_strSigner += (s.m_strSigner.empty() ? "" : ",") + part;
            signerNext = false;
        }
        if (line.starts_with("Timestamp time: ")) s.m_strTime = line.substr(16);
        if (line.find("MISMATCH") != std::string::npos) s.m_bMismatch = true;
        if (line == "Signature verification: ok") s.m_bVerified = true;
    }
    return signatures;
}

// The JSON record of the module file names.
const nlohmann::json& ModuleOf(const nlohmann::json& doc, const std::string& file) {
    std::string key = std::filesystem::path(file).filename().string();
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return doc["modules"][key];
}

}  // namespace

// Timestamps, nested signatures and a second certificate-table entry, signed
// by a certificate that expired in 2025 and timestamped in 2024: each
// signature's signer, time, digest and trust against the root agree with
// osslsigncode verify's; the trust says when it was decided, and why not in
// the chain's words.
TEST(CliTest, TimestampsAndNestedSignaturesAgreeWithOsslsigncode) {
    CTempDir dir;
    const CSignedFixture pki(dir.Path());
    ASSERT_TRUE(pki.Ready());
    const std::string in = kFixtures + "versioned.dll";
    using Stamp = CSignedFixture::Stamp;
    ASSERT_TRUE(pki.Sign(in, dir / "stamped.dll", "sha256", Stamp::ByTheRoot));
    ASSERT_TRUE(pki.Sign(in, dir / "plain.dll", "sha1", Stamp::None));
    ASSERT_TRUE(pki.Sign(dir / "plain.dll", dir / "nested.dll", "sha256", Stamp::ByTheRoot, true));
    ASSERT_TRUE(pki.Sign(in, dir / "lone.dll", "sha256", Stamp::SelfSigned));
    // The plain signature as a second entry of the stamped file's table.
    std::filesystem::copy_file(dir / "stamped.dll", dir / "two-entries.dll");
    CSignedFixture::AppendEntry(dir / "two-entries.dll", pki.Signature(dir / "plain.dll"));
    std::vector<uint8_t> changed = ReadFile(dir / "nested.dll");
    changed[0x600] ^= 1;
    WriteFile(dir / "nested-changed.dll", changed);

    const std::string expired =
        "certificate has expired (depth 0: O=Ornavue,CN=Ornavue Past Signer)";
    // Which files' signatures osslsigncode is asked of: a table of two
    // entries is one it does not read, so each entry's own file is asked.
    struct Case {
        const char* m_szFile;
        std::vector<std::string> m_vecTheirs;
        const char* m_szTrust;  // the first signature's verdict line
    } const cases[] = {
        {"stamped.dll",
         {"stamped.dll"},
         "trusted at the timestamp May  1 12:00:00 2024 GMT: it and its chain verify against the "
         "given roots"},
        {"plain.dll",
         {"plain.dll"},
         "not trusted: certificate has expired (depth 0: O=Ornavue,CN=Ornavue Past Signer)"},
        {"nested.dll",
         {"nested.dll"},
         "not trusted: certificate has expired (depth 0: O=Ornavue,CN=Ornavue Past Signer)"},
        {"nested-changed.dll", {"nested-changed.dll"}, nullptr},
        {"two-entries.dll", {"stamped.dll", "plain.dll"}, nullptr},
        {"lone.dll",
         {"lone.dll"},
         "not trusted now: certificate has expired (depth 0: O=Ornavue,CN=Ornavue Past Signer); "
         "the "
         "timestamp is not used: self-signed certificate (depth 0: CN=Lone TSA)"},
    };
    size_t compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szFile);
        const std::string file = dir / c.m_szFile;
        const CliRun run =
            Cli("--verify-signature --json --trust " + Quote(pki.Root()) + " " + Quote(file));
        const auto doc = nlohmann::json::parse(run.m_strOut);
        const auto& module = ModuleOf(doc, file);
        const auto& ours = module["signatures"];
        EXPECT_EQ(module["signature"], [&] {
            nlohmann::json first = ours[0];
            first.erase("table_entry");
            return first;
        }());
        std::vector<TheirSignature> theirs;
        for (const std::string& their : c.m_vecTheirs)
            for (const TheirSignature& t : OsslsigncodeVerify(dir, dir / their, pki.Root()))
                theirs.push_back(t);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < theirs.size(); ++i, ++compared) {
            SCOPED_TRACE(i);
            // osslsigncode names the signer only of a signature whose digest matches.
            if (!theirs[i].m_bMismatch) {
                EXPECT_EQ(ours[i]["signer"], theirs[i].m_strSigner);
                EXPECT_EQ(ours[i].value("counter_signed", ""), theirs[i].m_strTime);
            }
            EXPECT_EQ(ours[i]["digest"], theirs[i].m_bMismatch ? "does_not_match" : "matches");
            // osslsigncode's verdict is the digest's and the trust's at once.
            EXPECT_EQ(ours[i]["trusted"] == true && ours[i]["digest"] == "matches",
                      theirs[i].m_bVerified);
        }
        if (c.m_szTrust) {
            EXPECT_THAT(Cli("--trust " + Quote(pki.Root()) + " " + Quote(file)).m_strOut,
                        HasSubstr("  Signature: " + std::string(c.m_szTrust) + "\n"));
        }
    }
    EXPECT_EQ(compared, 9u);

    // The nested signature: after the first, where it is, and trusted at its timestamp.
    const CliRun nested = Cli("--trust " + Quote(pki.Root()) + " " + Quote(dir / "nested.dll"));
    EXPECT_THAT(nested.m_strOut,
                HasSubstr("  Signature: digest SHA1\n"
                          "  Signature: digest not checked\n"
                          "  Signature: not trusted: " +
                          expired +
                          "\n"
                          "  Signature 2: nested in signature 1\n"
                          "  Signature 2: signed by O=Ornavue,CN=Ornavue Past Signer\n"
                          "  Signature 2: issued by O=Ornavue,CN=Ornavue Test Root\n"
                          "  Signature 2: digest SHA256\n"
                          "  Signature 2: counter-signed May  1 12:00:00 2024 GMT\n"
                          "  Signature 2: counter-signed by O=Ornavue,CN=Ornavue Test TSA (an "
                          "RFC 3161 timestamp)\n"
                          "  Signature 2: digest not checked\n"
                          "  Signature 2: trusted at the timestamp May  1 12:00:00 2024 GMT: it "
                          "and its chain verify against the given roots\n"));
    const auto two = nlohmann::json::parse(
        Cli("--json " + Quote(dir / "two-entries.dll")).m_strOut)["modules"]["TWO-ENTRIES.DLL"];
    EXPECT_EQ(two["signatures"][1]["table_entry"], 2);
    EXPECT_FALSE(two["signatures"][1].contains("nested_in"));
    EXPECT_EQ(two["signatures"][1]["digest_algorithm"], "SHA1");
    EXPECT_EQ(
        nlohmann::json::parse(Cli("--json " + Quote(dir / "nested.dll"))
                                  .m_strOut)["modules"]["NESTED.DLL"]["signatures"][1]["nested_in"],
        0);
    // Another root vouches for none of them: the chain stops at the signer.
    EXPECT_THAT(Cli("--trust " + Quote(pki.OtherRoot()) + " " + Quote(dir / "plain.dll")).m_strOut,
                HasSubstr("  Signature: not trusted: unable to get local issuer certificate "
                          "(depth 0: O=Ornavue,CN=Ornavue Past Signer)\n"));
}

// A signed copy of the versioned fixture in dir, as signed.dll.
bool SignVersioned(const CTempDir& dir) {
    const CSignedFixture pki(dir.Path());
    return pki.Ready() && pki.Sign(kFixtures + "versioned.dll", dir / "signed.dll", "sha256",
                                   CSignedFixture::Stamp::None);
}

// OpenSSL is a module of its own, loaded by the runs that read a signature
// or hash a file and by no other: the dynamic loader names what it loads.
TEST(CliTest, OpenSslIsLoadedOnlyByRunsThatNeedIt) {
    CTempDir dir;
    ASSERT_TRUE(SignVersioned(dir));
    struct Case {
        std::string m_strArgs;
        bool m_bLoads;
    } const cases[] = {
        {"--json " + Quote(kFixtures + "app.exe"), false},
        {Quote(kFixtures + "versioned.dll"), false},
        {"--recursive --json " + Quote(kFixtures + "app.exe"), false},
        {Quote(dir / "signed.dll"), true},
        {"--json " + Quote(dir / "signed.dll"), true},
        {"--batch --hash " + Quote(kFixtures + "versioned.dll"), true},
    };
    for (const Case& c : cases) {
        const CliRun run = Cli(c.m_strArgs, "LD_DEBUG=libs ");
        EXPECT_EQ(run.m_strErr.find("libcrypto") != std::string::npos, c.m_bLoads) << c.m_strArgs;
        EXPECT_EQ(run.m_strErr.find("libornavue-signatures") != std::string::npos, c.m_bLoads)
            << c.m_strArgs;
    }
}

// A program whose signature module is not where it looks says so where the
// signature would be, and reads everything else as before.
TEST(CliTest, AMissingSignatureModuleIsSaidInTheReport) {
    CTempDir dir;
    ASSERT_TRUE(SignVersioned(dir));
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::copy_file(ORNAVUE_CLI, dir / "bin/ornavue-cli");
    const std::string cmd = Quote(dir / "bin/ornavue-cli") + " " + Quote(dir / "signed.dll") +
                            " >" + Quote(dir / "out") + " 2>&1";
    const int status = std::system(cmd.c_str());
    const std::vector<uint8_t> out = ReadFile(dir / "out");
    const std::string text(out.begin(), out.end());
    if (text.find("Signature: signed by") != std::string::npos)
        GTEST_SKIP() << "a signature module is installed on this machine";
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;  // its system DLLs are not found
    EXPECT_THAT(text,
                ::testing::ContainsRegex(
                    "Signature: unreadable: signatures cannot be read: "
                    "libornavue-signatures.so is not installed \\(looked for it in [^)]+\\)\n"));
    EXPECT_THAT(text, HasSubstr("  Exports: 1 row\n"));
}

// Broken signatures, each said where it is and what the rest of the file's
// signatures still say.
TEST(CliTest, BrokenSignaturesSayWhy) {
    CTempDir dir;
    const CSignedFixture pki(dir.Path());
    ASSERT_TRUE(pki.Ready());
    ASSERT_TRUE(pki.Sign(kFixtures + "versioned.dll", dir / "stamped.dll", "sha256",
                         CSignedFixture::Stamp::ByTheRoot));
    ASSERT_TRUE(pki.Sign(dir / "stamped.dll", dir / "nested.dll", "sha1",
                         CSignedFixture::Stamp::None, true));
    const std::vector<uint8_t> stamped = ReadFile(dir / "stamped.dll");
    const std::vector<uint8_t> p7 = pki.Signature(dir / "stamped.dll");
    // Spoils the OID of the SignedData that follows the attribute OID oid
    // (given as DER contents) in bytes: its last byte changed.
    const auto spoil = [](std::vector<uint8_t>& bytes, const std::vector<uint8_t>& oid) {
        const std::vector<uint8_t> signedData{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
        const auto at = std::search(bytes.begin(), bytes.end(), oid.begin(), oid.end());
        const auto next = std::search(at, bytes.end(), signedData.begin(), signedData.end());
        if (next == bytes.end()) return false;
        next[8] = 0x7F;
        return true;
    };
    // 1.3.6.1.4.1.311.3.3.1 and 1.3.6.1.4.1.311.2.4.1, as DER contents.
    const std::vector<uint8_t> timestampOid{0x2B, 6, 1, 4, 1, 0x82, 0x37, 3, 3, 1};
    const std::vector<uint8_t> nestedOid{0x2B, 6, 1, 4, 1, 0x82, 0x37, 2, 4, 1};
    struct Case {
        const char* m_szName;
        std::function<void(const std::string&)> m_fnMake;
        const char* m_szExpected;
    } const cases[] = {
        {"a timestamp token that does not parse",
         [&](const std::string& file) {
             std::vector<uint8_t> bytes = stamped;
             EXPECT_TRUE(spoil(bytes, timestampOid));
             WriteFile(file, bytes);
         },
         "  Signature: counter-signature unreadable: the RFC 3161 timestamp is not a SignedData "
         "that can be read\n"},
        {"a nested attribute that is not SignedData",
         [&](const std::string& file) {
             std::vector<uint8_t> bytes = ReadFile(dir / "nested.dll");
             EXPECT_TRUE(spoil(bytes, nestedOid));
             WriteFile(file, bytes);
         },
         "  Signature 2: nested in signature 1\n"
         "  Signature 2: unreadable: the signature is not a PKCS #7 SignedData that can be "
         "read\n"},
        {"a certificate entry past the table",
         [&](const std::string& file) {
             WriteFile(file, stamped);
             CSignedFixture::AppendEntry(file, p7, 2, 0x100000);
         },
         "  Signature 2: certificate table entry 2\n"
         "  Signature 2: unreadable: certificate 2: its length runs past the certificate "
         "table\n"},
        {"a certificate entry shorter than its own header",
         [&](const std::string& file) {
             WriteFile(file, stamped);
             CSignedFixture::AppendEntry(file, p7, 2, 4);
         },
         "  Signature 2: certificate table entry 2\n"
         "  Signature 2: unreadable: certificate 2: its length (4) is shorter than its "
         "header\n"},
        {"a second entry that is not SignedData",
         [&](const std::string& file) {
             WriteFile(file, stamped);
             CSignedFixture::AppendEntry(file, std::vector<uint8_t>(64, 0x30));
         },
         "  Signature 2: certificate table entry 2\n"
         "  Signature 2: unreadable: the signature is not a PKCS #7 SignedData that can be "
         "read\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const std::string file = dir / "broken.dll";
        c.m_fnMake(file);
        const CliRun run = Cli(Quote(file));
        EXPECT_THAT(run.m_strOut, HasSubstr(c.m_szExpected));
        // The first signature is still read.
        EXPECT_THAT(run.m_strOut,
                    HasSubstr("  Signature: signed by O=Ornavue,CN=Ornavue Past Signer\n"));
    }
}

// More signatures nested than are read: the first ones, and that there are more.
TEST(CliTest, NestedSignaturesAreReadUpToTheirBound) {
    CTempDir dir;
    const CSignedFixture pki(dir.Path());
    ASSERT_TRUE(pki.Ready());
    std::string last = kFixtures + "versioned.dll";
    for (int i = 0; i < 18; ++i) {
        const std::string next = dir / ("n" + std::to_string(i) + ".dll");
        ASSERT_TRUE(pki.Sign(last, next, "sha256", CSignedFixture::Stamp::None, i > 0));
        last = next;
    }
    const auto doc = nlohmann::json::parse(Cli("--json " + Quote(last)).m_strOut);
    const auto& module = ModuleOf(doc, last);
    EXPECT_EQ(module["signatures"].size(), 16u);
    EXPECT_EQ(module["signatures_not_all_read"], true);
    EXPECT_THAT(Cli(Quote(last)).m_strOut,
                HasSubstr("  Signatures: more than 16; the rest are not read\n"));
}

namespace {

// The .NET fixture's program and what ships beside it, in a folder of its own.
void CopyManagedFixture(const CTempDir& dir) {
    for (const char* name : {"managedapp.exe", "Helper.dll", "alpha.dll", "beta.dll"})
        std::filesystem::copy_file(kFixtures + "managed/" + name, dir / name);
}

const nlohmann::json* EdgeOf(const nlohmann::json& doc, const std::string& importer,
                             const std::string& supplier) {
    for (const auto& edge : doc["edges"])
        if (edge["importer"] == importer && edge["supplier"] == supplier) return &edge;
    return nullptr;
}

}  // namespace

TEST(CliTest, ManagedReferencesAreEdgesOnlyWithManaged) {
    CTempDir dir;
    CopyManagedFixture(dir);
    const std::string app = Quote(dir / "managedapp.exe");
    // Without --managed the graph is the import table's alone.
    const CliRun plain = Cli("--recursive " + app);
    EXPECT_THAT(plain.m_strOut, ::testing::Not(HasSubstr("HELPER")));
    EXPECT_THAT(plain.m_strOut, ::testing::Not(HasSubstr("BETA.DLL")));

    const CliRun run = Cli("--recursive --managed --json " + app);
    EXPECT_EQ(run.m_nExit, 1);  // Absent is shipped nowhere; alpha.dll lacks AlphaNope
    const auto doc = nlohmann::json::parse(run.m_strOut);
    struct Expected {
        const char* m_szImporter;
        const char* m_szSupplier;
        const char* m_szKind;
        int m_nStatus;
    };
    const Expected expected[] = {
        {"MANAGEDAPP.EXE", "MSCOREE.DLL", "load", 3},
        {"MANAGEDAPP.EXE", "BETA.DLL", "pinvoke", 1},
        {"MANAGEDAPP.EXE", "SYSTEM.XML", "managed", 5},  // the framework's, found nowhere
        {"MANAGEDAPP.EXE", "HELPER", "managed", 1},
        {"MANAGEDAPP.EXE", "ABSENT", "managed", 3},
        {"MANAGEDAPP.EXE", "MSCORLIB", "managed", 5},
        {"HELPER", "ALPHA.DLL", "pinvoke", 2},
        {"HELPER", "MSCORLIB", "managed", 5},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::string(e.m_szImporter) + " -> " + e.m_szSupplier);
        const nlohmann::json* edge = EdgeOf(doc, e.m_szImporter, e.m_szSupplier);
        ASSERT_TRUE(edge);
        EXPECT_EQ((*edge)["kind"], e.m_szKind);
        EXPECT_EQ((*edge)["status"], e.m_nStatus);
    }
    EXPECT_EQ((*EdgeOf(doc, "MANAGEDAPP.EXE", "HELPER"))["assembly"],
              nlohmann::json({{"name", "Helper"}, {"version", "2.1.0.0"}}));
    EXPECT_EQ((*EdgeOf(doc, "MANAGEDAPP.EXE", "SYSTEM.XML"))["assembly"]["public_key_token"],
              "b77a5c561934e089");
    EXPECT_EQ(doc["modules"]["HELPER"]["path"], dir / "Helper.dll");
    EXPECT_EQ(doc["modules"]["HELPER"]["found_in"], "module_folder");
    EXPECT_EQ(doc["modules"]["SYSTEM.XML"]["framework"], true);
    EXPECT_EQ(doc["modules"]["SYSTEM.XML"]["reason"], "framework assembly, not checked");
    const auto& rows = (*EdgeOf(doc, "HELPER", "ALPHA.DLL"))["imports"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["name"], "AlphaNope");
    EXPECT_EQ(rows[1]["count"], "2");
    EXPECT_EQ(rows[1]["missing"], true);

    const CliRun missing = Cli("--missing --managed " + app);
    EXPECT_THAT(missing.m_strOut, HasSubstr("MANAGEDAPP.EXE -> ABSENT  [3] file not found\n"));
    EXPECT_THAT(missing.m_strOut,
                HasSubstr("MANAGEDAPP.EXE -> HELPER -> ALPHA.DLL  [2] function missing\n"
                          "    AlphaNope\n"));
    EXPECT_THAT(missing.m_strOut, ::testing::Not(HasSubstr("SYSTEM.XML")));

    // The app-local assemblies and P/Invoke DLLs travel with the program.
    const CliRun ship = Cli("--ship --managed " + app);
    EXPECT_THAT(ship.m_strOut,
                HasSubstr("Helper => " + (dir / "Helper.dll") + "  (module folder)"));
    EXPECT_THAT(ship.m_strOut, HasSubstr("alpha.dll => " + (dir / "alpha.dll")));
    EXPECT_THAT(ship.m_strOut, HasSubstr("Absent => not found"));
    EXPECT_THAT(ship.m_strOut, HasSubstr("missing function AlphaNope in alpha.dll"));

    const CliRun alone = Cli("--managed " + app);
    EXPECT_EQ(alone.m_nExit, 2);
    EXPECT_THAT(alone.m_strErr,
                HasSubstr("--managed needs --recursive, --list, --missing or --ship"));
}

TEST(CliTest, ManagedReferencesAreProbedAsTheRunTimeProbes) {
    CTempDir dir;
    CopyManagedFixture(dir);
    const std::string app = Quote(dir / "managedapp.exe");
    // A strong-named framework assembly in the Wine prefix's global assembly cache.
    const std::string gac = dir / "prefix/drive_c/windows/Microsoft.NET/assembly/GAC_MSIL/";
    std::filesystem::create_directories(gac + "System.Xml/v4.0_4.0.0.0__b77a5c561934e089");
    std::filesystem::copy_file("/usr/lib/mono/4.5/System.Xml.dll",
                               gac + "System.Xml/v4.0_4.0.0.0__b77a5c561934e089/System.Xml.dll");
    // Absent in a culture-neutral subfolder of its name, found as the run time finds it.
    std::filesystem::create_directories(dir / "Absent");
    std::filesystem::copy_file(kFixtures + "managed-ref/Absent.dll", dir / "Absent/Absent.dll");
    auto doc = nlohmann::json::parse(
        Cli("--list --managed --json --wine=" + Quote(dir / "prefix") + " " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["SYSTEM.XML"]["found_in"], "gac");
    EXPECT_EQ(doc["modules"]["SYSTEM.XML"]["path"],
              gac + "System.Xml/v4.0_4.0.0.0__b77a5c561934e089/System.Xml.dll");
    EXPECT_EQ(doc["modules"]["ABSENT"]["path"], dir / "Absent/Absent.dll");

    // The first file the probing finds is taken, and judged: another
    // assembly under the name is not the one referenced.
    std::filesystem::copy_file(kFixtures + "managed-ref/Absent.dll", dir / "Helper.dll",
                               std::filesystem::copy_options::overwrite_existing);
    doc = nlohmann::json::parse(Cli("--list --managed --json " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["HELPER"]["path"], "");
    EXPECT_EQ(doc["modules"]["HELPER"]["reason"],
              "found " + (dir / "Helper.dll") + " but it is assembly Absent");
    // A native DLL is no assembly.
    std::filesystem::copy_file(kFixtures + "alpha.dll", dir / "Helper.dll",
                               std::filesystem::copy_options::overwrite_existing);
    doc = nlohmann::json::parse(Cli("--list --managed --json " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["HELPER"]["reason"],
              "found " + (dir / "Helper.dll") + " but it is not a .NET assembly");
}

TEST(CliTest, ManagedAssemblyShowsItsReferencesInTheOneLevelReport) {
    const CliRun run = Cli(Quote(kFixtures + "managed/managedapp.exe"));
    EXPECT_THAT(run.m_strOut, HasSubstr("  .NET: assembly managedapp 0.0.0.0, runtime v4.0.30319\n"
                                        "  .NET: references assembly System.Xml 4.0.0.0 token "
                                        "b77a5c561934e089\n"
                                        "  .NET: references assembly Helper 2.1.0.0\n"));
    EXPECT_THAT(run.m_strOut, HasSubstr("  .NET: P/Invoke beta.dll: BetaOne (winapi)\n"));
    // The default view is the import table's: one supplier.
    EXPECT_THAT(run.m_strOut, HasSubstr("`-- MSCOREE.DLL"));
    const auto doc = nlohmann::json::parse(
        Cli("--json " + Quote(kFixtures + "managed/managedapp.exe")).m_strOut);
    const auto& clr = doc["modules"]["MANAGEDAPP.EXE"]["clr"];
    EXPECT_EQ(clr["assembly"]["name"], "managedapp");
    EXPECT_EQ(clr["assembly_refs"].size(), 4u);
    EXPECT_EQ(
        clr["module_refs"][0]["functions"][0],
        nlohmann::json({{"name", "BetaOne"}, {"charset", "not_specified"}, {"flags", {"winapi"}}}));
}

// A P/Invoke DLL is the file the run time loads for its name: one with an
// extension as named (and with ".dll" appended when that is not found), one
// without as NAME.dll. Declarations that differ in their calling convention
// or other attributes say so.
TEST(CliTest, PInvokeDllsAreTheFilesTheRunTimeLoads) {
    const std::string lib = Quote(kFixtures + "pinvoke/pinvokenames.dll");
    const auto doc = nlohmann::json::parse(Cli("--recursive --managed --json " + lib).m_strOut);
    struct Expected {
        const char* m_szSupplier;
        int m_nStatus;
        const char* m_szFile;  // found there; null: missing
    };
    const Expected expected[] = {
        {"WINSPOOL.DRV", 1, "winspool.drv"},  // an extension of its own: the name itself
        {"GAMMA.DLL", 1, "gamma.dll"},        // none: ".dll" appended
        {"ALPHA.DLL", 1, "alpha.dll"},
        {"BETA.DRV.DLL", 1, "beta.drv.dll"},  // not there as named: with ".dll"
        {"FOO.BAR", 3, nullptr},              // a dot in the name is an extension
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.m_szSupplier);
        const nlohmann::json* edge = EdgeOf(doc, "PINVOKENAMES.DLL", e.m_szSupplier);
        ASSERT_TRUE(edge);
        EXPECT_EQ((*edge)["kind"], "pinvoke");
        EXPECT_EQ((*edge)["status"], e.m_nStatus);
        if (e.m_szFile) {
            EXPECT_EQ(doc["modules"][e.m_szSupplier]["path"], kFixtures + "pinvoke/" + e.m_szFile);
        }
    }
    // The names tried and not taken are no modules of the graph.
    for (const char* absent : {"WINSPOOL.DRV.DLL", "GAMMA", "BETA.DRV", "FOO.BAR.DLL"}) {
        EXPECT_FALSE(doc["modules"].contains(absent)) << absent;
    }

    const CliRun run = Cli(lib);
    EXPECT_THAT(run.m_strOut, HasSubstr("  .NET: P/Invoke alpha.dll: AlphaOne (winapi), AlphaOne "
                                        "(cdecl), AlphaOne (stdcall), AlphaOne (thiscall), "
                                        "AlphaOne (fastcall), AlphaOne (winapi, "
                                        "supports_last_error)\n"));
    const auto one = nlohmann::json::parse(Cli("--json " + lib).m_strOut);
    const auto& alpha = one["modules"]["PINVOKENAMES.DLL"]["clr"]["module_refs"][4];
    ASSERT_EQ(alpha["name"], "alpha.dll");
    std::vector<nlohmann::json> flags;
    for (const auto& f : alpha["functions"]) flags.push_back(f["flags"]);
    EXPECT_EQ(flags, (std::vector<nlohmann::json>{{"winapi"},
                                                  {"cdecl"},
                                                  {"stdcall"},
                                                  {"thiscall"},
                                                  {"fastcall"},
                                                  {"winapi", "supports_last_error"}}));
}

// A mixed-mode assembly's calls into its own native code (an empty
// ModuleRef) load no DLL: no edge, no P/Invoke line; its JSON keeps the row,
// its flags written even when there are none.
TEST(CliTest, AMixedModeAssemblysOwnNativeCodeIsNoDll) {
    ClrSpec spec;
    spec.m_strAssembly = "mixed";
    spec.m_bMixedMode = true;
    spec.m_moduleRefs = {"", "beta.dll"};
    spec.m_implMaps = {{0x0200, "OwnFunction", 1}, {0x0000, "BetaOne", 2}};
    spec.m_assemblyRefs = {{"Strong",
                            {1, 0, 0, 0},
                            0x1,
                            std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}}};
    CTempDir dir;
    WriteFile(dir / "mixed.dll", CPeBuilder().SetClr(spec).Build());
    std::filesystem::copy_file(kFixtures + "beta.dll", dir / "beta.dll");
    const std::string lib = Quote(dir / "mixed.dll");
    const CliRun run = Cli("--recursive --managed " + lib);
    EXPECT_THAT(run.m_strOut, HasSubstr("BETA.DLL  [1] found"));
    EXPECT_THAT(run.m_strOut, ::testing::Not(HasSubstr("\n    .DLL")));
    EXPECT_THAT(run.m_strOut, HasSubstr("STRONG  [3] file not found  (managed 1.0.0.0)"));

    const CliRun one = Cli(lib);
    EXPECT_THAT(one.m_strOut, HasSubstr("  .NET: assembly mixed 1.0.0.0, runtime v4.0.30319, "
                                        "mixed mode (native code)\n"
                                        "  .NET: references assembly Strong 1.0.0.0 token "
                                        "b77a5c561934e089\n"
                                        "  .NET: P/Invoke beta.dll: BetaOne\n"));
    EXPECT_THAT(one.m_strOut, ::testing::Not(HasSubstr("OwnFunction")));
    const auto doc = nlohmann::json::parse(Cli("--json " + lib).m_strOut);
    const auto& clr = doc["modules"]["MIXED.DLL"]["clr"];
    EXPECT_EQ(clr["module_refs"][0]["name"], "");
    EXPECT_EQ(clr["module_refs"][0]["functions"][0]["flags"], nlohmann::json({"cdecl"}));
    EXPECT_EQ(clr["module_refs"][1]["functions"][0]["flags"], nlohmann::json::array());
    EXPECT_EQ(clr["assembly_refs"][0], nlohmann::json({{"name", "Strong"},
                                                       {"version", "1.0.0.0"},
                                                       {"public_key_token", "b77a5c561934e089"},
                                                       {"public_key", true}}));
}

// Windows does not start a program whose manifest names an assembly it
// cannot find: every form gives that verdict, the one-level report too,
// though every DLL it imports is found.
TEST(CliTest, AMissingAssemblyFailsEveryForm) {
    CTempDir dir;
    WritePrivateAssemblyProgram(dir.Path(), {"OrnaValue"}, {"OrnaValue"});
    const std::string app = Quote(dir / "app.exe");
    EXPECT_EQ(Cli(app).m_nExit, 0);
    std::filesystem::remove_all(dir / "Ornavue.Private");
    for (const char* form : {"", "--json ", "--list ", "--recursive ", "--missing --json "}) {
        const CliRun run = Cli(form + app);
        EXPECT_EQ(run.m_nExit, 1) << form;
        EXPECT_THAT(run.m_strOut, HasSubstr("Ornavue.Private")) << form;
    }
}

// A DLL that a private side-by-side assembly supplies: the graph forms take
// it from the assembly, as the loader does; the one-level view keeps the
// search's file and notes the assembly.
TEST(CliTest, SideBySideAssembliesSupplyTheirDlls) {
    CTempDir dir;
    WritePrivateAssemblyProgram(dir.Path(), {"Other"}, {"OrnaValue"});
    const std::string app = Quote(dir / "app.exe");
    const std::string supplied = dir / "Ornavue.Private/orna.dll";
    const std::string note = "supplied by assembly Ornavue.Private 1.0.0.0 at " + supplied;

    const CliRun one = Cli(app);
    EXPECT_EQ(one.m_nExit, 1);  // the search's orna.dll lacks OrnaValue
    EXPECT_THAT(one.m_strOut, HasSubstr("  Side-by-side: " + note + "\n"));
    auto doc = nlohmann::json::parse(Cli("--json " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["ORNA.DLL"]["path"], dir / "orna.dll");
    EXPECT_EQ(doc["modules"]["ORNA.DLL"]["sxs"]["note"], note);
    EXPECT_EQ(doc["modules"]["ORNA.DLL"]["sxs"]["path"], supplied);

    const CliRun list = Cli("--list " + app);
    EXPECT_EQ(list.m_nExit, 0);
    EXPECT_EQ(list.m_strOut, "Ornavue.Private 1.0.0.0 (side-by-side) => " +
                                 dir / "Ornavue.Private/\n" + "orna.dll => " + supplied +
                                 "  (side-by-side assembly)\n");
    doc = nlohmann::json::parse(Cli("--recursive --json " + app).m_strOut);
    ASSERT_EQ(doc["edges"].size(), 1u);
    EXPECT_EQ(doc["edges"][0]["kind"], "sxs");
    EXPECT_EQ(doc["edges"][0]["status"], 1);
    EXPECT_EQ(doc["edges"][0]["assembly"]["name"], "Ornavue.Private");
    EXPECT_EQ(doc["modules"]["APP.EXE"]["assemblies"][0]["manifest"],
              dir / "Ornavue.Private/Ornavue.Private.manifest");
    EXPECT_THAT(Cli("--recursive " + app).m_strOut,
                HasSubstr("ORNA.DLL  [1] found  " + supplied +
                          "  (side-by-side Ornavue.Private 1.0.0.0)\n"));

    // An assembly found nowhere: the search decides, and the module says why.
    std::filesystem::remove_all(dir / "Ornavue.Private");
    doc = nlohmann::json::parse(Cli("--list --json " + app).m_strOut);
    EXPECT_EQ(doc["modules"]["APP.EXE"]["assemblies"][0]["error"],
              "not found in the application folder");
    EXPECT_EQ(doc["modules"]["ORNA.DLL"]["path"], dir / "orna.dll");
}

// The sample on Wine's own modules, as run.sh shows it: one fault, and one
// line on standard error that says which Windows system was searched.
TEST(CliTest, WineModulesAreTheWindowsSystemWithoutAPrefix) {
    if (std::system("command -v wine >/dev/null") != 0) GTEST_SKIP() << "Wine is not installed";
    CTempDir home;
    CScopedEnv homeVar("HOME", home.Path());
    CScopedEnv prefix("WINEPREFIX", std::nullopt);
    const CliRun run = Cli("--wine-modules --list " + Quote(kFixtures + "app.exe"));
    EXPECT_EQ(run.m_nExit, 1);  // BETA.DLL lacks BetaGone
    EXPECT_THAT(run.m_strOut,
                ::testing::ContainsRegex("KERNEL32.dll => /[^\n]*/kernel32.dll  \\(Wine\\)"));
    const auto doc = nlohmann::json::parse(
        Cli("--wine-modules --json " + Quote(kFixtures + "app.exe")).m_strOut);
    for (const char* name : {"KERNEL32.DLL", "MSVCRT.DLL", "ALPHA.DLL"})
        EXPECT_EQ(doc["modules"][name]["status"], 1) << name;
    EXPECT_EQ(doc["modules"]["BETA.DLL"]["status"], 2);
    // One line, and no word of a missing prefix.
    EXPECT_THAT(run.m_strErr, ::testing::MatchesRegex(
                                  "ornavue-cli: Windows system searched: the installed Wine's "
                                  "own modules \\(no Wine prefix\\): /[^\n]*\n"));
}

namespace {

// The lines of a JSON Lines output, parsed.
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

}  // namespace

// Each line of a batch is the object --json gives for the file (or the graph
// form's), with its size and mtime; in input order, whatever the jobs.
TEST(CliTest, BatchLinesAreTheJsonOfEachFile) {
    std::vector<std::string> files;
    for (const char* name : {"app.exe", "alpha.dll", "beta.dll", "gamma.dll", "tool.exe",
                             "graph/graphapp.exe", "managed/managedapp.exe", "versioned.dll"})
        files.push_back(kFixtures + name);
    std::string args;
    for (const std::string& f : files) args += " " + Quote(f);
    for (const char* form : {"", "--recursive ", "--list "}) {
        SCOPED_TRACE(form);
        const CliRun batch = Cli(std::string("--batch --jobs 4 ") + form + args);
        const std::vector<nlohmann::json> lines = JsonLines(batch.m_strOut);
        ASSERT_EQ(lines.size(), files.size());
        EXPECT_EQ(batch.m_nExit, 1);  // the sample lacks BetaGone
        for (size_t i = 0; i < files.size(); ++i) {
            nlohmann::json line = lines[i];
            EXPECT_EQ(line["size"], std::filesystem::file_size(files[i]));
            EXPECT_GT(line["mtime"].get<uint64_t>(), 1'500'000'000u);
            line.erase("size");
            line.erase("mtime");
            EXPECT_EQ(line, nlohmann::json::parse(
                                Cli(std::string("--json ") + form + Quote(files[i])).m_strOut))
                << files[i];
        }
    }
}

TEST(CliTest, BatchReadsPathsFromStandardInputAndGoesOnPastBadFiles) {
    CTempDir dir;
    // Files of every kind of trouble, and names that hold a new line.
    WriteFile(dir / "ok.dll", CPeBuilder::SimpleDll("ok.dll", {"F"}));
    WriteFile(dir / "line\nbreak.dll", CPeBuilder::SimpleDll("x.dll", {"F"}));
    WriteFile(dir / "notes.txt", std::vector<uint8_t>{'h', 'i'});
    std::filesystem::create_directories(dir / "folder.dll");
    std::vector<std::string> paths = {dir / "ok.dll", dir / "gone.dll", dir / "notes.txt",
                                      dir / "folder.dll", dir / "line\nbreak.dll"};
    for (const MalformedCase& c : MalformedCorpus()) {
        const std::string folder = dir / ("case" + std::to_string(paths.size()) + "/");
        std::filesystem::create_directories(folder);
        c.m_fnMake(folder);
        paths.push_back(folder + "bad.dll");
    }
    std::string nul;
    for (const std::string& p : paths) nul += p + '\0';
    WriteFile(dir / "list0", std::vector<uint8_t>(nul.begin(), nul.end()));
    const CliRun run = Cli("--batch -0 --jobs 3 < " + Quote(dir / "list0"));
    EXPECT_EQ(run.m_nExit, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.m_strOut);
    ASSERT_EQ(lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(lines[i]["file"], paths[i]);
    EXPECT_FALSE(lines[0].contains("error"));
    EXPECT_EQ(lines[1]["error"], "No such file or directory");
    EXPECT_FALSE(lines[1].contains("size"));
    EXPECT_EQ(lines[2]["error"], "not a PE image (file too small for a DOS header)");
    EXPECT_EQ(lines[3]["error"], "not a regular file");
    EXPECT_EQ(lines[4]["tree"]["name"], "LINE\nBREAK.DLL");

    // One a line, a line break of Windows' too; --unordered gives the same lines.
    WriteFile(dir / "list", std::vector<uint8_t>{});
    std::ofstream(dir / "list") << dir / "ok.dll"
                                << "\r\n\n"
                                << dir / "gone.dll"
                                << "\n";
    const CliRun lined = Cli("--batch --unordered - < " + Quote(dir / "list"));
    std::multiset<std::string> files;
    for (const auto& line : JsonLines(lined.m_strOut)) files.insert(line["file"]);
    EXPECT_EQ(files, (std::multiset<std::string>{dir / "ok.dll", dir / "gone.dll"}));

    // --hash: the whole file's SHA-256, as sha256sum gives it.
    const auto hashed = JsonLines(Cli("--batch --hash " + Quote(dir / "ok.dll")).m_strOut);
    const std::string sum = "sha256sum " + Quote(dir / "ok.dll") + " >" + Quote(dir / "sum");
    ASSERT_EQ(std::system(sum.c_str()), 0);
    const auto sumBytes = ReadFile(dir / "sum");
    EXPECT_EQ(hashed.at(0)["sha256"], std::string(sumBytes.begin(), sumBytes.begin() + 64));
    // The index's records too hash a file only when --hash asks: reading
    // each whole file is most of a large archive's build.
    for (const bool hash : {false, true}) {
        SCOPED_TRACE(hash);
        const std::string flags = hash ? "--batch --hash " : "--batch ";
        const auto records =
            JsonLines(Cli(flags + "--index-lines " + Quote(dir / "ok.dll")).m_strOut);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].contains("sha256"), hash);
        if (hash) {
            EXPECT_EQ(records[0]["sha256"], std::string(sumBytes.begin(), sumBytes.begin() + 64));
        }
    }

    // The run's own output failing is its exit status 2.
    const std::string full =
        std::string(ORNAVUE_CLI) + " --batch " + Quote(dir / "ok.dll") + " >/dev/full 2>/dev/null";
    const int status = std::system(full.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
}

// Input and files that change or never end: an empty NUL-separated record
// gets its line (the records and the lines stay one for one), and --hash
// hashes exactly the size the file has when it is opened (a /proc file says
// 0 bytes and has more: its digest is of the 0 bytes reported).
TEST(CliTest, BatchLinesStayOneForOneAndHashWhatTheySay) {
    CTempDir dir;
    WriteFile(dir / "ok.dll", CPeBuilder::SimpleDll("ok.dll", {"F"}));
    const std::string records = dir / "ok.dll" + '\0' + '\0' + dir / "ok.dll" + '\0';
    WriteFile(dir / "list0", std::vector<uint8_t>(records.begin(), records.end()));
    const std::vector<nlohmann::json> lines =
        JsonLines(Cli("--batch -0 - < " + Quote(dir / "list0")).m_strOut);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]["file"], "");
    EXPECT_EQ(lines[1]["error"], "No such file or directory");
    EXPECT_EQ(lines[2]["file"], dir / "ok.dll");

    // A path longer than any file system takes is read only so far.
    const std::string longList = std::string(1 << 20, 'a') + "\n" + dir / "ok.dll" + "\n";
    WriteFile(dir / "long", std::vector<uint8_t>(longList.begin(), longList.end()));
    const std::vector<nlohmann::json> cut =
        JsonLines(Cli("--batch - < " + Quote(dir / "long")).m_strOut);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0]["file"].get<std::string>().size(), 4097u);
    EXPECT_EQ(cut[0]["error"], "File name too long");
    EXPECT_EQ(cut[1]["file"], dir / "ok.dll");

    const std::vector<nlohmann::json> proc =
        JsonLines(Cli("--batch --hash /proc/self/status").m_strOut);
    ASSERT_EQ(proc.size(), 1u);
    EXPECT_EQ(proc[0]["size"], 0);
    EXPECT_EQ(proc[0]["sha256"],
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Under a limit of address space a file that needs more memory than there
// is gets its error line, and the run goes on; no line is cut short.
TEST(CliTest, BatchGoesOnPastAFileTooLargeForTheMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a limit of address space";
#endif
    CTempDir dir;
    WriteFile(dir / "ok.dll", CPeBuilder::SimpleDll("ok.dll", {"F"}));
    // A million functions imported by name: their rows and the line's JSON
    // take far more than the limit below.
    ImportSpec many{"big.dll", {}};
    for (int i = 0; i < 1000000; ++i)
        many.m_entries.push_back({"ImportedFunctionNumber" + std::to_string(i), 0, 0});
    WriteFile(dir / "hungry.exe", CPeBuilder().AddImport(many).Build());
    const CliRun run = Cli("--batch --jobs 4 " + Quote(dir / "ok.dll") + " " +
                               Quote(dir / "hungry.exe") + " " + Quote(dir / "ok.dll"),
                           "ulimit -v 150000; ");
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
    const std::vector<nlohmann::json> lines = JsonLines(run.m_strOut);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].contains("error"));
    EXPECT_EQ(lines[1]["file"], dir / "hungry.exe");
    EXPECT_EQ(lines[1]["error"], "not enough memory to analyse it");
    EXPECT_FALSE(lines[2].contains("error"));
    EXPECT_THAT(run.m_strErr, HasSubstr("the address space is limited to 146 MiB"));
}

// A path of a list one a line may hold a NUL byte, which no file name can:
// its line says so, and gives nothing of the file its name stops short at.
TEST(CliTest, BatchSaysAPathWithANulByteNamesNoFile) {
    CTempDir dir;
    WriteFile(dir / "ok.dll", CPeBuilder::SimpleDll("ok.dll", {"F"}));
    const std::string cut = dir / "ok.dll";
    const std::string withNul = cut + std::string(1, '\0') + "x.dll";
    const std::string list = withNul + "\n" + cut + "\n";
    WriteFile(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
    for (const char* form : {"--hash", "--index-lines"}) {
        SCOPED_TRACE(form);
        const CliRun run = Cli(std::string("--batch ") + form + " - < " + Quote(dir / "list"));
        const std::vector<nlohmann::json> lines = JsonLines(run.m_strOut);
        ASSERT_EQ(lines.size(), 2u) << run.m_strErr;
        EXPECT_EQ(lines[0]["file"], withNul);
        EXPECT_EQ(lines[0]["error"], "the path holds a NUL byte, which no file name can");
        EXPECT_FALSE(lines[0].contains("sha256"));
        EXPECT_FALSE(lines[0].contains("size") && lines[0]["size"] != 0);
        EXPECT_EQ(lines[1]["file"], cut);
        EXPECT_FALSE(lines[1].contains("error"));
        EXPECT_EQ(run.m_nExit, 1);
    }
}

// A file that is gone by the time its name comes: its line says so.
TEST(CliTest, BatchSaysOfAFileThatVanishedMidRun) {
    CTempDir dir;
    WriteFile(dir / "first.dll", CPeBuilder::SimpleDll("first.dll", {"F"}));
    WriteFile(dir / "second.dll", CPeBuilder::SimpleDll("second.dll", {"F"}));
    const std::string cmd = std::string(ORNAVUE_CLI) + " --batch - >" + Quote(dir / "out");
    FILE* in = popen(cmd.c_str(), "w");
    ASSERT_TRUE(in);
    std::fprintf(in, "%s\n", (dir / "first.dll").c_str());
    std::fflush(in);
    std::filesystem::remove(dir / "second.dll");
    std::fprintf(in, "%s\n", (dir / "second.dll").c_str());
    const int status = pclose(in);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto out = ReadFile(dir / "out");
    const std::vector<nlohmann::json> lines = JsonLines(std::string(out.begin(), out.end()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].contains("error"));
    EXPECT_EQ(lines[1]["error"], "No such file or directory");
}

// A FIFO named like a module's manifest is no manifest: the run never waits on it.
TEST(CliTest, AFifoNamedLikeAManifestIsPassedOver) {
    CTempDir dir;
    WriteFile(dir / "app.exe", CPeBuilder().AddImport({"a.dll", {{"F", 0, 0}}, false}).Build());
    ASSERT_EQ(::mkfifo((dir / "app.exe.manifest").c_str(), 0644), 0);
    const CliRun run = Cli(Quote(dir / "app.exe"), "timeout 20 ");
    EXPECT_EQ(run.m_nExit, 1);  // a.dll is not found; not 124, the timeout's
    EXPECT_THAT(run.m_strOut, ::testing::Not(HasSubstr("Manifest:")));
}

// The sample indexed, then asked: the same rows as the folder scan, the
// functions it lacks, who exports a function; a second run reads nothing.
TEST(CliTest, AnIndexAnswersTheQuestionsOfItsFiles) {
    CTempDir dir;
    for (const char* name : {"app.exe", "alpha.dll", "beta.dll", "gamma.dll", "tool.exe"})
        std::filesystem::copy_file(kFixtures + name, dir / name);
    const std::string db = Quote(dir / "a.db");
    const std::string files = Quote(dir.Path()) + "*.exe " + Quote(dir.Path()) + "*.dll";
    CliRun run = Cli("--batch --index " + db + " " + files);
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;  // KERNEL32 and MSVCRT are not found
    nlohmann::json summary = nlohmann::json::parse(run.m_strOut);
    EXPECT_EQ(summary["read"], 5);
    run = Cli("--batch --index " + db + " " + files + " " + Quote(dir / "vanished.dll"));
    summary = nlohmann::json::parse(run.m_strOut);
    EXPECT_EQ(summary["read"], 0);
    EXPECT_EQ(summary["unchanged"], 5);
    EXPECT_EQ(summary["errors"], 1);  // a path that names no file is not kept
    EXPECT_EQ(run.m_nExit, 1);        // what the index holds still misses

    const std::string scanArgs =
        " --depends-on beta.dll --folder " + Quote(dir.Path()) + " --pattern '*.exe,*.dll'";
    const CliRun scan = Cli(scanArgs);
    const CliRun asked = Cli("--index " + db + scanArgs);
    EXPECT_EQ(asked.m_strOut, scan.m_strOut);
    EXPECT_EQ(asked.m_nExit, 0);
    // A function: each row with the kinds of its ways there.
    const CliRun function = Cli("--index " + db + " --depends-on 'beta.dll!BetaOne' --folder " +
                                Quote(dir.Path()) + " --pattern '*.exe,*.dll'");
    EXPECT_THAT(function.m_strOut, HasSubstr("that depend on beta.dll!BetaOne: 3 of 5\n"));
    EXPECT_THAT(function.m_strOut, HasSubstr("0      app.exe  (load)\n"));
    EXPECT_EQ(Cli("--depends-on 'beta.dll!BetaOne' --folder " + Quote(dir.Path()) +
                  " --pattern '*.exe,*.dll'")
                  .m_strOut,
              function.m_strOut);
    const CliRun none = Cli("--index " + db + " --depends-on 'beta.dll!NoSuch' --json");
    EXPECT_EQ(none.m_nExit, 1);
    EXPECT_EQ(nlohmann::json::parse(none.m_strOut)["rows"].size(), 0u);

    const CliRun missing = Cli("--index " + db + " --missing");
    EXPECT_EQ(missing.m_nExit, 1);
    EXPECT_THAT(missing.m_strOut,
                HasSubstr(dir / "app.exe" + ": beta.dll!BetaGone (load): missing\n"));
    EXPECT_THAT(missing.m_strOut,
                HasSubstr(dir / "tool.exe" + ": KERNEL32.dll (load): not found\n"));
    const CliRun exporters = Cli("--index " + db + " --who-exports BetaOne --json");
    EXPECT_EQ(nlohmann::json::parse(exporters.m_strOut)["rows"],
              nlohmann::json::parse("[{\"file\": \"" + dir / "beta.dll" + "\", \"ordinal\": 1}]"));
    EXPECT_EQ(Cli("--index " + db + " --who-exports NoSuch").m_nExit, 1);

    // What an index is not asked is refused with the reason.
    EXPECT_THAT(Cli("--index " + db).m_strErr, HasSubstr("--index needs --batch"));
    WriteFile(dir / "not.db", std::vector<uint8_t>(2048, 'x'));
    const CliRun refused = Cli("--index " + Quote(dir / "not.db") + " --missing");
    EXPECT_EQ(refused.m_nExit, 2);
    EXPECT_THAT(refused.m_strErr, HasSubstr("not an index"));
}

// Shards: records as lines, loaded; databases, merged; a line that is no
// record is said and passed over.
namespace {

// The lines --index DB --missing prints, the index's name taken out (two
// indexes of the same files are held to one answer).
std::string MissingOf(const std::string& db) {
    std::string out = Cli("--index " + Quote(db) + " --missing").m_strOut;
    for (size_t at; (at = out.find(db)) != std::string::npos;) out.replace(at, db.size(), "DB");
    return out;
}

struct ChangeCase {
    const char* m_szName;
    std::function<void(CTempDir&dir)> m_fnBefore, m_fnChange;
    size_t m_nRemoved = 0;  // files the second run takes out of the index
};

}  // namespace

// Each change of a supplier under an unchanged importer: the incremental
// run's --missing and exit status are those of a clean build of the same
// files, and the change is one that alters them (the old verdicts would be
// stale).
TEST(CliTest, AnIncrementalRunAnswersAsACleanBuild) {
    const auto write = [](CTempDir& dir, const char* name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
    };
    const std::vector<ChangeCase> cases = {
        {"supplier changed",
         [&](CTempDir& d) {
             write(d, "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
         },
         [&](CTempDir& d) {
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"G", "H"}));
         }},
        {"supplier removed",
         [&](CTempDir& d) {
             write(d, "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
             write(d, "other.dll", CPeBuilder::SimpleDll("OTHER.DLL", {"F"}));
         },
         [](CTempDir& d) { ::unlink((d / "lib.dll").c_str()); }, 1},
        {"supplier renamed",
         [&](CTempDir& d) {
             write(d, "app.exe", CPeBuilder::Module("APP.EXE", {"dep.dll"}, {}));
             write(d, "old.exe", CPeBuilder::Module("OLD.EXE", {"lib.dll"}, {}));
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
         },
         [](CTempDir& d) { std::filesystem::rename(d / "lib.dll", d / "dep.dll"); }, 1},
        {"supplier added",
         [&](CTempDir& d) {
             write(d, "app.exe", CPeBuilder::Module("APP.EXE", {"dep.dll"}, {}));
             write(d, "other.dll", CPeBuilder::SimpleDll("OTHER.DLL", {"F"}));
         },
         [&](CTempDir& d) { write(d, "dep.dll", CPeBuilder::SimpleDll("DEP.DLL", {"F"})); }},
        {"same-size rewrite, mtime put back",
         [&](CTempDir& d) {
             write(d, "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll"}, {}));
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
         },
         [&](CTempDir& d) {
             struct stat before {};
             ASSERT_EQ(::stat((d / "lib.dll").c_str(), &before), 0);
             // The ctime's clock ticks coarsely: a rewrite at once could keep it.
             ::usleep(50 * 1000);
             write(d, "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"G"}));  // in place, same size
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (d / "lib.dll").c_str(), times, 0), 0);
             struct stat after {};
             ASSERT_EQ(::stat((d / "lib.dll").c_str(), &after), 0);
             ASSERT_EQ(after.st_size, before.st_size);
             ASSERT_EQ(after.st_ino, before.st_ino);
         }},
    };
    for (const ChangeCase& c : cases) {
        CTempDir dir, clean;
        c.m_fnBefore(dir);
        const std::string files = Quote(dir.Path()) + "*.exe " + Quote(dir.Path()) + "*.dll";
        const std::string db = dir / "i.db";
        const CliRun first = Cli("--batch --index " + Quote(db) + " " + files);
        ASSERT_NE(first.m_nExit, 2) << c.m_szName << ": " << first.m_strErr;
        const std::string missingBefore = MissingOf(db);
        c.m_fnChange(dir);
        const CliRun again = Cli("--batch --index " + Quote(db) + " " + files);
        // A file gone is removed, not an error of the run.
        const auto counts = nlohmann::json::parse(again.m_strOut);
        EXPECT_EQ(counts["removed"], c.m_nRemoved) << c.m_szName;
        EXPECT_EQ(counts["errors"], 0) << c.m_szName;
        const CliRun build = Cli("--batch --index " + Quote(clean / "i.db") + " " + files);
        EXPECT_EQ(again.m_nExit, build.m_nExit) << c.m_szName << ": " << again.m_strErr;
        const std::string missingClean = MissingOf(clean / "i.db");
        EXPECT_EQ(MissingOf(db), missingClean) << c.m_szName;
        EXPECT_NE(missingBefore, missingClean) << c.m_szName << ": the change alters nothing";
        // A third run has nothing left to judge again.
        const CliRun third = Cli("--batch --index " + Quote(db) + " " + files);
        EXPECT_EQ(nlohmann::json::parse(third.m_strOut)["rejudged"], 0) << c.m_szName;
        EXPECT_EQ(third.m_nExit, build.m_nExit) << c.m_szName;
    }
}

// A supplier that comes into the folder of a file given, without being
// given itself, is what that file's import resolves to now (the module's
// folder is searched first): the file is judged again.
TEST(CliTest, ASupplierNewBesideAFileGivenIsFound) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "app");
    std::filesystem::create_directories(dir / "other");
    WriteFile(dir / "app/user.dll", CPeBuilder::Module("USER.DLL", {"lib.dll"}, {"U"}));
    WriteFile(dir / "other/lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"G"}));  // lacks F
    const std::string args = "--batch --search " + Quote(dir / "other") + " --index ";
    const std::string given = " " + Quote(dir / "app/user.dll");
    ASSERT_EQ(Cli(args + Quote(dir / "i.db") + given).m_nExit, 1);
    WriteFile(dir / "app/lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
    const CliRun again = Cli(args + Quote(dir / "i.db") + given);
    const CliRun clean = Cli(args + Quote(dir / "c.db") + given);
    EXPECT_EQ(clean.m_nExit, 0);
    EXPECT_EQ(again.m_nExit, clean.m_nExit);
    EXPECT_EQ(nlohmann::json::parse(again.m_strOut)["rejudged"], 1);
    EXPECT_EQ(MissingOf(dir / "i.db"), MissingOf(dir / "c.db"));
}

// A finished index is one file that answers where it cannot be written (a
// read-only folder and file, read by a user who may not write them): left
// in rollback mode by its writer, or in WAL mode with nothing waiting in a
// WAL file. A run that would write it says it is read only.
TEST(CliTest, AReadOnlyIndexAnswers) {
    const std::string as =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (!as.empty() && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
        GTEST_SKIP() << "cannot run as another user";
    // Left in WAL mode or not; the file itself writable, its folder not.
    for (const auto& [leftInWal, fileWritable] :
         std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}) {
        CTempDir dir;
        WriteFile(dir / "app.exe", CPeBuilder::Module("APP.EXE", {"lib.dll", "gone.dll"}, {}));
        WriteFile(dir / "lib.dll", CPeBuilder::SimpleDll("LIB.DLL", {"F"}));
        const std::string files = Quote(dir / "app.exe") + " " + Quote(dir / "lib.dll");
        CliRun made = Cli("--batch --index " + Quote(dir / "i.db") + " " + files);
        ASSERT_EQ(made.m_nExit, 1) << made.m_strErr;
        EXPECT_FALSE(std::filesystem::exists(dir / "i.db-wal"));
        const std::vector<uint8_t> header = ReadFile(dir / "i.db");
        ASSERT_GE(header.size(), 20u);
        // Bytes 18 and 19 of the header: 1 for a rollback journal, 2 for WAL.
        EXPECT_EQ(header[18], 1) << "a finished index leaves WAL mode";
        if (leftInWal) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((dir / "i.db").c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            ASSERT_EQ(ReadFile(dir / "i.db")[18], 2);
        }
        const CliRun writable = Cli("--index " + Quote(dir / "i.db") + " --missing");
        ASSERT_EQ(writable.m_nExit, 1) << writable.m_strErr;
        EXPECT_THAT(writable.m_strOut, HasSubstr("gone.dll"));
        std::filesystem::permissions(
            dir / "i.db",
            fileWritable
                ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_write
                : std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                      std::filesystem::perms::others_read);
        std::filesystem::permissions(
            dir.Path(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        const CliRun asked = Cli("--index " + Quote(dir / "i.db") + " --missing", as);
        EXPECT_EQ(asked.m_nExit, 1) << leftInWal << fileWritable << ": " << asked.m_strErr;
        EXPECT_EQ(asked.m_strOut, writable.m_strOut) << leftInWal << fileWritable;
        const CliRun write = Cli("--batch --index " + Quote(dir / "i.db") + " " + files, as);
        EXPECT_EQ(write.m_nExit, 2) << leftInWal << fileWritable;
        EXPECT_THAT(write.m_strErr, HasSubstr("read only")) << leftInWal << fileWritable;
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
        EXPECT_FALSE(std::filesystem::exists(dir / "i.db-wal"));
    }
}

// Two runs that start writing one new index at once both finish, and the
// index then answers as a clean build of all their files: the second waits
// for the first's schema and batches instead of failing.
TEST(CliTest, TwoWritersOfOneIndexBothFinish) {
    CTempDir dir, clean;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        WriteFile(
            dir / ("m" + n + ".dll"),
            CPeBuilder::Module("M" + n + ".DLL", {"m" + std::to_string(i + 1) + ".dll"}, {"F"}));
    }
    const std::string half1 = Quote(dir.Path()) + "m1*.dll " + Quote(dir.Path()) + "m2*.dll";
    const std::string half2 = Quote(dir.Path()) + "m3*.dll " + Quote(dir.Path()) + "m[04-9]*.dll";
    for (int round = 0; round < 8; ++round) {
        const std::string db = dir / ("r" + std::to_string(round) + ".db");
        const auto one = [&](const std::string& files, const char* tag) {
            return std::string(ORNAVUE_CLI) + " --batch --index " + Quote(db) + " " + files +
                   " >/dev/null 2>" + Quote(dir / tag) + "; echo $? >" +
                   Quote(dir / (std::string(tag) + ".rc"));
        };
        const std::string cmd = "(" + one(half1, "a") + ") & (" + one(half2, "b") + ") & wait";
        // Made by both at once, then both again at once on the finished index.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            for (const char* tag : {"a", "b"}) {
                const std::vector<uint8_t> rc = ReadFile(dir / (std::string(tag) + ".rc"));
                const std::vector<uint8_t> err = ReadFile(dir / tag);
                // m39.dll, of the second half, imports m40.dll, which is not there.
                EXPECT_EQ(std::string(rc.begin(), rc.end()), tag[0] == 'a' ? "0\n" : "1\n")
                    << round << " " << pass << " " << tag << ": "
                    << std::string(err.begin(), err.end());
            }
        }
        if (round == 0) {
            ASSERT_EQ(
                Cli("--batch --index " + Quote(clean / "i.db") + " " + half1 + " " + half2).m_nExit,
                1);
        }
        EXPECT_EQ(MissingOf(db), MissingOf(clean / "i.db")) << round;
    }
}

TEST(CliTest, IndexShardsLoadAndMerge) {
    CTempDir dir;
    const std::string a = Quote(kFixtures + "app.exe"), b = Quote(kFixtures + "beta.dll");
    // The files given, then the supplier they reach that was not given.
    const CliRun lines = Cli("--batch --index-lines " + a + " " + b);
    const std::vector<nlohmann::json> records = JsonLines(lines.m_strOut);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["index_record"], 1);
    EXPECT_EQ(records[2]["file"], kFixtures + "alpha.dll");
    WriteFile(dir / "shard.jsonl", [&] {
        const std::string text = lines.m_strOut + "{\"file\": \"x\"}\nnot json\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    const CliRun loaded =
        Cli("--index " + Quote(dir / "l.db") + " --load " + Quote(dir / "shard.jsonl"));
    EXPECT_EQ(loaded.m_nExit, 1);
    EXPECT_EQ(nlohmann::json::parse(loaded.m_strOut)["loaded"], 3);
    EXPECT_THAT(loaded.m_strErr, HasSubstr("line 4: not an index record"));
    EXPECT_THAT(loaded.m_strErr, HasSubstr("line 5: not JSON"));
    Cli("--batch --index " + Quote(dir / "a.db") + " " + a);
    Cli("--batch --index " + Quote(dir / "b.db") + " " + b);
    const CliRun merged = Cli("--index " + Quote(dir / "m.db") + " --merge " + Quote(dir / "a.db") +
                              " " + Quote(dir / "b.db"));
    EXPECT_EQ(merged.m_nExit, 0) << merged.m_strErr;
    EXPECT_EQ(Cli("--index " + Quote(dir / "m.db") + " --missing --json").m_strOut,
              Cli("--index " + Quote(dir / "l.db") + " --missing --json").m_strOut);
}

// Two builds of abi.dll: what the new one drops or moves, and the imports
// of it that break; the same from an index and from a folder scan.
TEST(CliTest, AbiCheckNamesWhatANewBuildBreaks) {
    const std::string oldDll = Quote(kFixtures + "abi/old/abi.dll");
    const std::string newDll = Quote(kFixtures + "abi/new/abi.dll");
    const CliRun scan =
        Cli("--abi-check " + oldDll + " " + newDll + " --folder " + Quote(kFixtures + "abi/old"));
    EXPECT_EQ(scan.m_nExit, 1) << scan.m_strErr;
    const std::string user = kFixtures + "abi/old/user.exe";
    EXPECT_EQ(scan.m_strOut, kFixtures + "abi/new/abi.dll against " + kFixtures +
                                 "abi/old/abi.dll: 4 changes\n"
                                 "  removed: Drop (ordinal 2)\n"
                                 "  ordinal moved: Moved (ordinal 3) -> ordinal 6\n"
                                 "  forwarder changed: Fwd (ordinal 4): KERNEL32.GetTickCount -> "
                                 "KERNEL32.GetTickCount64\n"
                                 "  ordinal removed: #5\n"
                                 "Imports of them: 4\n"
                                 "  " +
                                 user +
                                 ": abi.dll!#5 (load): ordinal removed\n"
                                 "  " +
                                 user +
                                 ": abi.dll!Drop (load): removed\n"
                                 "  " +
                                 user +
                                 ": abi.dll!Fwd (load): forwarder changed\n"
                                 "  " +
                                 user + ": abi.dll!#3 (load): ordinal moved\n");
    CTempDir dir;
    Cli("--batch --index " + Quote(dir / "i.db") + " " + Quote(user));
    EXPECT_EQ(
        Cli("--index " + Quote(dir / "i.db") + " --abi-check " + oldDll + " " + newDll).m_strOut,
        scan.m_strOut);
    // A build against itself changes nothing; nothing breaks.
    const CliRun same = Cli("--abi-check " + oldDll + " " + oldDll + " --folder " +
                            Quote(kFixtures + "abi/old") + " --json");
    EXPECT_EQ(same.m_nExit, 0);
    EXPECT_EQ(nlohmann::json::parse(same.m_strOut)["changes"].size(), 0u);
    EXPECT_THAT(Cli("--abi-check " + oldDll + " " + newDll).m_strErr,
                HasSubstr("--abi-check needs --index or --folder"));
    const CliRun unreadable =
        Cli("--abi-check " + oldDll + " " + newDll + " --folder " + Quote(dir / "no-such-folder"));
    EXPECT_EQ(unreadable.m_nExit, 2);
    EXPECT_THAT(unreadable.m_strErr, HasSubstr("no-such-folder: No such file or directory"));
}

// --audit=LIST as a gate: 3 when only a mitigation is lacked, 1 when
// something is missing too; what is lacked said on standard error, and
// Wine's own modules (the Windows system here) never judged.
struct AuditGateCase {
    const char* m_szName;
    std::string m_strArgs;
    int m_nExit;
    std::string m_strErr;  ///< what standard error holds; empty: no --audit line at all
};

class AuditGateTest : public ::testing::TestWithParam<AuditGateCase> {};

TEST_P(AuditGateTest, ExitsAndSaysWhatIsLacked) {
    if (std::system("command -v wine >/dev/null") != 0) GTEST_SKIP() << "Wine is not installed";
    const CliRun run = Cli(GetParam().m_strArgs);
    EXPECT_EQ(run.m_nExit, GetParam().m_nExit) << run.m_strErr;
    if (GetParam().m_strErr.empty())
        EXPECT_THAT(run.m_strErr, ::testing::Not(HasSubstr("--audit:")));
    else
        EXPECT_THAT(run.m_strErr, HasSubstr(GetParam().m_strErr));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuditGateTest,
    ::testing::Values(
        AuditGateCase{"Lacked",
                      "--wine-modules --audit=aslr,dep " + Quote(kFixtures + "audit/fixed.exe"), 3,
                      "--audit: FIXED.EXE lacks aslr, dep\n"},
        AuditGateCase{"Held",
                      "--wine-modules --audit=aslr,dep " + Quote(kFixtures + "audit/hardened.exe"),
                      0, ""},
        // Without Wine's modules the C run time is missing: 1 wins.
        AuditGateCase{"MissingWins", "--audit=aslr,dep " + Quote(kFixtures + "audit/fixed.exe"), 1,
                      "--audit: FIXED.EXE lacks aslr, dep\n"},
        AuditGateCase{
            "GraphJson",
            "--wine-modules --list --json --audit=dep " + Quote(kFixtures + "audit/fixed.exe"), 3,
            "--audit: fixed.exe lacks dep\n"},
        // Wine's DLLs have no SafeSEH table either: only the program is judged.
        AuditGateCase{
            "SystemNotJudged",
            "--wine-modules --list --audit=safe_seh " + Quote(kFixtures + "audit/hardened.exe"), 3,
            "--audit: hardened.exe lacks safe_seh\n"},
        AuditGateCase{
            "NotOfItsWidth",
            "--wine-modules --audit=safe_seh " + Quote(kFixtures + "audit/x64/hardened.exe"), 0,
            ""},
        AuditGateCase{"UnknownName", "--audit=aslr,nx " + Quote(kFixtures + "audit/fixed.exe"), 2,
                      "--audit: \"nx\" is no mitigation's name"}),
    [](const ::testing::TestParamInfo<AuditGateCase>& param) { return param.param.m_szName; });

// --list --audit: the whole graph as a table, the program's PDB path in its row.
TEST(CliTest, ListAuditIsATableOfTheGraph) {
    const CliRun run = Cli("--list --audit " + Quote(kFixtures + "audit/hardened.exe"));
    EXPECT_EQ(run.m_nExit, 1);
    std::istringstream lines(run.m_strOut);
    std::string header, program;
    std::getline(lines, header);
    std::getline(lines, program);
    EXPECT_EQ(header.rfind("Module        ASLR  HiVA  DEP  CFG  SafeSEH", 0), 0u) << header;
    EXPECT_THAT(program,
                ::testing::MatchesRegex("hardened.exe +yes +- +yes +no +no .* own +hardened.pdb"));
    EXPECT_THAT(run.m_strOut, HasSubstr("KERNEL32.dll  (not read: not found)\n"));
}
