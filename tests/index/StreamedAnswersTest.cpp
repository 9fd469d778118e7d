#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "folder/FolderScanner.h"
#include "index/AbiCheck.h"
#include "index/ArchiveIndex.h"
#include "index/IndexQuestions.h"
#include "index/IndexRecord.h"
#include "report/index/DependentsReport.h"
#include "report/index/IndexReport.h"
#include "tests/support/IndexRecords.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

std::unique_ptr<CArchiveIndex> Filled(const std::string& path,
                                      const std::vector<IndexRecord>& records) {
    std::string error;
    auto index = CArchiveIndex::Open(path, error);
    EXPECT_TRUE(index) << error;
    if (!index) return index;
    EXPECT_TRUE(index->Begin());
    for (const IndexRecord& r : records) EXPECT_TRUE(index->Put(r)) << index->LastError();
    EXPECT_TRUE(index->Commit());
    return index;
}

// Says what was written when the first line was done.
class CFirstLine : public std::stringbuf {
public:
    std::string m_strAtFirstLine;
    bool m_bSeen = false;

protected:
    int sync() override {
        if (!m_bSeen && str().find('\n') != std::string::npos) {
            m_bSeen = true;
            m_strAtFirstLine = str();
        }
        return 0;
    }
};

}  // namespace

// --missing's text as it is streamed (the count asked first, then the rows
// as they come) is byte for byte the text of the whole answer: the count
// leaves out the imports of a module that does not load, imports flagged
// missing of an edge that resolved, and edges of API sets; its first line
// is out (flushed) before any row is.
TEST(StreamedAnswersTest, MissingTextStreamedIsTheWholeAnswersText) {
    IndexRecord b = Module("/x/b.exe");
    b.m_vecEdges.push_back(Edge("gone.dll", "", 3, {ByName("G1"), ByName("G2", true)}));
    b.m_vecEdges.push_back(
        Edge("lib.dll", "/x/lib.dll", 2,
             {ByName("Here"), ByName("Lost", true), {"", std::optional<uint32_t>(9), true}}));
    b.m_vecEdges.push_back(Edge("ok.dll", "/x/ok.dll", 1, {ByName("Stale", true)}));
    b.m_vecEdges.push_back(Edge("api-ms-win-x.dll", "", 4, {ByName("A", true)}));
    IndexRecord a = Module("/x/a.exe");
    a.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 2, {ByName("Lost", true)}));
    a.m_vecEdges.push_back(Edge("none.dll", "", 3, {}));
    IndexRecord notModule = Module("/x/c.txt");
    notModule.m_strError = "not a PE image";
    IndexRecord fine = Module("/x/d.exe");
    fine.m_vecEdges.push_back(Edge("ok.dll", "/x/ok.dll", 1, {ByName("F")}));
    struct Case {
        const char* m_szName;
        std::vector<IndexRecord> m_vecRecords;
        size_t m_nRows;
        bool m_bSomething;
    };
    const std::vector<Case> cases = {
        {"imports and a file that is no module", {b, a, notModule, fine}, 5, true},
        {"a file that is no module alone", {notModule, fine}, 0, true},
        {"nothing missing", {fine}, 0, false},
        {"an empty index", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        CTempDir dir;
        const auto index = Filled(dir / "i.db", c.m_vecRecords);
        ASSERT_TRUE(index);
        CIndexQuestions questions(*index);
        std::ostringstream whole;
        const auto rows = questions.Missing();
        EXPECT_EQ(rows.size(), c.m_nRows);
        CIndexReport::WriteMissing(whole, false, "i.db", rows, questions.NotModules());
        CFirstLine buffer;
        std::ostream streamed(&buffer);
        EXPECT_EQ(CIndexReport::WriteMissingText(streamed, "i.db", questions), c.m_bSomething);
        EXPECT_EQ(buffer.str(), whole.str());
        ASSERT_TRUE(buffer.m_bSeen);
        EXPECT_EQ(buffer.m_strAtFirstLine, whole.str().substr(0, whole.str().find('\n') + 1));
    }
}

