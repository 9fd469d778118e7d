/*
 * Checks how API-set contract names are turned into host DLLs, first on the schema bytes alone and
 * then through a whole module graph. A small fixed set of contracts is serialised by SchemaWriter
 * in the layout of a chosen version, and the bytes either go straight to CApiSetSchema::Parse or
 * are wrapped in a DLL written to a temporary system folder. In the graph tests that folder
 * reaches CModuleGraph through a search path, so all files must be on disk before Build runs. One
 * further test reads a real schema from an installed Wine and is skipped where there is none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ApiSetSchema.h"
#include "ApiSetWriter.h"
#include "ImageView.h"
#include "ModuleGraph.h"
#include "PeBuilder.h"
#include "SearchFolders.h"
#include "TempDir.h"

namespace {

using testapiset::SchemaWriter;

// Each entry is a contract followed by pairs of importer and host; the pair with an empty importer
// is the default. The file contract has a second pair, so kernel32.dll as importer gets
// kernelbase.dll while others get kernel32.dll. The legacy contract has an empty host, which keeps
// "in the schema" apart from "has a host". Without the prefix only the "api-" names get shorter;
// the "ext-" name stays whole.
std::vector<SchemaWriter::Entry> Entries(bool withPrefix) {
    const std::string api = withPrefix ? "api-" : "";
    return {{api + "ms-win-core-synch-l1-2-1", {{"", "kernelbase.dll"}}},
            {api + "ms-win-core-file-l1-1-0",
             {{"", "kernel32.dll"}, {"kernel32.dll", "kernelbase.dll"}}},
            {api + "ms-win-deprecated-apis-legacy-l1-1-0", {{"", ""}}},
            {"ext-ms-win-gdi-draw-l1-1-0", {{"", "gdi32.dll"}}}};
}

}  // namespace

TEST(ApiSetSchemaTest, EachVersionResolvesNamesAsTheLoaderDoes) {
    struct Case {
        uint32_t m_nVersion;
        bool m_bPrefixInNames;  // versions 2 and 4 may store names without "api-"
        const char* m_szName;
        const char* m_szImporter;
        // Separate from the host because an empty host has two meanings: the legacy contract is
        // found but has none, while kernel32.dll is not a contract at all.
        bool m_bInSchema;
        const char* m_szHost;
    };
    // With version 6, l1-2-0 and the stored l1-2-1 both cut down to l1-2 and match, while l1-3-0
    // cuts down to l1-3 and does not. With version 4 the same l1-2-0 fails, since the whole name
    // must be equal.
    const Case cases[] = {
        // Version 6 matches up to the last hyphen: any later minor version.
        {6, true, "api-ms-win-core-synch-l1-2-1.dll", "", true, "kernelbase.dll"},
        {6, true, "API-MS-WIN-CORE-SYNCH-L1-2-0.DLL", "", true, "kernelbase.dll"},
        {6, true, "api-ms-win-core-synch-l1-2-9.dll", "", true, "kernelbase.dll"},
        {6, true, "api-ms-win-core-synch-l1-3-0.dll", "", false, ""},
        {6, true, "api-ms-win-core-bogus-l1-1-0.dll", "", false, ""},
        {6, true, "api-ms-win-deprecated-apis-legacy-l1-1-0.dll", "", true, ""},
        {6, true, "ext-ms-win-gdi-draw-l1-1-0.dll", "", true, "gdi32.dll"},
        // The importer's own exception before the default host.
        {6, true, "api-ms-win-core-file-l1-1-0.dll", "app.exe", true, "kernel32.dll"},
        {6, true, "api-ms-win-core-file-l1-1-0.dll", "KERNEL32.DLL", true, "kernelbase.dll"},
        {6, true, "kernel32.dll", "", false, ""},
        // Versions 2 and 4 match the whole name, stored with or without "api-".
        {4, true, "api-ms-win-core-synch-l1-2-1.dll", "", true, "kernelbase.dll"},
        {4, true, "api-ms-win-core-synch-l1-2-0.dll", "", false, ""},
        {4, false, "api-ms-win-core-file-l1-1-0.dll", "kernel32.dll", true, "kernelbase.dll"},
        {2, false, "API-MS-Win-Core-Synch-L1-2-1.dll", "", true, "kernelbase.dll"},
        {2, false, "api-ms-win-core-synch-l1-2-9.dll", "", false, ""},
        {2, true, "api-ms-win-deprecated-apis-legacy-l1-1-0.dll", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_nVersion) + " " + c.m_szName + " for " + c.m_szImporter);
        std::string error;
        const auto schema = CApiSetSchema::Parse(
            SchemaWriter::Write(c.m_nVersion, Entries(c.m_bPrefixInNames)), error);
        // Must stop the test here, as the lines below dereference the schema.
        ASSERT_TRUE(schema) << error;
        EXPECT_EQ(schema->Version(), c.m_nVersion);
        // The count covers contracts, not hosts: the file contract has two values but counts once.
        EXPECT_EQ(schema->EntryCount(), 4u);
        const CApiSetSchema::Result r = schema->Resolve(c.m_szName, c.m_szImporter);
        EXPECT_EQ(r.m_bInSchema, c.m_bInSchema);
        EXPECT_EQ(r.m_strHost, c.m_szHost);
    }
}

// Tries every length from zero to one byte short of the whole, for each known version, and wants a
// message along with each refusal.
TEST(ApiSetSchemaTest, ASectionCutShortOrOfAnUnknownVersionIsRefused) {
    for (uint32_t version : {2u, 4u, 6u}) {
        const std::vector<uint8_t> whole = SchemaWriter::Write(version, Entries(true));
        // Every cut that loses part of an entry, a value or a name fails;
        // none reads past the bytes it has (the sanitizer build checks).
        for (size_t size = 0; size < whole.size(); ++size) {
            std::string error;
            const auto schema = CApiSetSchema::Parse(
                std::vector<uint8_t>(whole.begin(),
                                     whole.begin() + static_cast<std::ptrdiff_t>(size)),
                error);
            EXPECT_FALSE(schema) << "version " << version << " cut to " << size;
            EXPECT_FALSE(error.empty());
        }
    }
    std::vector<uint8_t> v5 = SchemaWriter::Write(6, Entries(true));
    // The version is stored first, low byte first, so changing this byte turns 6 into 5 and leaves
    // the rest a well-formed version 6 schema. Only the version can then be the cause of the
    // refusal.
    v5[0] = 5;
    std::string error;
    EXPECT_FALSE(CApiSetSchema::Parse(v5, error));
    EXPECT_EQ(error, "API-set schema version 5 is not known");
}

TEST(ApiSetSchemaTest, WinesOwnSchemaIsRead) {
    const char* path = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll";
    std::optional<CImageView> image = CImageView::Open(path);
    if (!image) GTEST_SKIP() << "Debian's wine64 is not installed";
    std::string error;
    const auto schema = CApiSetSchema::Read(*image, error);
    ASSERT_TRUE(schema) << error;
    EXPECT_EQ(schema->Version(), 6u);
    // A lower bound rather than an exact count, so that the test does not depend on one Wine
    // release.
    EXPECT_GT(schema->EntryCount(), 400u);
    EXPECT_EQ(schema->Resolve("api-ms-win-crt-runtime-l1-1-0.dll").m_strHost, "ucrtbase.dll");
    EXPECT_EQ(schema->Resolve("api-ms-win-core-synch-l1-2-9.dll").m_strHost, "kernelbase.dll");
    EXPECT_FALSE(schema->Resolve("api-ms-win-core-synch-l1-3-0.dll").m_bInSchema);
}

namespace {

// apisetschema.dll: a DLL whose one section, named ".apiset", starts with
// the schema.
std::vector<uint8_t> SchemaDll(const std::vector<uint8_t>& schema) {
    testpe::Layout layout;
    // The slack is sized from the schema, with 64 bytes to spare, so that the copy below stays
    // inside the section's bytes in the file. Build fills in the layout, whose offsets are needed
    // for both copies.
    std::vector<uint8_t> dll =
        testpe::CPeBuilder().SetSlack(static_cast<uint32_t>(schema.size()) + 64).Build(&layout);
    // A section name field in a PE header is exactly eight bytes: seven characters and one NUL
    // fill it, leaving nothing of the builder's own name.
    std::memcpy(dll.data() + layout.m_nSectionTableOffset, ".apiset\0", 8);
    std::memcpy(dll.data() + layout.m_nSectionFileOffset, schema.data(), schema.size());
    return dll;
}

// A search that holds a Windows system folder (given with --search).
CSearchPath SearchingSystem(const std::string& folder) {
    CSearchFolders::Options options;
    options.m_vecSearch = {folder};
    CSearchPath searchPath;
    searchPath.m_pExtra = std::make_shared<CSearchFolders>(options, nullptr);
    return searchPath;
}

}  // namespace

TEST(ApiSetSchemaTest, TheGraphResolvesApiSetsThroughTheSchemaOfTheSystemSearched) {
    testpe::CTempDir dir, system;
    testpe::WriteFile(system / "apisetschema.dll",
                      SchemaDll(SchemaWriter::Write(6, Entries(true))));
    // Exports G but not F, which is what later makes app.exe's import through the synch contract a
    // missing function.
    testpe::WriteFile(system / "kernelbase.dll", testpe::CPeBuilder::SimpleDll("kernelbase.dll", {"G"}));
    // A file of an API set's name beside the program is never loaded.
    testpe::WriteFile(dir / "api-ms-win-core-synch-l1-2-0.dll",
                      testpe::CPeBuilder::SimpleDll("api-ms-win-core-synch-l1-2-0.dll", {"Other"}));
    testpe::WriteFile(dir / "app.exe",
                      testpe::CPeBuilder::Module("app.exe",
                                                 {"api-ms-win-core-file-l1-1-0.dll", "kernel32.dll",
                                                  "api-ms-win-core-synch-l1-2-0.dll",
                                                  "api-ms-win-core-bogus-l1-1-0.dll",
                                                  "api-ms-win-deprecated-apis-legacy-l1-1-0.dll"},
                                                 {}));
    // kernel32.dll's own import of the same contract goes to its exception host.
    testpe::WriteFile(system / "kernel32.dll",
                      testpe::CPeBuilder::Module("kernel32.dll", {"api-ms-win-core-file-l1-1-0.dll"},
                                                 {"F"}));
    CModuleGraph graph(SearchingSystem(system.Path()));
    graph.Build(dir / "app.exe");
    // Looks a module up by its upper-case key. A missing key is reported as a failure and module 0
    // stands in, so the remaining checks still run.
    const auto module = [&](const char* key) -> const CModuleGraph::Module& {
        const std::optional<size_t> m = graph.Find(key);
        EXPECT_TRUE(m) << key;
        return graph.Modules()[m.value_or(0)];
    };
    const auto& file = module("API-MS-WIN-CORE-FILE-L1-1-0.DLL");
    EXPECT_EQ(file.m_info.m_strHost, "kernel32.dll");  // the default host, for app.exe
    EXPECT_EQ(file.m_info.m_strPath, system / "kernel32.dll");
    // The import asks for l1-2-0 and the schema holds l1-2-1, so this also takes the version 6
    // match. The path must lie in the system folder although the program's folder has a file of
    // exactly this name.
    const auto& synch = module("API-MS-WIN-CORE-SYNCH-L1-2-0.DLL");
    EXPECT_EQ(synch.m_info.m_strHost, "kernelbase.dll");
    EXPECT_EQ(synch.m_info.m_strPath, system / "kernelbase.dll");
    // Imports are checked against the host's exports: kernel32.dll has F,
    // kernelbase.dll lacks it.
    std::map<std::string, int> status;  // supplier -> status, for app.exe
    // Only edges from module 0, the program, are taken. kernel32.dll imports the file contract
    // too, and its edge would otherwise overwrite the program's status under the same key.
    for (size_t e = 0; e < graph.Edges().size(); ++e)
        if (graph.Edges()[e].m_nImporter == 0)
            status[graph.Modules()[graph.Edges()[e].m_nSupplier].m_strKey] = graph.EdgeStatus(e);
    EXPECT_EQ(status["API-MS-WIN-CORE-FILE-L1-1-0.DLL"], kStatusFound);
    EXPECT_EQ(status["API-MS-WIN-CORE-SYNCH-L1-2-0.DLL"], kStatusFunctionMissing);
    const auto& bogus = module("API-MS-WIN-CORE-BOGUS-L1-1-0.DLL");
    EXPECT_EQ(GetModuleStatus(bogus.m_info), kStatusNotLoadable);
    EXPECT_EQ(bogus.m_info.m_strReason, "no API set of that name in " + system /
                                            "apisetschema.dll" + ", and no file");
    // Unlike the bogus name, this one is found in the schema, so the reason speaks of a missing
    // host and not of a missing name.
    const auto& legacy = module("API-MS-WIN-DEPRECATED-APIS-LEGACY-L1-1-0.DLL");
    EXPECT_EQ(GetModuleStatus(legacy.m_info), kStatusNotLoadable);
    EXPECT_EQ(legacy.m_info.m_strReason,
              "an API set without a host in " + system / "apisetschema.dll");
}

// Here app.exe imports only kernel32.dll, so the contract enters the graph through kernel32.dll.
// In the test above app.exe names it directly and the default host is chosen.
TEST(ApiSetSchemaTest, AnImportersOwnExceptionChoosesItsHost) {
    testpe::CTempDir dir, system;
    testpe::WriteFile(system / "apisetschema.dll",
                      SchemaDll(SchemaWriter::Write(6, Entries(true))));
    testpe::WriteFile(system / "kernel32.dll",
                      testpe::CPeBuilder::Module("kernel32.dll", {"api-ms-win-core-file-l1-1-0.dll"},
                                                 {"F"}));
    testpe::WriteFile(system / "kernelbase.dll", testpe::CPeBuilder::SimpleDll("kernelbase.dll", {"F"}));
    testpe::WriteFile(dir / "app.exe", testpe::CPeBuilder::Module("app.exe", {"kernel32.dll"}, {}));
    CModuleGraph graph(SearchingSystem(system.Path()));
    graph.Build(dir / "app.exe");
    const std::optional<size_t> m = graph.Find("API-MS-WIN-CORE-FILE-L1-1-0.DLL");
    ASSERT_TRUE(m);
    // Named first by kernel32.dll, whose exception is kernelbase.dll.
    EXPECT_EQ(graph.Modules()[*m].m_info.m_strHost, "kernelbase.dll");
    EXPECT_EQ(graph.Modules()[*m].m_info.m_strPath, system / "kernelbase.dll");
}
