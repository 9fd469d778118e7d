// ornavue-cli --batch --compact: each file's line is a short record (its own
// rows, and for each supplier its name, path, status and the functions it
// lacks) that judges every file as the default record and the one-file
// report do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/MalformedCorpus.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/SignedFixture.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;  // keys in the order written

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

std::vector<Json> JsonLines(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
}

std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// keys, each followed by its KEY_hex where object has one (a text that is not UTF-8).
std::vector<std::string> WithHex(const Json& object, const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const std::string& key : keys) {
        out.push_back(key);
        if (object.contains(key + "_hex")) out.push_back(key + "_hex");
    }
    return out;
}

// The exact bytes of a record's "file".
std::string FileOf(const Json& record) {
    if (!record.contains("file_hex")) return record["file"];
    const std::string hex = record["file_hex"];
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A program with these imports.
std::vector<uint8_t> App(std::vector<ImportSpec> imports) {
    CPeBuilder builder;
    for (ImportSpec& spec : imports) builder.AddImport(std::move(spec));
    return builder.Build();
}

struct Case {
    const char* m_szName;
    /// Writes the files into dir (ending with '/') and returns the one to open.
    std::function<std::string(const std::string& dir)> m_fnMake;
    int m_nVerdict;
    std::vector<int> m_vecStatuses;         ///< each supplier's, in import order
    std::vector<std::string> m_vecMissing;  ///< the functions the suppliers lack, in order
};

std::vector<Case> Cases() {
    const ImportEntry f{"F", 0, 0}, g{"G", 0, 0};
    return {
        {"everything found",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
             WriteFile(dir + "app.exe", App({{"a.dll", {f}}}));
             return dir + "app.exe";
         },
         0,
         {1},
         {}},
        {"missing function",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
             WriteFile(dir + "b.dll", CPeBuilder::SimpleDll("b.dll", {"F"}));
             WriteFile(dir + "app.exe", App({{"a.dll", {f, g}}, {"b.dll", {f}}}));
             return dir + "app.exe";
         },
         1,
         {2, 1},
         {"G"}},
        {"missing function by ordinal",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
             WriteFile(dir + "app.exe", App({{"a.dll", {f, {"", 0, 0x80000000u | 7}}}}));
             return dir + "app.exe";
         },
         1,
         {2},
         {"#7"}},
        {"missing DLL",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
             WriteFile(dir + "app.exe", App({{"a.dll", {f}}, {"gone.dll", {f, g}}}));
             return dir + "app.exe";
         },
         1,
         {1, 3},
         {}},
        {"forwarded to a function that is there",
         [=](const std::string& dir) {
             WriteFile(
                 dir + "fwd.dll",
                 CPeBuilder().SetExports({"fwd.dll", 1, {{0x1000, "b.G"}}, {{"G", 0}}}).Build());
             WriteFile(dir + "b.dll", CPeBuilder::SimpleDll("b.dll", {"G"}));
             WriteFile(dir + "app.exe", App({{"fwd.dll", {g}}}));
             return dir + "app.exe";
         },
         0,
         {1},
         {}},
        // Found, and its export is there, but the loader cannot resolve it:
        // the verdict is not its status's.
        {"forwarded to a function that is not",
         [=](const std::string& dir) {
             WriteFile(dir + "fwd.dll",
                       CPeBuilder()
                           .SetExports({"fwd.dll", 1, {{0x1000, "b.Nowhere"}}, {{"G", 0}}})
                           .Build());
             WriteFile(dir + "b.dll", CPeBuilder::SimpleDll("b.dll", {"G"}));
             WriteFile(dir + "app.exe", App({{"fwd.dll", {g}}}));
             return dir + "app.exe";
         },
         1,
         {1},
         {}},
        // A delay-loaded DLL that is missing does not keep the program from
        // starting; the one-level record does not list it.
        {"delay-load DLL missing",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
             WriteFile(
                 dir + "app.exe",
                 CPeBuilder().AddImport({"a.dll", {f}}).AddDelayImport({"late.dll", {f}}).Build());
             return dir + "app.exe";
         },
         0,
         {1},
         {}},
        {"a DLL whose own supplier is missing",
         [=](const std::string& dir) {
             WriteFile(dir + "a.dll", CPeBuilder::Module("a.dll", {"gone.dll"}, {"F"}));
             return dir + "a.dll";
         },
         1,
         {3},
         {}},
    };
}