// --depends-on's text on an index as it is streamed (the counts first,
// flushed before any row, then the rows in their order) is byte for byte
// the text of the whole answer, and both are what the index holds: a DLL
// reached through a module of the index, a function reached through a
// forwarder, a folder's files by name ignoring case and the whole index's
// by path, a file once for each pattern it matches, a pattern the index
// cannot count, and no dependents at all.
TEST(StreamedAnswersTest, DependsOnTextStreamedIsTheWholeAnswersText) {
    IndexRecord lib = Module("/x/lib.dll");
    lib.m_vecExports = {{1, "F", ""}, {2, "G", ""}};
    IndexRecord fwd = Module("/x/fwd.dll");
    fwd.m_vecExports = {{1, "H", "lib.F"}};
    IndexRecord a = Module("/x/a.exe");
    a.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 1, {ByName("F")}));
    IndexRecord upper = Module("/x/Z.exe");
    upper.m_vecEdges.push_back(Edge("LIB.DLL", "/x/lib.dll", 1, {ByName("F")}));
    IndexRecord forwarded = Module("/x/b.exe");
    forwarded.m_vecEdges.push_back(Edge("fwd.dll", "/x/fwd.dll", 1, {ByName("H")}));
    IndexRecord cdll = Module("/x/c.dll");
    cdll.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 1, {ByName("G")}));
    IndexRecord d = Module("/y/d.exe");
    d.m_vecEdges.push_back(Edge("c.dll", "/x/c.dll", 1, {ByName("C1")}));
    CTempDir dir;
    const auto index = Filled(dir / "i.db", {lib, fwd, a, upper, forwarded, cdll, d});
    ASSERT_TRUE(index);
    struct Case {
        const char* m_szDll;
        const char* m_szFunction;
        const char* m_szFolder;  // empty: the whole index
        const char* m_szPattern;
        const char* m_szText;
    };
    const Case cases[] = {
        {"lib.dll", "", "", "*.exe,*.dll",
         "Files of the index i.db matching *.exe,*.dll that depend on lib.dll: 4 of 7\n"
         "Count  Dependent Modules\n0      /x/Z.exe\n1      /x/a.exe\n2      /y/d.exe\n"
         "3      /x/c.dll\n"},
        {"lib.dll", "F", "", "*.exe,*.dll",
         "Files of the index i.db matching *.exe,*.dll that depend on lib.dll!F: 3 of 7\n"
         "Count  Dependent Modules\n0      /x/Z.exe  (load)\n1      /x/a.exe  (load)\n"
         "2      /x/b.exe  (load, forward)\n"},
        {"lib.dll", "F", "/x/", "*.exe",
         "Files of /x/ matching *.exe that depend on lib.dll!F: 3 of 3\n"
         "Count  Dependent Modules\n0      a.exe  (load)\n1      b.exe  (load, forward)\n"
         "2      Z.exe  (load)\n"},
        {"lib.dll", "G", "", "*.exe,*.dll,C.*",
         "Files of the index i.db matching *.exe,*.dll,C.* that depend on lib.dll!G: 3 of 8\n"
         "Count  Dependent Modules\n0      /y/d.exe  (load)\n1      /x/c.dll  (load)\n"
         "2      /x/c.dll  (load)\n"},
        {"LIB.DLL", "", "", "?.exe",
         "Files of the index i.db matching ?.exe that depend on LIB.DLL: 3 of 4\n"
         "Count  Dependent Modules\n0      /x/Z.exe\n1      /x/a.exe\n2      /y/d.exe\n"},
        {"none.dll", "", "", "*.exe,*.dll",
         "Files of the index i.db matching *.exe,*.dll that depend on none.dll: 0 of 7\n"},
        {"lib.dll", "G", "/y/", "*.dll",
         "Files of /y/ matching *.dll that depend on lib.dll!G: 0 of 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_szDll) + "!" + c.m_szFunction + " in '" + c.m_szFolder + "' " +
                     c.m_szPattern);
        CFolderScanner::Request request{c.m_szDll, c.m_szFolder, c.m_szPattern, std::nullopt};
        request.m_strFunction = c.m_szFunction;
        const CFolderScanner::Result result = CFolderScanner::Ask(*index, request, c.m_szFolder);
        CDependentsReport report(request, result);
        report.SetIndex("i.db");
        std::ostringstream whole;
        report.WriteText(whole);
        EXPECT_EQ(whole.str(), c.m_szText);
        CFirstLine buffer;
        std::ostream streamed(&buffer);
        EXPECT_EQ(
            CDependentsReport::WriteTextAsAsked(streamed, *index, request, c.m_szFolder, "i.db"),
            result.m_vecRows.size());
        EXPECT_EQ(buffer.str(), c.m_szText);
        ASSERT_TRUE(buffer.m_bSeen);
        const std::string text = c.m_szText;
        const size_t counts = text.find('\n') + 1;
        const size_t head = result.m_vecRows.empty() ? counts : text.find('\n', counts) + 1;
        EXPECT_EQ(buffer.m_strAtFirstLine, text.substr(0, head));
    }
}

