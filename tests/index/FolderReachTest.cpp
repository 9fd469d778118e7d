/*
 * Builds folders of small generated modules on disk and scans each folder twice, changing just the
 * read-ahead threshold, to check that both ways of finding suppliers agree. A table of hand-made
 * folders also fixes the rows expected, so the two scans cannot pass by being wrong together.
 * Random folders then try mixtures the table does not list, with agreement as the one check. Both
 * tests write their files first and scan afterwards, in temporary folders made anew for each run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>

#include "folder/FolderScanner.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// A large folder's scan (its files read first, into records of their own)
// finds the suppliers the module cache finds when a small folder is scanned
// file by file: the same rows in the same order, the same files tested and
// the same modules read.
struct Folders {
    CTempDir m_dir;   // scanned
    CTempDir m_path;  // the one "Path" folder
    // The folder and the name are joined as they stand, so the folder has to end in a slash, as
    // "sub/" does below. Each import asks for one function, "F"; wide makes a 64-bit module.
    void Module(const std::string& where, const std::string& name,
                const std::vector<std::string>& imports, bool wide = false) const {
        CPeBuilder builder;
        if (wide) builder.Set64Bit();
        for (const std::string& imp : imports) builder.AddImport({imp, {{"F", 0, 0}}, false});
        WriteFile(where + name, builder.Build());
    }
};

// Returns the read-ahead result. As its rows were just compared with the other scan's, a caller
// that checks them checks both. The expectations do not stop the test, so one run can report
// several differences.
CFolderScanner::Result ScanBoth(const Folders& f, const std::string& pattern, bool fromCwd,
                                const std::string& context) {
    CSearchPath searchPath;
    searchPath.m_vecPathDirs = {f.m_path.Path()};
    if (fromCwd) searchPath.m_strCurrentDirectory = f.m_dir.Path();
    CFolderScanner::Request byFile{"t.dll", f.m_dir.Path(), pattern, searchPath};
    // No folder can hold more files than this threshold, while a threshold of 0 is met by a folder
    // of any size.
    byFile.m_nReadAheadFrom = SIZE_MAX;
    CFolderScanner::Request large = byFile;
    large.m_nReadAheadFrom = 0;
    const CFolderScanner::Result one = CFolderScanner::Scan(byFile);
    const CFolderScanner::Result read = CFolderScanner::Scan(large);
    EXPECT_EQ(read.m_vecRows, one.m_vecRows) << context;
    EXPECT_EQ(read.m_nFilesTested, one.m_nFilesTested) << context;
    EXPECT_EQ(read.m_nModulesRead, one.m_nModulesRead) << context;
    return read;
}

struct SupplierCase {
    const char* m_szName;
    // Fills two empty folders. It is called twice for a case, once for each setting of the current
    // directory.
    std::function<void(const Folders&)> m_make;
    const char* m_szPattern;
    // The rows in order, the same whether or not the scanned folder is also the current one.
    std::vector<std::string> m_vecRows;
};

TEST(FolderReachTest, FindsTheSuppliersTheModuleCacheFinds) {
    const SupplierCase cases[] = {
        {"the exact name first, though another case comes first in name order",
         [](const Folders& f) {
             // In byte order LIB.DLL sorts before lib.dll. Taking it would reach t.dll and give
             // app.exe a row, so the empty result shows that the exact name won.
             f.Module(f.m_dir.Path(), "LIB.DLL", {"t.dll"});
             f.Module(f.m_dir.Path(), "lib.dll", {});
             f.Module(f.m_dir.Path(), "app.exe", {"lib.dll"});
         },
         "*.exe",
         {}},
        {"a name in no case there: the entries of its name in name order",
         [](const Folders& f) {
             f.Module(f.m_dir.Path(), "LIB.DLL", {"t.dll"});
             f.Module(f.m_dir.Path(), "lib.dll", {});
             f.Module(f.m_dir.Path(), "app.exe", {"Lib.dll"});
         },
         "*.exe",
         {"app.exe"}},
        {"a module of another kind is passed over, for the next case and for Path",
         [](const Folders& f) {
             // p32.exe passes over the 64-bit mid.dll and gets MID.DLL, which imports nothing: no
             // row. p64.exe passes over the 32-bit MID.DLL and reaches t.dll through mid.dll.
             // q32.exe has to go on to Path for a 32-bit far.dll.
             f.Module(f.m_dir.Path(), "mid.dll", {"t.dll"}, true);
             f.Module(f.m_dir.Path(), "MID.DLL", {});
             f.Module(f.m_path.Path(), "far.dll", {"t.dll"});
             f.Module(f.m_dir.Path(), "far.dll", {}, true);
             f.Module(f.m_dir.Path(), "p32.exe", {"mid.dll"});
             f.Module(f.m_dir.Path(), "p64.exe", {"MID.DLL"}, true);
             f.Module(f.m_dir.Path(), "q32.exe", {"far.dll"});
         },
         "*.exe",
         {"p64.exe", "q32.exe"}},
        {"a file that is no image ends the search; a folder of the name does not",
         [](const Folders& f) {
             // These two bytes hide the good text.dll on Path, so a.exe has no row.
             WriteFile(f.m_dir / "text.dll", {'M', 'Z'});
             f.Module(f.m_path.Path(), "text.dll", {"t.dll"});
             std::filesystem::create_directory(f.m_dir / "dir.dll");
             f.Module(f.m_path.Path(), "dir.dll", {"t.dll"});
             f.Module(f.m_dir.Path(), "a.exe", {"text.dll"});
             f.Module(f.m_dir.Path(), "b.exe", {"dir.dll"});
         },
         "*.exe,*.dll",
         {"b.exe"}},
        {"files the patterns leave out are read when a module imports them",
         [](const Folders& f) {
             f.Module(f.m_dir.Path(), "a.dll", {"b.dll"});
             f.Module(f.m_dir.Path(), "b.dll", {"T.DLL"});
             f.Module(f.m_dir.Path(), "c.dll", {});
             // c.dll is a dead end, so the walk has to go on to the second import: x.exe, a.dll,
             // b.dll, then T.DLL, which matches t.dll despite its case.
             f.Module(f.m_dir.Path(), "x.exe", {"c.dll", "a.dll"});
             f.Module(f.m_dir.Path(), "y.exe", {"c.dll"});
         },
         "*.exe",
         {"x.exe"}},
        {"a link is followed, to a module outside the folder",
         [](const Folders& f) {
             f.Module(f.m_path.Path(), "real.dll", {"t.dll"});
             // A failed ASSERT leaves just this lambda; the scan after it still runs.
             ASSERT_EQ(::symlink((f.m_path / "real.dll").c_str(), (f.m_dir / "link.dll").c_str()),
                       0);
             ASSERT_EQ(::symlink("/nonexistent", (f.m_dir / "gone.dll").c_str()), 0);
             f.Module(f.m_dir.Path(), "app.exe", {"link.dll"});
             f.Module(f.m_dir.Path(), "bad.exe", {"gone.dll"});
         },
         "*.exe,*.dll",
         {"app.exe", "link.dll"}},
        {"a file two patterns match is tested twice",
         [](const Folders& f) {
             f.Module(f.m_dir.Path(), "a.dll", {"t.dll"});
             // "*.dll" gives a.dll and b.dll, then "A*" gives a.dll again, whatever its case.
             f.Module(f.m_dir.Path(), "b.dll", {"a.dll"});
         },
         "*.dll,A*",
         {"a.dll", "b.dll", "a.dll"}},
        {"a name that is a path is never searched",
         [](const Folders& f) {
             std::filesystem::create_directory(f.m_dir / "sub");
             f.Module(f.m_dir / "sub/", "in.dll", {"t.dll"});
             f.Module(f.m_dir.Path(), "a.exe", {"sub/in.dll"});
             f.Module(f.m_dir.Path(), "b.exe", {"..\\in.dll"});
         },
         "*.exe",
         {}},
        {"a cycle is walked to its end",
         [](const Folders& f) {
             // From a.dll the walk meets a.dll again under b.dll and must still go on to c.dll.
             // d.dll imports itself alone, so it ends without a row.
             f.Module(f.m_dir.Path(), "a.dll", {"b.dll"});
             f.Module(f.m_dir.Path(), "b.dll", {"a.dll", "c.dll"});
             f.Module(f.m_dir.Path(), "c.dll", {"t.dll"});
             f.Module(f.m_dir.Path(), "d.dll", {"d.dll"});
         },
         "*.dll",
         {"a.dll", "b.dll", "c.dll"}},
    };
    for (const SupplierCase& c : cases)
        for (bool fromCwd : {false, true}) {
            Folders f;
            c.m_make(f);
            const std::string context =
                std::string(c.m_szName) + (fromCwd ? ", the folder the current one" : "");
            EXPECT_EQ(ScanBoth(f, c.m_szPattern, fromCwd, context).m_vecRows, c.m_vecRows)
                << context;
        }
}

// Folders of modules of both kinds that import each other at random, by
// names in any case, with files of names in other cases, files that are no
// images, and suppliers on "Path".
TEST(FolderReachTest, RandomFoldersGiveWhatTheModuleCacheGives) {
    // A fixed seed gives the same folders on every run, so a failing round can be repeated.
    std::mt19937 random(20270115);
    const auto spelled = [&](std::string name) {
        for (char& c : name)
            if (random() % 3 == 0)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    };
    for (int round = 0; round < 12; ++round) {
        Folders f;
        const int count = 40;
        // Modules 0 to 39 go to the scanned folder, the last 8 to Path.
        for (int i = 0; i < count + 8; ++i) {
            std::vector<std::string> imports;
            for (int k = static_cast<int>(random() % 4); k > 0; --k) {
                // Values 40 to 43 stand for t.dll, about one import in eleven.
                const int to = static_cast<int>(random() % (count + 4));
                imports.push_back(
                    spelled(to >= count ? "t.dll" : "m" + std::to_string(to) + ".dll"));
            }
            const std::string where = i < count ? f.m_dir.Path() : f.m_path.Path();
            // A module on Path takes a number used in the scanned folder too, so the two compete
            // for the same imports.
            const std::string name = spelled(
                "m" + std::to_string(i < count ? i : static_cast<int>(random() % count)) + ".dll");
            if (random() % 10 == 0)
                WriteFile(where + name, {'M', 'Z'});
            else
                f.Module(where, name, imports, random() % 2 == 0);
        }
        for (int e = 0; e < 10; ++e)
            f.Module(f.m_dir.Path(), "p" + std::to_string(e) + ".exe",
                     {spelled("m" + std::to_string(random() % count) + ".dll")}, e % 2 == 0);
        ScanBoth(f, "*.exe,*.dll", round % 2 == 1, "round " + std::to_string(round));
    }
}

}  // namespace
