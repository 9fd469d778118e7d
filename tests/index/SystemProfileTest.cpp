// A system profile's parts: the images made from its records, the KnownDLLs
// list of a registry hive, and an index of the first schema version.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/PeFormat.h"
#include "batch/BatchRunner.h"
#include "index/ArchiveIndex.h"
#include "index/IndexRecordMaker.h"
#include "index/ProfileImage.h"
#include "index/system/IndexSystemProfile.h"
#include "index/system/SystemHive.h"
#include "index/system/SystemMaker.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

const char* const kWine64 = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const char* const kWine32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/";

std::vector<IndexRecord::Export> Sorted(std::vector<IndexRecord::Export> exports) {
    std::sort(exports.begin(), exports.end(), [](const auto& a, const auto& b) {
        return std::tie(a.m_nOrdinal, a.m_strName) < std::tie(b.m_nOrdinal, b.m_strName);
    });
    return exports;
}

// What an image made from a record must give back: the exports, and each
// module imported at load time or delay-loaded with its functions in order.
struct Tables {
    std::vector<IndexRecord::Export> m_vecExports;
    std::vector<std::pair<std::string, std::vector<IndexRecord::Import>>> m_vecImports;
    std::string m_strKind, m_strMachine, m_strVersion;
    bool operator==(const Tables&) const = default;
};
Tables TablesOf(const IndexRecord& r) {
    Tables t{Sorted(r.m_vecExports), {}, r.m_strKind, r.m_strMachine, r.m_strVersion};
    for (const IndexRecord::Edge& e : r.m_vecEdges) {
        if (e.m_strKind != "load" && e.m_strKind != "delay") continue;
        std::vector<IndexRecord::Import> imports = e.m_vecImports;
        for (IndexRecord::Import& imp : imports)
            imp.m_bMissing = false;  // the search's, not the table's
        t.m_vecImports.emplace_back(e.m_strKind + " " + e.m_strDll, std::move(imports));
    }
    return t;
}

}  // namespace