// --abi-check's text in its two parts (the changes, then the imports of
// them once the index is asked) is the text of the whole answer, and the
// answer is the one Check gives.
TEST(StreamedAnswersTest, AbiCheckInTwoPartsIsTheWholeAnswer) {
    IndexRecord dll = Module("/x/lib.dll");
    dll.m_vecExports = {{1, "Kept", ""}, {2, "Dropped", ""}, {3, "Moved", ""}, {4, "", ""}};
    IndexRecord next = dll;
    next.m_vecExports = {{1, "Kept", ""}, {7, "Moved", ""}};
    IndexRecord app = Module("/x/app.exe");
    app.m_vecEdges.push_back(Edge("LIB.dll", "/x/lib.dll", 1,
                                  {ByName("Kept"),
                                   ByName("Dropped"),
                                   ByName("Moved"),
                                   {"", std::optional<uint32_t>(3), false},
                                   {"", std::optional<uint32_t>(4), false}}));
    IndexRecord other = Module("/y/other.exe");
    other.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 1, {ByName("Dropped")}));
    CTempDir dir;
    const auto index = Filled(dir / "i.db", {app, dll, other});
    ASSERT_TRUE(index);
    CAbiCheck::Answer whole = CAbiCheck::Check(*index, dll, next);
    whole.m_strOld = "old/lib.dll";
    whole.m_strNew = "new/lib.dll";
    std::ostringstream wholeText;
    CIndexReport::WriteAbi(wholeText, false, whole);
    ASSERT_EQ(whole.m_vecImporters.size(), 4u);

    CAbiCheck::Answer parts = CAbiCheck::Changes(dll, next);
    parts.m_strOld = "old/lib.dll";
    parts.m_strNew = "new/lib.dll";
    EXPECT_TRUE(parts.m_vecImporters.empty());
    std::ostringstream text;
    CIndexReport::WriteAbiChanges(text, parts);
    CAbiCheck::FindImporters(*index, parts);
    CIndexReport::WriteAbiImporters(text, parts);
    EXPECT_EQ(text.str(), wholeText.str());
    EXPECT_EQ(parts.Breaks(), whole.Breaks());
    std::ostringstream wholeJson, partsJson;
    CIndexReport::WriteAbi(wholeJson, true, whole);
    CIndexReport::WriteAbi(partsJson, true, parts);
    EXPECT_EQ(partsJson.str(), wholeJson.str());
}