// The missing functions a compact record lists, by name (or #ordinal).
std::vector<std::string> MissingOf(const Json& record) {
    std::vector<std::string> names;
    for (const Json& supplier : record["suppliers"])
        for (const Json& function : supplier["missing"]) {
            const std::string name = function["name"];
            const std::string ordinal = function["ordinal"];
            names.push_back(name != "N/A" ? name : "#" + ordinal.substr(0, ordinal.find('(')));
        }
    return names;
}

// The compact record says what the default record of the same file says: the
// same exports, the same suppliers with the same statuses, paths and import
// rows, and as missing the rows the default marks missing.
void ExpectAgrees(const Json& compact, const Json& full) {
    ASSERT_FALSE(full.contains("error")) << full.dump();
    const std::string root = full["tree"]["name"];
    EXPECT_EQ(compact["name"], root);
    EXPECT_EQ(compact["exports"], full["modules"][root]["exports"]);
    const Json& children = full["tree"]["children"];
    ASSERT_EQ(compact["suppliers"].size(), children.size()) << compact.dump();
    for (size_t i = 0; i < children.size(); ++i) {
        const Json& supplier = compact["suppliers"][i];
        const std::string name = children[i]["name"];
        SCOPED_TRACE(name);
        EXPECT_EQ(supplier["name"], name);
        EXPECT_EQ(supplier["status"], children[i]["status"]);
        const Json& module = full["modules"][name];
        EXPECT_EQ(supplier["path"], module["path"]);
        EXPECT_EQ(supplier["imports"], module["imports"]);
        EXPECT_EQ(supplier.value("reason", ""), module.value("reason", ""));
        size_t lacked = 0;
        for (const Json& row : module["imports"]) lacked += row["missing"] == true;
        EXPECT_EQ(supplier["missing"].size(), supplier["status"] == 2 ? lacked : 0);
    }
}

// Each fixture judged three ways: by --batch --compact, by --batch and by the
// report of the one file. Every record's verdict is that file's exit status.
TEST(CompactTest, VerdictsAgreeWithTheDefaultRecordAndTheOneFileReport) {
    CTempDir dir;
    std::vector<std::string> files;
    std::vector<const Case*> cases;
    const std::vector<Case> table = Cases();
    for (const Case& c : table) {
        const std::string folder = dir / ("case" + std::to_string(files.size()) + "/");
        std::filesystem::create_directories(folder);
        files.push_back(c.m_fnMake(folder));
        cases.push_back(&c);
    }
    std::string args;
    for (const std::string& f : files) args += " " + Quote(f);
    const CliRun compact = Cli("--batch --compact --jobs 3" + args);
    const CliRun full = Cli("--batch --jobs 3" + args);
    EXPECT_EQ(compact.m_nExit, full.m_nExit);
    EXPECT_EQ(compact.m_nExit, 1);
    const std::vector<Json> compactLines = JsonLines(compact.m_strOut);
    const std::vector<Json> fullLines = JsonLines(full.m_strOut);
    ASSERT_EQ(compactLines.size(), files.size());
    ASSERT_EQ(fullLines.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = *cases[i];
        SCOPED_TRACE(c.m_szName);
        const Json& record = compactLines[i];
        EXPECT_EQ(record["file"], files[i]);
        EXPECT_EQ(record["verdict"], c.m_nVerdict) << record.dump();
        EXPECT_EQ(record["verdict"], Cli("--json " + Quote(files[i])).m_nExit);
        std::vector<int> statuses;
        for (const Json& supplier : record["suppliers"]) statuses.push_back(supplier["status"]);
        EXPECT_EQ(statuses, c.m_vecStatuses);
        EXPECT_EQ(MissingOf(record), c.m_vecMissing);
        ExpectAgrees(record, fullLines[i]);
    }
}