// Wine's own modules, each recorded, made into an image and read again,
// give back the tables the file gave: exports (names, ordinals, forwarders,
// several names of one function), load-time and delay-load imports by name
// and by ordinal, kind, machine and version.
TEST(SystemProfileTest, AnImageMadeFromARecordReadsAsTheModuleDid) {
    CTempDir dir;
    const CIndexRecordMaker maker(CSearchPath{}, {});
    size_t checked = 0;
    for (const char* folder : {kWine64, kWine32}) {
        if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is not installed";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (size_t i = 0; i < names.size(); i += 7) {  // a seventh of them, each run the same
            const IndexRecord original = maker.Make(folder + names[i]);
            if (!original.m_strError.empty()) continue;
            const auto bytes = CProfileImage::Build(original);
            ASSERT_TRUE(bytes) << names[i];
            WriteFile(dir / names[i], *bytes);
            const IndexRecord again = maker.Make(dir / names[i]);
            ASSERT_EQ(again.m_strError, "") << names[i];
            EXPECT_EQ(TablesOf(again), TablesOf(original)) << folder << names[i];
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

// A record that no image can be made of gives none: no module, a kind or a
// machine not known, tables too large. One with ordinals far apart is cut
// to a span an export directory can hold, never allocated whole.
TEST(SystemProfileTest, RecordsThatMakeNoImage) {
    IndexRecord good;
    good.m_strPath = "/w/System32/x.dll";
    good.m_strKind = "PE32+";
    good.m_strMachine = "x64";
    EXPECT_TRUE(CProfileImage::Build(good));
    struct Case {
        const char* m_szName;
        std::function<void(IndexRecord&)> m_fnBreak;
    };
    const std::vector<Case> cases = {
        {"no module", [](IndexRecord& r) { r.m_strError = "not a PE image"; }},
        {"unknown kind", [](IndexRecord& r) { r.m_strKind = "PE64"; }},
        {"unknown machine", [](IndexRecord& r) { r.m_strMachine = "vax"; }},
        {"too large",
         [](IndexRecord& r) {
             r.m_vecExports.push_back({1, std::string(CProfileImage::kMaxBytes, 'a'), ""});
         }},
    };
    for (const Case& c : cases) {
        IndexRecord r = good;
        c.m_fnBreak(r);
        EXPECT_FALSE(CProfileImage::Build(r)) << c.m_szName;
    }
    IndexRecord wide = good;
    wide.m_vecExports = {{1, "First", ""}, {4000000000u, "Far", ""}};
    const auto bytes = CProfileImage::Build(wide);
    ASSERT_TRUE(bytes);
    EXPECT_LT(bytes->size(), size_t{1} << 20);
    const auto image = CImageView::FromBytes(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Machine(), 0x8664);
}

// The KnownDLLs list of the control set Select\Current names; a file that
// is no hive, or a hive without the key, says why.
TEST(SystemProfileTest, TheKnownDllsListOfARegistryHive) {
    CTempDir dir;
    WriteFile(dir / "SYSTEM", testhive::SystemHive({"kernel32.dll", "USER32.dll"}, 2));
    std::string error;
    const auto known = CSystemHive::KnownDlls(dir / "SYSTEM", error);
    ASSERT_TRUE(known) << error;
    EXPECT_EQ(*known, (std::vector<std::string>{"kernel32.dll", "USER32.dll"}));

    std::vector<uint8_t> hive = testhive::SystemHive({"kernel32.dll"});
    struct Case {
        const char* m_szName;
        std::vector<uint8_t> m_vecBytes;
        const char* m_szError;
    };
    testhive::Key other{"ROOT", {}, {testhive::Key{"Select", {}, {}}}};
    const std::vector<Case> cases = {
        {"not a hive", std::vector<uint8_t>(8192, 'x'), "not a registry hive"},
        {"cut short", std::vector<uint8_t>(hive.begin(), hive.begin() + 4200),
         "not a registry hive"},
        {"no KnownDLLs", testhive::Write(other), "no key ControlSet001\\Control"},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "bad", c.m_vecBytes);
        error.clear();
        EXPECT_FALSE(CSystemHive::KnownDlls(dir / "bad", error)) << c.m_szName;
        EXPECT_NE(error.find(c.m_szError), std::string::npos) << c.m_szName << ": " << error;
    }
    EXPECT_FALSE(CSystemHive::KnownDlls(dir.Path(), error));
    EXPECT_EQ(error, "not a regular file");
}

// A value's type is the file's 32-bit number, whatever it holds: one that is
// no registry type is neither the DWORD of Select\Current nor a string of
// KnownDLLs (the sanitizer build checks that it is read as a number).
TEST(SystemProfileTest, AValueOfATypeThatIsNoRegistryTypeIsPassedOver) {
    using testhive::Key;
    using testhive::Value;
    const Value current{"Current", 0x00FF0004u, {}, 2};
    const Key known{"KnownDLLs",
                    {Value{"evil", 0x00FF0001u, "evil.dll"}, Value{"kernel32", 1, "kernel32.dll"}},
                    {}};
    const Key control{"Control", {}, {Key{"Session Manager", {}, {known}}}};
    const Key root{"ROOT", {}, {Key{"Select", {current}, {}}, Key{"ControlSet001", {}, {control}}}};
    CTempDir dir;
    WriteFile(dir / "SYSTEM", testhive::Write(root));
    std::string error;
    const auto names = CSystemHive::KnownDlls(dir / "SYSTEM", error);
    ASSERT_TRUE(names) << error;
    EXPECT_EQ(*names, std::vector<std::string>{"kernel32.dll"});
}

// An index of schema version 1 is brought to version 2 with its files kept;
// opened read-only it is read as it is, an index that records no system.
TEST(SystemProfileTest, AnIndexOfVersionOneIsMigrated) {
    CTempDir dir;
    const std::string path = dir / "v1.db";
    IndexRecord r;
    r.m_strPath = "/a/b.dll";
    r.m_strKind = "PE32";
    r.m_strMachine = "x86";
    r.m_nInode = 7;
    r.m_vecExports = {{1, "F", ""}};
    {
        std::string error;
        auto index = CArchiveIndex::Open(path, error);
        ASSERT_TRUE(index) << error;
        ASSERT_TRUE(index->Put(r));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TABLE system_folders; DROP TABLE known_dlls; DROP TABLE api_sets;"
                           "DROP TABLE system_images; DROP TABLE system_assemblies;"
                           "UPDATE meta SET value = '1' WHERE key = 'schema_version';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    {
        auto readOnly = CArchiveIndex::Open(path, error, true);
        ASSERT_TRUE(readOnly) << error;
        EXPECT_EQ(readOnly->Get(r.m_strPath), r);
        EXPECT_FALSE(readOnly->GetSystem());
        EXPECT_EQ(readOnly->Meta("schema_version"), "1");
    }
    auto index = CArchiveIndex::Open(path, error);
    ASSERT_TRUE(index) << error;
    EXPECT_EQ(index->Meta("schema_version"), "2");
    EXPECT_EQ(index->Get(r.m_strPath), r);
    CArchiveIndex::System system;
    system.m_strRoot = "/w/";
    system.m_vecFolders.push_back({"/w/System32/",
                                   "System32",
                                   "PE32",
                                   "x86",
                                   6,
                                   {{"api-ms-win-core-a-l1-1", "", "kernelbase.dll"}},
                                   {6, 0, 0, 0}});
    system.m_vecKnownDlls = {"kernel32.dll"};
    ASSERT_TRUE(index->Begin() && index->PutSystem(system) && index->Commit());
    EXPECT_EQ(index->GetSystem(), system);
}

// A profile is input too: an image, a schema or a manifest it holds that is
// broken is said of the module (or not taken), never read past its end.
TEST(SystemProfileTest, ABrokenProfileIsSaidOfItsModules) {
    CTempDir dir;
    std::filesystem::create_directories(dir / "Windows/System32");
    WriteFile(dir / "Windows/System32/kernel32.dll", CPeBuilder::SimpleDll("kernel32.dll", {"F"}));
    WriteFile(dir / "Windows/System32/user32.dll", CPeBuilder::SimpleDll("user32.dll", {"G"}));
    WriteFile(dir / "app.exe",
              CPeBuilder()
                  .AddImport({"kernel32.dll", {{"F", 0, 0}}, false})
                  .AddImport({"user32.dll", {{"G", 0, 0}}, false})
                  .AddImport({"api-ms-win-core-a-l1-1-0.dll", {{"H", 0, 0}}, false})
                  .Build());
    const std::string path = dir / "p.db";
    {
        std::string error;
        auto index = CArchiveIndex::Open(path, error);
        ASSERT_TRUE(index) << error;
        ASSERT_EQ(
            CSystemMaker::Make(*index, dir / "Windows", "/", CBatchRunner::StoreInto(*index, 1))
                .m_strError,
            "");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "UPDATE system_images SET image = x'4D5A0000' WHERE file_id = (SELECT id "
                     "FROM paths WHERE path LIKE '%kernel32.dll');"
                     "UPDATE system_folders SET api_set_version = 6, "
                     "api_set_section = x'06000000FFFFFFFF';",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    auto profile = CIndexSystemProfile::Open(path, error);
    ASSERT_TRUE(profile) << error;
    CSearchFolders::Options folders;
    folders.m_pSystem = profile;
    CSearchPath search;
    search.m_pExtra = std::make_shared<CSearchFolders>(folders, nullptr);
    CModuleGraphBuilder graphBuilder(search);
    const CModuleGraph graph = graphBuilder.Build(dir / "app.exe");
    std::map<std::string, std::string> reasons;
    for (const CModuleGraph::Module& m : graph.Modules())
        reasons[m.m_strName] =
            m.m_info.m_strPath.empty() ? m.m_info.m_strReason : m.m_info.m_strPath;
    EXPECT_NE(reasons["kernel32.dll"].find("p.db:System32\\kernel32.dll but it is not a PE image"),
              std::string::npos)
        << reasons["kernel32.dll"];
    EXPECT_EQ(reasons["user32.dll"], "p.db:System32\\user32.dll");
    // A schema section that does not parse: the API set is not resolved by it.
    EXPECT_NE(reasons["api-ms-win-core-a-l1-1-0.dll"], "");
}

// A module's row that names a folder its path does not lie in (a profile
// is input too) is no module of that folder: not found, never cut short.
TEST(SystemProfileTest, AProfileRowOutsideItsFolderIsNoModuleOfIt) {
    for (const char* path : {"u", "/elsewhere/System32/user32.dll", ""}) {
        SCOPED_TRACE(path);
        CTempDir dir;
        std::filesystem::create_directories(dir / "Windows/System32");
        WriteFile(dir / "Windows/System32/user32.dll", CPeBuilder::SimpleDll("user32.dll", {"G"}));
        WriteFile(dir / "Windows/System32/kernel32.dll",
                  CPeBuilder::SimpleDll("kernel32.dll", {"F"}));
        const std::string db = dir / "p.db";
        {
            std::string error;
            auto index = CArchiveIndex::Open(db, error);
            ASSERT_TRUE(index) << error;
            ASSERT_EQ(
                CSystemMaker::Make(*index, dir / "Windows", "/", CBatchRunner::StoreInto(*index, 1))
                    .m_strError,
                "");
        }
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        const std::string update =
            std::string("UPDATE paths SET path = '") + path + "' WHERE path LIKE '%user32.dll';";
        ASSERT_EQ(sqlite3_exec(handle, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
        std::string error;
        auto profile = CIndexSystemProfile::Open(db, error);
        ASSERT_TRUE(profile) << error;
        const CImageView::Kind kind{pe::kOptionalHeader32Magic, pe::kMachineI386};
        EXPECT_EQ(profile->Find(kind, "user32.dll"), std::nullopt);
        EXPECT_EQ(profile->Find(kind, "kernel32.dll"), "p.db:System32\\kernel32.dll");
    }
}