// The files of a set of ids (and their names alone) are the same whether
// the ids stand close together (read as one run of the index) or far apart
// (looked up one by one): each once, whatever the order and repeats asked,
// with its name the end of its path; an id of a path that is no file (a supplier the index
// does not hold) or of no path at all gives nothing.
TEST(StreamedAnswersTest, FilesByIdCloseTogetherOrFarApart) {
    std::vector<IndexRecord> records;
    for (int i = 0; i < 40; ++i) {
        IndexRecord r = Module("/p" + std::to_string(i % 3) + "/m" + std::to_string(i) + ".exe");
        r.m_vecEdges.push_back(Edge("s.dll", "/elsewhere/s.dll", 1, {ByName("F")}));
        records.push_back(std::move(r));
    }
    CTempDir dir;
    const auto index = Filled(dir / "i.db", records);
    ASSERT_TRUE(index);
    std::map<std::string, int64_t> idOf;
    {
        sqlite3_stmt* get = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(index->Handle(), "SELECT id, path FROM paths", -1, &get, nullptr),
            SQLITE_OK);
        while (sqlite3_step(get) == SQLITE_ROW)
            idOf[reinterpret_cast<const char*>(sqlite3_column_text(get, 1))] =
                sqlite3_column_int64(get, 0);
        sqlite3_finalize(get);
    }
    ASSERT_EQ(idOf.size(), 41u);
    const int64_t supplier = idOf.at("/elsewhere/s.dll");
    std::vector<int64_t> all, far;
    for (const auto& [path, id] : idOf)
        if (id != supplier) all.push_back(id);
    std::sort(all.begin(), all.end());
    far = {all.front(), all.back()};
    struct Case {
        const char* m_szName;
        std::vector<int64_t> m_vecAsked;
        std::vector<int64_t> m_vecFiles;
    };
    std::vector<int64_t> allBackwards(all.rbegin(), all.rend());
    allBackwards.push_back(all[5]);
    allBackwards.push_back(supplier);
    const std::vector<Case> cases = {
        {"every file, backwards, one twice, and a supplier", allBackwards, all},
        {"the first and the last", {far[1], far[0], 1000000}, far},
        {"a supplier alone", {supplier}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        std::vector<int64_t> got;
        for (const CIndexQuestions::File& f : CIndexQuestions(*index).FilesById(c.m_vecAsked)) {
            got.push_back(f.m_nId);
            EXPECT_EQ(idOf.at(f.m_strPath), f.m_nId);
            EXPECT_EQ(f.m_strName, f.m_strPath.substr(f.m_strPath.rfind('/') + 1));
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.m_vecFiles);
        // Their names alone, read without the paths, are the same files'.
        std::vector<int64_t> named;
        for (const auto& [id, name] : CIndexQuestions(*index).NamesById(c.m_vecAsked)) {
            named.push_back(id);
            for (const auto& [path, pathId] : idOf)
                if (pathId == id) {
                    EXPECT_EQ(name, path.substr(path.rfind('/') + 1));
                }
        }
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, c.m_vecFiles);
    }
}

// An index made with the suppliers' lookup of before (without the edge's
// kind) has it replaced by the one that covers the kind once a run writes
// it, and answers the same before and after.
TEST(StreamedAnswersTest, AnOlderSuppliersLookupGivesWayWhenWritten) {
    IndexRecord lib = Module("/x/lib.dll");
    lib.m_vecExports = {{1, "F", ""}};
    IndexRecord mid = Module("/x/mid.dll");
    mid.m_vecEdges.push_back(Edge("lib.dll", "/x/lib.dll", 1, {ByName("F")}));
    IndexRecord app = Module("/x/app.exe");
    app.m_vecEdges.push_back(Edge("mid.dll", "/x/mid.dll", 1, {ByName("G")}));
    CTempDir dir;
    const auto indexNames = [](CArchiveIndex& index) {
        std::set<std::string> names;
        sqlite3_stmt* get = nullptr;
        sqlite3_prepare_v2(index.Handle(),
                           "SELECT name FROM sqlite_master WHERE name LIKE 'edges_supplier%'", -1,
                           &get, nullptr);
        while (sqlite3_step(get) == SQLITE_ROW)
            names.insert(reinterpret_cast<const char*>(sqlite3_column_text(get, 0)));
        sqlite3_finalize(get);
        return names;
    };
    const auto dependents = [](CArchiveIndex& index) {
        std::set<int64_t> ids;
        for (const auto& [id, kinds] :
             CIndexQuestions(index).Dependents(CIndexQuestions::MakeTarget("lib.dll", "F")))
            ids.insert(id);
        return ids;
    };
    std::set<int64_t> before;
    {
        const auto index = Filled(dir / "i.db", {lib, mid, app});
        ASSERT_TRUE(index);
        EXPECT_EQ(indexNames(*index), (std::set<std::string>{"edges_supplier_kind"}));
        ASSERT_EQ(sqlite3_exec(index->Handle(),
                               "DROP INDEX edges_supplier_kind; CREATE INDEX edges_supplier ON "
                               "edges(supplier_id) WHERE supplier_id IS NOT NULL",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        before = dependents(*index);
        EXPECT_EQ(before.size(), 2u);
    }
    std::string error;
    const auto index = CArchiveIndex::Open(dir / "i.db", error);
    ASSERT_TRUE(index) << error;
    ASSERT_TRUE(index->Begin());
    ASSERT_TRUE(index->Commit());
    EXPECT_EQ(indexNames(*index), (std::set<std::string>{"edges_supplier_kind"}));
    EXPECT_EQ(dependents(*index), before);
}
