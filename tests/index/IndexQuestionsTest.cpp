#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "index/IndexRecord.h"
#include "tests/support/IndexRecords.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

std::unique_ptr<CArchiveIndex> OpenIndex(const std::string& path, bool readOnly = false) {
    std::string error;
    auto index = CArchiveIndex::Open(path, error, readOnly);
    EXPECT_TRUE(index) << error;
    return index;
}

void Store(CArchiveIndex& index, const std::vector<IndexRecord>& records) {
    ASSERT_TRUE(index.Begin());
    for (const IndexRecord& r : records) ASSERT_TRUE(index.Put(r)) << index.LastError();
    ASSERT_TRUE(index.Commit());
}

// The paths of the files that depend on dll!function, each with whether a
// forward hop is on its ways.
std::vector<std::pair<std::string, bool>> DependentsOf(CArchiveIndex& index, const std::string& dll,
                                                       const std::string& function) {
    CIndexQuestions questions(index);
    const auto found = questions.Dependents(CIndexQuestions::MakeTarget(dll, function));
    std::vector<int64_t> ids;
    for (const auto& [id, kinds] : found) ids.push_back(id);
    std::vector<std::pair<std::string, bool>> out;
    for (const CIndexQuestions::File& f : questions.FilesById(ids))
        out.emplace_back(f.m_strPath, (found.at(f.m_nId) & CIndexQuestions::kForward) != 0);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// A forwarder names its module as its linker wrote it: any case, with or
// without ".dll", by name or "#ordinal". Each spelling that the loader takes
// for the target is found through the lookup index of forwarders; one that
// names another function, or another module, is not.
TEST(IndexQuestionsTest, ForwardersAreFoundByTheirTargetInEverySpelling) {
    struct Case {
        const char* m_szForwarder;
        const char* m_szDll;       // asked for
        const char* m_szFunction;  // asked for
        bool m_bDepends;
    };
    const Case cases[] = {
        {"NTDLL.RtlAlloc", "ntdll.dll", "RtlAlloc", true},
        {"ntdll.RtlAlloc", "NTDLL.DLL", "RtlAlloc", true},
        {"NtDll.RtlAlloc", "ntdll.dll", "RtlAlloc", true},
        {"Nt Dll.RtlAlloc", "ntdll.dll", "RtlAlloc", true},
        {"ntdll.dll.RtlAlloc", "ntdll.dll", "RtlAlloc", true},
        {"core.sys.RtlAlloc", "CORE.SYS", "RtlAlloc", true},
        {"NTDLL.#12", "ntdll.dll", "#12", true},
        {"NTDLL.rtlalloc", "ntdll.dll", "RtlAlloc", false},
        {"NTDLL.RtlAllocate", "ntdll.dll", "RtlAlloc", false},
        {"NTDLLX.RtlAlloc", "ntdll.dll", "RtlAlloc", false},
        {"core.sys.RtlAlloc", "core.dll", "RtlAlloc", false},
        {"NTDLL.#12", "ntdll.dll", "#1", false},
        {"NTDLL", "ntdll.dll", "RtlAlloc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szForwarder + std::string(" for ") + c.m_szDll + "!" + c.m_szFunction);
        CTempDir dir;
        IndexRecord kernel = Module("/a/kernel32.dll");
        kernel.m_vecExports.push_back({1, "HeapAlloc", c.m_szForwarder});
        IndexRecord app = Module("/a/app.exe");
        app.m_vecEdges.push_back(Edge("KERNEL32.dll", "/a/kernel32.dll", 1, {ByName("HeapAlloc")}));
        const auto index = OpenIndex(dir / "i.db");
        Store(*index, {kernel, app});
        const std::vector<std::pair<std::string, bool>> expected =
            c.m_bDepends ? std::vector<std::pair<std::string, bool>>{{"/a/app.exe", true}}
                         : std::vector<std::pair<std::string, bool>>{};
        EXPECT_EQ(DependentsOf(*index, c.m_szDll, c.m_szFunction), expected);
    }
}

// Down a chain of forwarders (by name, then by ordinal), each importer of a
// link depends on the end; a module that imports the function itself is
// found without a forward hop. A cycle of forwarders ends: an import of one
// of its exports is found both ways.
TEST(IndexQuestionsTest, ChainsOfForwardersLeadToTheirEnd) {
    CTempDir dir;
    IndexRecord api = Module("/s/api.dll");
    api.m_vecExports.push_back({1, "Alloc", "mid.HeapAlloc"});
    api.m_vecExports.push_back({2, "Loop", "mid.Loop"});
    IndexRecord mid = Module("/s/mid.dll");
    mid.m_vecExports.push_back({7, "HeapAlloc", "base.#3"});
    mid.m_vecExports.push_back({8, "Loop", "API.Loop"});
    IndexRecord base = Module("/s/base.dll");
    base.m_vecExports.push_back({3, "", "NTDLL.RtlAllocateHeap"});
    IndexRecord viaApi = Module("/p/one.exe");
    viaApi.m_vecEdges.push_back(Edge("api.dll", "/s/api.dll", 1, {ByName("Alloc")}));
    IndexRecord viaOrdinal = Module("/p/two.exe");
    viaOrdinal.m_vecEdges.push_back(
        Edge("mid.dll", "/s/mid.dll", 1, {{"", std::optional<uint32_t>(7), false}}));
    IndexRecord direct = Module("/p/three.exe");
    direct.m_vecEdges.push_back(Edge("ntdll.dll", "", 1, {ByName("RtlAllocateHeap")}));
    IndexRecord other = Module("/p/four.exe");
    other.m_vecEdges.push_back(Edge("api.dll", "/s/api.dll", 1, {ByName("Loop")}));
    const auto index = OpenIndex(dir / "i.db");
    Store(*index, {api, mid, base, viaApi, viaOrdinal, direct, other});
    EXPECT_EQ(DependentsOf(*index, "ntdll.dll", "RtlAllocateHeap"),
              (std::vector<std::pair<std::string, bool>>{
                  {"/p/one.exe", true}, {"/p/three.exe", false}, {"/p/two.exe", true}}));
    EXPECT_EQ(DependentsOf(*index, "api.dll", "Loop"),
              (std::vector<std::pair<std::string, bool>>{{"/p/four.exe", true}}));
}

// An index made before forwarders were looked up by their target lacks that
// lookup index: read only, it gives the same answers (by reading every
// forwarder); opened to be written, it gains the index.
TEST(IndexQuestionsTest, AnIndexWithoutTheForwarderLookupAnswersTheSame) {
    CTempDir dir;
    IndexRecord kernel = Module("/a/kernel32.dll");
    kernel.m_vecExports.push_back({1, "HeapAlloc", "NtDll.RtlAllocateHeap"});
    IndexRecord app = Module("/a/app.exe");
    app.m_vecEdges.push_back(Edge("KERNEL32.dll", "/a/kernel32.dll", 1, {ByName("HeapAlloc")}));
    {
        const auto index = OpenIndex(dir / "i.db");
        Store(*index, {kernel, app});
    }
    const auto lookupThere = [&] {
        sqlite3* db = nullptr;
        sqlite3_open((dir / "i.db").c_str(), &db);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT count(*) FROM sqlite_master WHERE name = 'exports_forward_target'", -1,
            &count, nullptr);
        sqlite3_step(count);
        const bool there = sqlite3_column_int(count, 0) == 1;
        sqlite3_finalize(count);
        sqlite3_close(db);
        return there;
    };
    ASSERT_TRUE(lookupThere());
    {
        sqlite3* db = nullptr;
        sqlite3_open((dir / "i.db").c_str(), &db);
        ASSERT_EQ(sqlite3_exec(db, "DROP INDEX exports_forward_target", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_FALSE(lookupThere());
    const std::vector<std::pair<std::string, bool>> expected{{"/a/app.exe", true}};
    {
        const auto index = OpenIndex(dir / "i.db", true);
        EXPECT_EQ(DependentsOf(*index, "ntdll.dll", "RtlAllocateHeap"), expected);
    }
    {
        const auto index = OpenIndex(dir / "i.db");
        ASSERT_TRUE(index->Begin());
        ASSERT_TRUE(index->Commit());
        EXPECT_EQ(DependentsOf(*index, "ntdll.dll", "RtlAllocateHeap"), expected);
    }
    EXPECT_TRUE(lookupThere());
}

// --missing: a module that does not load is one row whatever it imports; a
// module that loads but lacks functions, a row for each; nothing of an
// edge that resolves, an API set or a framework assembly. In path order
// (not the order the files came in), then the file's import order.
TEST(IndexQuestionsTest, MissingListsModulesNotLoadedAndFunctionsLacking) {
    CTempDir dir;
    IndexRecord b = Module("/x/b.exe");
    b.m_vecEdges.push_back(Edge("gone.dll", "", 3, {ByName("G1"), ByName("G2", true)}));
    b.m_vecEdges.push_back(
        Edge("lib.dll", "/x/lib.dll", 2,
             {ByName("Here"), ByName("Lost", true), {"", std::optional<uint32_t>(9), true}}));
    b.m_vecEdges.push_back(Edge("ok.dll", "/x/ok.dll", 1, {ByName("Stale", true)}));
    IndexRecord::Edge apiSet = Edge("api-ms-win-x.dll", "", 4, {ByName("A", true)});
    b.m_vecEdges.push_back(apiSet);
    IndexRecord a = Module("/x/a.exe");
    a.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 2, {ByName("Lost", true)}));
    a.m_vecEdges.push_back(Edge("none.dll", "", 3, {}));
    IndexRecord notModule = Module("/x/c.txt");
    notModule.m_strError = "not a PE image";
    const auto index = OpenIndex(dir / "i.db");
    Store(*index, {b, a, notModule});
    std::vector<std::string> rows;
    for (const CIndexQuestions::MissingImport& m : CIndexQuestions(*index).Missing())
        rows.push_back(m.m_strPath + " " + m.m_strDll + " " + std::to_string(m.m_nStatus) + " " +
                       (m.m_optOrdinal ? "#" + std::to_string(*m.m_optOrdinal) : m.m_strFunction) +
                       " " + m.m_strReason);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "/x/a.exe lib.dll 2 Lost ",
                        "/x/a.exe none.dll 3  not found",
                        "/x/b.exe gone.dll 3  not found",
                        "/x/b.exe lib.dll 2 Lost ",
                        "/x/b.exe lib.dll 2 #9 ",
                    }));
    EXPECT_EQ(CIndexQuestions(*index).NotModules(),
              (std::vector<std::pair<std::string, std::string>>{{"/x/c.txt", "not a PE image"}}));
}