// Broken files, opened and as suppliers: a file that gives no image gets the
// very line it gets without --compact; one that does is judged alike.
TEST(CompactTest, BrokenFilesAreJudgedAsByTheDefaultRecord) {
    CTempDir dir;
    std::vector<std::string> files;
    std::vector<int> supplierStatus;
    for (const MalformedCase& c : MalformedCorpus()) {
        const std::string folder = dir / ("case" + std::to_string(files.size()) + "/");
        std::filesystem::create_directories(folder);
        c.m_fnMake(folder);
        WriteImporter(folder);
        files.push_back(folder + "bad.dll");
        files.push_back(folder + "app.exe");
    }
    std::string args;
    for (const std::string& f : files) args += " " + Quote(f);
    const CliRun compact = Cli("--batch --compact" + args);
    const CliRun full = Cli("--batch" + args);
    EXPECT_EQ(compact.m_nExit, full.m_nExit);
    const std::vector<Json> compactLines = JsonLines(compact.m_strOut);
    const std::vector<Json> fullLines = JsonLines(full.m_strOut);
    ASSERT_EQ(compactLines.size(), files.size());
    ASSERT_EQ(fullLines.size(), files.size());
    const std::vector<MalformedCase> corpus = MalformedCorpus();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        SCOPED_TRACE(corpus[i / 2].m_szName);
        if (fullLines[i].contains("error")) {
            EXPECT_EQ(compactLines[i], fullLines[i]);
            continue;
        }
        ExpectAgrees(compactLines[i], fullLines[i]);
        EXPECT_EQ(compactLines[i]["verdict"], Cli("--json " + Quote(files[i])).m_nExit);
        if (i % 2 == 1) {
            ASSERT_EQ(compactLines[i]["suppliers"].size(), 1u);
            EXPECT_EQ(compactLines[i]["suppliers"][0]["status"], corpus[i / 2].m_nSupplierStatus);
        }
    }
}

