#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/search/ApiSetSchema.h"
#include "analysis/search/SearchFolders.h"
#include "tests/support/ApiSetWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

namespace {

using testapiset::SchemaWriter;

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
        bool m_bInSchema;
        const char* m_szHost;
    };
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
        ASSERT_TRUE(schema) << error;
        EXPECT_EQ(schema->Version(), c.m_nVersion);
        EXPECT_EQ(schema->EntryCount(), 4u);
        const CApiSetSchema::Result r = schema->Resolve(c.m_szName, c.m_szImporter);
        EXPECT_EQ(r.m_bInSchema, c.m_bInSchema);
        EXPECT_EQ(r.m_strHost, c.m_szHost);
    }
}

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
    v5[0] = 5;
    std::string error;
    EXPECT_FALSE(CApiSetSchema::Parse(v5, error));
    EXPECT_EQ(error, "API-set schema version 5 is not known");
}

namespace {

// A version 6 schema whose entries share their bytes: every entry names the
// one name (each hashing a different length of it, so that each is a key of
// its own) and the one array of values, whose importers and hosts are all
// the one text too. The section stays small, what it reads does not.
struct SharedBytesCase {
    const char* m_szName;
    uint32_t m_nEntries;
    uint32_t m_nNameChars;
    uint32_t m_nValues;
    uint32_t m_nValueChars;  // of each importer and host; 0: no name
    const char* m_szError;
};

std::vector<uint8_t> SharedBytesSchema(const SharedBytesCase& c) {
    std::vector<uint8_t> bytes;
    const auto put = [&](uint64_t at, uint32_t value) {
        if (bytes.size() < at + 4) bytes.resize(at + 4);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    const uint32_t entries = 28, values = entries + c.m_nEntries * 24;
    const uint32_t name = values + c.m_nValues * 20;
    const uint32_t text = std::max(c.m_nNameChars, c.m_nValueChars);
    bytes.assign(name + uint64_t{text} * 2, 0);
    for (uint32_t i = 0; i < text; ++i) bytes[name + 2 * i] = i % 16 == 15 ? '-' : 'a';
    put(0, 6);
    put(12, c.m_nEntries);
    put(16, entries);
    for (uint32_t e = 0; e < c.m_nEntries; ++e) {
        const uint32_t at = entries + e * 24;
        put(at + 4, name);
        put(at + 8, c.m_nNameChars * 2);
        put(at + 12, (c.m_nNameChars - e % c.m_nNameChars) * 2);
        put(at + 16, values);
        put(at + 20, c.m_nValues);
    }
    for (uint32_t v = 0; v < c.m_nValues; ++v) {
        const uint32_t at = values + v * 20 + 4;
        put(at, name);
        put(at + 4, c.m_nValueChars * 2);
        put(at + 8, name);
        put(at + 12, c.m_nValueChars * 2);
    }
    return bytes;
}

class ApiSetSharedBytesTest : public ::testing::TestWithParam<SharedBytesCase> {};

}  // namespace

// Unbounded, each of these took gigabytes of memory or minutes of time from
// a section of a megabyte or two; bounded, each is refused at once with why.
TEST_P(ApiSetSharedBytesTest, ASchemaWhoseEntriesShareTheirBytesIsRefused) {
    const SharedBytesCase& c = GetParam();
    const std::vector<uint8_t> section = SharedBytesSchema(c);
    ASSERT_LT(section.size(), 3u << 20);
    std::string error;
    EXPECT_FALSE(CApiSetSchema::Parse(section, error));
    EXPECT_NE(error.find(c.m_szError), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApiSetSharedBytesTest,
    ::testing::Values(
        // 40,000 keys of up to half a million characters each.
        SharedBytesCase{"OneLongName", 40'000, 512 * 1024, 1, 0,
                        "API-set entry 0: a name of 524288 characters is longer than a file "
                        "name can be"},
        // 20,000 entries each with the same 2,000 exceptions of 255 characters.
        SharedBytesCase{"SharedValues", 20'000, 40, 2'000, 255, "share their bytes"},
        // 60,000 entries each with the same 60,000 values that name nothing.
        SharedBytesCase{"SharedEmptyValues", 60'000, 40, 60'000, 0, "share their bytes"}),
    [](const auto& param) { return std::string(param.param.m_szName); });

// A schema of the most entries and values its section can hold, each name of
// the longest length, is read whole: the bound leaves room for every schema
// that does not share its bytes.
TEST(ApiSetSchemaTest, ASchemaOfLongNamesThatShareNothingIsRead) {
    std::vector<SchemaWriter::Entry> entries;
    const std::string tail(CApiSetSchema::kMaxNameBytes / 2 - 24, 'x');
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        entries.push_back({"api-ms-win-" + n + "-" + tail + "-l1-1-0",
                           {{"", "host" + n + ".dll"}, {"importer" + n + ".dll", tail + ".dll"}}});
    }
    for (uint32_t version : {2u, 4u, 6u}) {
        std::string error;
        const auto schema = CApiSetSchema::Parse(SchemaWriter::Write(version, entries), error);
        ASSERT_TRUE(schema) << "version " << version << ": " << error;
        EXPECT_EQ(schema->EntryCount(), 2000u);
        EXPECT_EQ(schema->Resolve("api-ms-win-1999-" + tail + "-l1-1-0.dll").m_strHost,
                  "host1999.dll");
    }
}

TEST(ApiSetSchemaTest, WinesOwnSchemaIsRead) {
    const char* path = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll";
    std::optional<CImageView> image = CImageView::Open(path);
    if (!image) GTEST_SKIP() << "Debian's wine64 is not installed";
    std::string error;
    const auto schema = CApiSetSchema::Read(*image, error);
    ASSERT_TRUE(schema) << error;
    EXPECT_EQ(schema->Version(), 6u);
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
    std::vector<uint8_t> dll =
        testpe::CPeBuilder().SetSlack(static_cast<uint32_t>(schema.size()) + 64).Build(&layout);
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
    testpe::WriteFile(system / "kernelbase.dll",
                      testpe::CPeBuilder::SimpleDll("kernelbase.dll", {"G"}));
    // A file of an API set's name beside the program is never loaded.
    testpe::WriteFile(dir / "api-ms-win-core-synch-l1-2-0.dll",
                      testpe::CPeBuilder::SimpleDll("api-ms-win-core-synch-l1-2-0.dll", {"Other"}));
    testpe::WriteFile(
        dir / "app.exe",
        testpe::CPeBuilder::Module(
            "app.exe",
            {"api-ms-win-core-file-l1-1-0.dll", "kernel32.dll", "api-ms-win-core-synch-l1-2-0.dll",
             "api-ms-win-core-bogus-l1-1-0.dll", "api-ms-win-deprecated-apis-legacy-l1-1-0.dll"},
            {}));
    // kernel32.dll's own import of the same contract goes to its exception host.
    testpe::WriteFile(
        system / "kernel32.dll",
        testpe::CPeBuilder::Module("kernel32.dll", {"api-ms-win-core-file-l1-1-0.dll"}, {"F"}));
    CModuleGraphBuilder graphBuilder(SearchingSystem(system.Path()));
    const CModuleGraph graph = graphBuilder.Build(dir / "app.exe");
    const auto module = [&](const char* key) -> const CModuleGraph::Module& {
        const std::optional<size_t> m = graph.Find(key);
        EXPECT_TRUE(m) << key;
        return graph.Modules()[m.value_or(0)];
    };
    const auto& file = module("API-MS-WIN-CORE-FILE-L1-1-0.DLL");
    EXPECT_EQ(file.m_info.m_strHost, "kernel32.dll");  // the default host, for app.exe
    EXPECT_EQ(file.m_info.m_strPath, system / "kernel32.dll");
    const auto& synch = module("API-MS-WIN-CORE-SYNCH-L1-2-0.DLL");
    EXPECT_EQ(synch.m_info.m_strHost, "kernelbase.dll");
    EXPECT_EQ(synch.m_info.m_strPath, system / "kernelbase.dll");
    // Imports are checked against the host's exports: kernel32.dll has F,
    // kernelbase.dll lacks it.
    std::map<std::string, int> status;  // supplier -> status, for app.exe
    for (size_t e = 0; e < graph.Edges().size(); ++e)
        if (graph.Edges()[e].m_nImporter == 0)
            status[graph.Modules()[graph.Edges()[e].m_nSupplier].m_strKey] = graph.EdgeStatus(e);
    EXPECT_EQ(status["API-MS-WIN-CORE-FILE-L1-1-0.DLL"], kStatusFound);
    EXPECT_EQ(status["API-MS-WIN-CORE-SYNCH-L1-2-0.DLL"], kStatusFunctionMissing);
    const auto& bogus = module("API-MS-WIN-CORE-BOGUS-L1-1-0.DLL");
    EXPECT_EQ(GetModuleStatus(bogus.m_info), kStatusNotLoadable);
    EXPECT_EQ(bogus.m_info.m_strReason,
              "no API set of that name in " + system / "apisetschema.dll" + ", and no file");
    const auto& legacy = module("API-MS-WIN-DEPRECATED-APIS-LEGACY-L1-1-0.DLL");
    EXPECT_EQ(GetModuleStatus(legacy.m_info), kStatusNotLoadable);
    EXPECT_EQ(legacy.m_info.m_strReason,
              "an API set without a host in " + system / "apisetschema.dll");
}

TEST(ApiSetSchemaTest, AnImportersOwnExceptionChoosesItsHost) {
    testpe::CTempDir dir, system;
    testpe::WriteFile(system / "apisetschema.dll",
                      SchemaDll(SchemaWriter::Write(6, Entries(true))));
    testpe::WriteFile(
        system / "kernel32.dll",
        testpe::CPeBuilder::Module("kernel32.dll", {"api-ms-win-core-file-l1-1-0.dll"}, {"F"}));
    testpe::WriteFile(system / "kernelbase.dll",
                      testpe::CPeBuilder::SimpleDll("kernelbase.dll", {"F"}));
    testpe::WriteFile(dir / "app.exe", testpe::CPeBuilder::Module("app.exe", {"kernel32.dll"}, {}));
    CModuleGraphBuilder graphBuilder(SearchingSystem(system.Path()));
    const CModuleGraph graph = graphBuilder.Build(dir / "app.exe");
    const std::optional<size_t> m = graph.Find("API-MS-WIN-CORE-FILE-L1-1-0.DLL");
    ASSERT_TRUE(m);
    // Named first by kernel32.dll, whose exception is kernelbase.dll.
    EXPECT_EQ(graph.Modules()[*m].m_info.m_strHost, "kernelbase.dll");
    EXPECT_EQ(graph.Modules()[*m].m_info.m_strPath, system / "kernelbase.dll");
}
