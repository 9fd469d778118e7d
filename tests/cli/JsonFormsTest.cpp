// Every JSON form of ornavue-cli on one program that imports a DLL whose name
// is not UTF-8: each object (a module, a function row, an edge, a tree node,
// and the entries of the missing list and of the index's answers) has the
// same keys, in the same order, in every form that writes it, and the module
// whose name is not UTF-8 keeps its exact bytes in "name_hex" in each.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/CliRun.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;
using Json = nlohmann::ordered_json;  // keys in the order written

namespace {

// The DLL as the program imports it and its file is called, as the reports
// name it (upper case: the byte 0xE9 stays), and its member name in "modules".
const std::string kOdd = "b\xE9ta.dll";
const std::string kOddName = "B\xE9TA.DLL";
const std::string kOddMember = "B\\xE9TA.DLL";
const std::string kOddHex = "42e954412e444c4c";

// A program beside the DLL whose name is not UTF-8, which lacks one of the
// functions imported from it; both import gone.dll, which is nowhere. A
// Windows folder for a profile holds a kernel32.dll.
struct Fixture {
    CTempDir dir;
    std::string m_strProgram, m_strOdd, m_strProfile, m_strIndex, m_strList;
    Fixture() {
        const std::string program = dir / "prog/";
        std::filesystem::create_directories(program);
        m_strProgram = program + "app.exe";
        m_strOdd = program + kOdd;
        WriteFile(m_strProgram,
                  CPeBuilder()
                      .Set64Bit()
                      .AddImport({kOdd, {{"BetaOne", 0, 0}, {"BetaGone", 0, 0}}, false})
                      .AddImport({"gone.dll", {{"F", 0, 0}}, false})
                      .Build());
        WriteFile(m_strOdd, CPeBuilder::Module(kOdd, {"gone.dll"}, {"BetaOne"}, true));
        const std::string system = dir / "win/Windows/System32/";
        std::filesystem::create_directories(system);
        WriteFile(system + "kernel32.dll", CPeBuilder::SimpleDll("kernel32.dll", {"F"}, true));
        m_strProfile = dir / "p.db";
        m_strIndex = dir / "i.db";
        m_strList = dir / "files.txt";
        const std::string list = m_strProgram + "\n" + m_strOdd + "\n";
        WriteFile(m_strList, std::vector<uint8_t>(list.begin(), list.end()));
    }
};

// What a form's document is made of.
enum class Shape {
    kOneLevel,  // {"file", "tree" (one level), "modules"}
    kGraph,     // {"file", "tree" (nested), "modules", "edges"}
    kMissing,   // {"file", "missing"}
    kIndexMissing,
    kWhoExports,
    kDependsOn,
};

struct Form {
    std::string m_strName;
    std::string m_strArgs;
    Shape m_eShape;
    /// Where the report is inside the document ("/systems/0" for a section).
    std::string m_strAt;
    /// Run before it: the profile or the index that it reads.
    std::string m_strBefore;
};

std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// The element of array for which pred holds; null when none does.
const Json* Find(const Json& array, const std::function<bool(const Json&)>& pred) {
    if (!array.is_array()) return nullptr;
    for (const Json& element : array)
        if (pred(element)) return &element;
    return nullptr;
}

const Json* Member(const Json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? &object[key] : nullptr;
}

bool Is(const Json& object, const std::string& key, const std::string& value) {
    return object.is_object() && object.contains(key) && object[key] == value;
}

// One object a shape of document holds: how to find it, and its keys.
struct Object {
    std::string m_strKind;
    std::function<const Json*(const Json&)> m_fnFind;
    std::vector<std::string> m_vecKeys;
};

using Keyset = std::vector<std::string>;
// The keys each object has wherever it is written. A module's members are
// those of its form: the one-level report's have their status and rows, the
// graph's what they are in the graph (the one writer takes which).
const Keyset kRow = {"count", "ordinal", "hint", "name", "entry_point", "missing"};
// A module whose file was read ends with what the file says of its
// mitigations; one that was not found has none of it.
const Keyset kOddModuleOneLevel = {"name_hex",      "path",      "path_hex",          "status",
                                   "machine",       "found_in",  "exports",           "imports",
                                   "security",      "subsystem", "subsystem_version", "pdb",
                                   "tls_callbacks", "overlay"};
const Keyset kOddModuleGraph = {"name_hex", "path",          "path_hex",
                                "machine",  "found_in",      "load_time",
                                "exports",  "missing_below", "missing_below_delay",
                                "security", "subsystem",     "subsystem_version",
                                "pdb",      "tls_callbacks", "overlay"};
const Keyset kGoneModuleOneLevel = {"path", "status", "reason", "exports", "imports"};
const Keyset kGoneModuleGraph = {"path",    "reason",        "load_time",
                                 "exports", "missing_below", "missing_below_delay"};
const Keyset kOddTreeNodeOneLevel = {"name", "name_hex", "status", "children"};
const Keyset kOddTreeNodeGraph = {"name", "name_hex", "name_key", "status", "children"};

std::vector<Object> ObjectsOf(Shape shape, const Fixture& f) {
    const auto module = [](const std::string& member) {
        return [member](const Json& doc) -> const Json* {
            const Json* modules = Member(doc, "modules");
            return modules ? Member(*modules, member) : nullptr;
        };
    };
    const auto oddRow = [](const Json* rows) {
        return rows ? Find(*rows, [](const Json& r) { return Is(r, "name", "BetaGone"); })
                    : nullptr;
    };
    const auto oddTreeNode = [](const Json& doc) -> const Json* {
        const Json* tree = Member(doc, "tree");
        const Json* children = tree ? Member(*tree, "children") : nullptr;
        return children ? Find(*children, [](const Json& n) { return Is(n, "name_hex", kOddHex); })
                        : nullptr;
    };
    const auto edge = [](const std::string& importer, const std::string& supplier) {
        return [=](const Json& doc) -> const Json* {
            const Json* edges = Member(doc, "edges");
            return edges ? Find(*edges,
                                [&](const Json& e) {
                                    return (Is(e, "importer_key", importer) ||
                                            Is(e, "importer", importer)) &&
                                           (Is(e, "supplier_key", supplier) ||
                                            Is(e, "supplier", supplier));
                                })
                         : nullptr;
        };
    };
    switch (shape) {
        case Shape::kOneLevel:
            return {
                {"module", module(kOddMember), kOddModuleOneLevel},
                {"module not found", module("GONE.DLL"), kGoneModuleOneLevel},
                {"row",
                 [=](const Json& doc) {
                     const Json* m = module(kOddMember)(doc);
                     return oddRow(m ? Member(*m, "imports") : nullptr);
                 },
                 kRow},
                {"tree node", oddTreeNode, kOddTreeNodeOneLevel},
            };
        case Shape::kGraph:
            return {
                {"module", module(kOddMember), kOddModuleGraph},
                {"module not found", module("GONE.DLL"), kGoneModuleGraph},
                {"row",
                 [=](const Json& doc) {
                     const Json* e = edge("APP.EXE", kOddMember)(doc);
                     return oddRow(e ? Member(*e, "imports") : nullptr);
                 },
                 kRow},
                {"tree node", oddTreeNode, kOddTreeNodeGraph},
                {"edge to it",
                 edge("APP.EXE", kOddMember),
                 {"importer", "supplier", "supplier_hex", "supplier_key", "kind", "status",
                  "imports"}},
                {"edge from it",
                 edge(kOddMember, "GONE.DLL"),
                 {"importer", "importer_hex", "importer_key", "supplier", "kind", "status",
                  "imports"}},
            };
        case Shape::kMissing:
            return {
                {"missing function",
                 [](const Json& doc) -> const Json* {
                     const Json* missing = Member(doc, "missing");
                     return missing ? Find(*missing,
                                           [](const Json& g) {
                                               return Is(g, "supplier_key", kOddMember);
                                           })
                                    : nullptr;
                 },
                 {"chain", "depth", "importer", "supplier", "supplier_hex", "supplier_key",
                  "status", "kind", "counts", "functions"}},
            };
        case Shape::kIndexMissing:
            return {
                {"missing import",
                 [](const Json& doc) -> const Json* {
                     const Json* missing = Member(doc, "missing");
                     return missing
                                ? Find(*missing,
                                       [](const Json& m) { return Is(m, "function", "BetaGone"); })
                                : nullptr;
                 },
                 {"file", "dll", "dll_hex", "kind", "status", "function"}},
            };
        case Shape::kWhoExports:
            return {
                {"exporter",
                 [](const Json& doc) -> const Json* {
                     const Json* rows = Member(doc, "rows");
                     return rows && rows->size() == 1 ? &(*rows)[0] : nullptr;
                 },
                 {"file", "file_hex", "ordinal"}},
            };
        case Shape::kDependsOn:
            return {
                {"dependents",
                 [](const Json& doc) { return &doc; },
                 {"dll", "dll_hex", "index", "folder", "pattern", "files_tested", "rows"}},
                {"dependent",
                 [f = f.m_strProgram](const Json& doc) -> const Json* {
                     const Json* rows = Member(doc, "rows");
                     return rows ? Find(*rows, [&](const Json& r) { return Is(r, "name", f); })
                                 : nullptr;
                 },
                 {"count", "name"}},
            };
    }
    return {};
}

std::vector<Form> Forms(const Fixture& f) {
    const std::string app = Quote(f.m_strProgram);
    const std::string against = "--against " + Quote(f.m_strProfile);
    const std::string index = "--index " + Quote(f.m_strIndex);
    const std::string profile =
        "--index " + Quote(f.m_strProfile) + " --system " + Quote(f.dir / "win/Windows");
    const std::string fill = index + " --batch - <" + Quote(f.m_strList);
    return {
        {"--json", "--json " + app, Shape::kOneLevel, "", ""},
        {"--batch", "--batch " + app, Shape::kOneLevel, "", ""},
        {"--against --json", against + " --json " + app, Shape::kOneLevel, "", profile},
        {"--against twice --json", against + " " + against + " --json " + app, Shape::kOneLevel,
         "/systems/1", profile},
        {"--recursive --json", "--recursive --json " + app, Shape::kGraph, "", ""},
        {"--list --json", "--list --json " + app, Shape::kGraph, "", ""},
        {"--batch --recursive", "--batch --recursive " + app, Shape::kGraph, "", ""},
        {"--against --recursive --json", against + " --recursive --json " + app, Shape::kGraph, "",
         profile},
        {"--missing --json", "--missing --json " + app, Shape::kMissing, "", ""},
        {"--batch --missing", "--batch --missing " + app, Shape::kMissing, "", ""},
        {"--index --missing --json", index + " --missing --json", Shape::kIndexMissing, "", fill},
        {"--index --who-exports --json", index + " --who-exports BetaOne --json",
         Shape::kWhoExports, "", fill},
        {"--index --depends-on --json", index + " --depends-on " + Quote(kOdd) + " --json",
         Shape::kDependsOn, "", fill},
    };
}

// Each form on the one fixture: each object it holds has the keys of its
// kind, the same in every form of that shape, and a row the same in all.
TEST(JsonFormsTest, EveryFormWritesEachObjectWithTheSameKeys) {
    const Fixture f;
    std::map<std::string, std::set<std::string>> formsOf;  // object kind -> forms that have it
    for (const Form& form : Forms(f)) {
        SCOPED_TRACE(form.m_strName);
        if (!form.m_strBefore.empty()) {
            const CliRun before = Cli(form.m_strBefore);
            ASSERT_NE(before.m_nExit, 2) << before.m_strErr;
        }
        const CliRun run = Cli(form.m_strArgs);
        ASSERT_NE(run.m_nExit, 2) << run.m_strErr;
        Json doc;
        ASSERT_NO_THROW(doc = Json::parse(run.m_strOut)) << run.m_strOut;
        if (!form.m_strAt.empty()) {
            const Json::json_pointer at(form.m_strAt);
            ASSERT_TRUE(doc.contains(at)) << run.m_strOut;
            doc = Json(doc[at]);
        }
        for (const Object& object : ObjectsOf(form.m_eShape, f)) {
            const Json* found = object.m_fnFind(doc);
            ASSERT_NE(found, nullptr) << object.m_strKind << " in " << run.m_strOut;
            EXPECT_EQ(Keys(*found), object.m_vecKeys) << object.m_strKind << ": " << found->dump();
            formsOf[object.m_strKind].insert(form.m_strName);
            // The module whose name is not UTF-8 gives back its bytes.
            if (object.m_strKind == "module") {
                EXPECT_EQ(found->value("name_hex", ""), kOddHex);
            }
        }
    }
    // Which forms write which objects.
    const std::map<std::string, std::set<std::string>> expected = {
        {"module",
         {"--json", "--batch", "--against --json", "--against twice --json", "--recursive --json",
          "--list --json", "--batch --recursive", "--against --recursive --json"}},
        {"edge to it",
         {"--recursive --json", "--list --json", "--batch --recursive",
          "--against --recursive --json"}},
        {"missing function", {"--missing --json", "--batch --missing"}},
    };
    for (const auto& [kind, forms] : expected) EXPECT_EQ(formsOf[kind], forms) << kind;
    EXPECT_EQ(formsOf["row"], formsOf["module"]);
    EXPECT_EQ(formsOf["tree node"], formsOf["module"]);
}

}  // namespace