// Every line is one JSON object with the members --help names, in that
// order, whatever the names hold and however the paths come; the lines come
// in input order.
TEST(CompactTest, EachLineIsOneJsonObjectOfTheDocumentedKeys) {
    CTempDir dir;
    const std::string odd = "b\xE9ta.dll";  // not UTF-8
    WriteFile(dir / odd, CPeBuilder::SimpleDll(odd, {"F"}));
    WriteFile(dir / "line\nbreak.exe",
              App({{odd, {{"F", 0, 0}, {"G", 0, 0}}}, {"gone \"quoted\".dll", {{"F", 0, 0}}}}));
    WriteFile(dir / "notes.txt", std::vector<uint8_t>{'h', 'i'});
    std::vector<std::string> paths = {dir / "line\nbreak.exe", dir / odd, dir / "notes.txt",
                                      dir / "gone.dll"};
    for (const char* name :
         {"app.exe", "alpha.dll", "graph/graphapp.exe", "managed/managedapp.exe", "versioned.dll"})
        paths.push_back(kFixtures + name);
    std::string nul;
    for (const std::string& p : paths) nul += p + '\0';
    WriteFile(dir / "list0", std::vector<uint8_t>(nul.begin(), nul.end()));

    for (const char* extra : {"", "--hash --demangle ", "--unordered --jobs 4 "}) {
        SCOPED_TRACE(extra);
        const CliRun run =
            Cli(std::string("--batch --compact -0 ") + extra + "< " + Quote(dir / "list0"));
        EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
        ASSERT_FALSE(run.m_strOut.empty());
        EXPECT_EQ(run.m_strOut.back(), '\n');
        std::vector<std::string> seen;
        std::istringstream in(run.m_strOut);
        for (std::string line; std::getline(in, line);) {
            Json record;
            ASSERT_NO_THROW(record = Json::parse(line)) << line;
            ASSERT_TRUE(record.is_object()) << line;
            seen.push_back(FileOf(record));
            if (record.contains("error")) {
                EXPECT_EQ(Keys(record).back(), "error");
                continue;
            }
            std::vector<std::string> keys = {"file", "size", "mtime"};
            if (std::string(extra).find("--hash") != std::string::npos) keys.push_back("sha256");
            keys.insert(keys.end(), {"name", "verdict"});
            for (const char* key : {"assemblies", "runtime"})
                if (record.contains(key)) keys.push_back(key);
            keys.insert(keys.end(), {"exports", "suppliers"});
            EXPECT_EQ(Keys(record), WithHex(record, keys)) << line;
            for (const Json& supplier : record["suppliers"]) {
                std::vector<std::string> want = {"name", "path", "status"};
                if (supplier["status"] == 3) want.push_back("reason");
                want.insert(want.end(), {"imports", "missing"});
                EXPECT_EQ(Keys(supplier), WithHex(supplier, want)) << supplier.dump();
            }
        }
        std::vector<std::string> expected = paths;
        if (std::string(extra).find("--unordered") != std::string::npos) {
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(seen, expected);
    }

    // The supplier whose name is not UTF-8 gives back its bytes, and lacks G.
    const std::vector<Json> lines =
        JsonLines(Cli("--batch --compact " + Quote(dir / "line\nbreak.exe")).m_strOut);
    ASSERT_EQ(lines.size(), 1u);
    const Json& supplier = lines[0]["suppliers"][0];
    EXPECT_EQ(supplier["name_hex"], "42e954412e444c4c");
    EXPECT_EQ(supplier["status"], 2);
    EXPECT_EQ(supplier["missing"], Json::parse(R"([{"name": "G", "ordinal": "N/A"}])"));
    EXPECT_EQ(lines[0]["suppliers"][1]["name"], "GONE \"QUOTED\".DLL");
}

// --compact is a form of --batch's lines, and of the one-level report's.
TEST(CompactTest, CompactOutsideItsFormIsAUsageError) {
    CTempDir dir;
    WriteFile(dir / "a.dll", CPeBuilder::SimpleDll("a.dll", {"F"}));
    const std::string file = Quote(dir / "a.dll");
    // --trust reads its roots first: they must be roots.
    const CSignedFixture signing(dir / "keys/");
    const std::string others =
        "--compact is the one-level record of --batch: not with --recursive, --list, --missing, "
        "--index, --index-lines, --verify-signature or --trust";
    const struct {
        std::string m_strArgs;
        std::string m_strMessage;
    } cases[] = {
        {"--compact " + file, "--compact requires --batch"},
        {"--compact --json " + file, "--compact requires --batch"},
        {"--batch --compact --recursive " + file, others},
        {"--batch --compact --list " + file, others},
        {"--batch --compact --missing " + file, others},
        {"--batch --compact --index " + Quote(dir / "i.db") + " " + file, others},
        {"--batch --compact --index-lines " + file, others},
        {"--batch --compact --verify-signature " + file, others},
        {"--batch --compact --trust " + Quote(signing.Root()) + " " + file, others},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_strArgs);
        if (!signing.Ready() && c.m_strArgs.find("--trust") != std::string::npos) continue;
        const CliRun run = Cli(c.m_strArgs);
        EXPECT_EQ(run.m_nExit, 2);
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_strMessage));
        EXPECT_TRUE(run.m_strOut.empty()) << run.m_strOut;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "i.db"));
}

}  // namespace
