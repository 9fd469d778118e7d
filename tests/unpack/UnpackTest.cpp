// The unpacking of installers and archives: names that lead out, links,
// bombs and endless archives refused or bounded; what a file is, by its
// content; and --unpack's verdicts on the tree an archive installs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/ToolRunner.h"
#include "tests/support/CliRun.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "unpack/ArchiveUnpacker.h"
#include "unpack/EntryPath.h"
#include "unpack/InstallerProbe.h"
#include "unpack/PrivateFolder.h"

using namespace testpe;
using ::testing::HasSubstr;
using Format = CInstallerProbe::Format;

namespace {

// Runs a Python 3 script (the archives are made with its zipfile module).
void Python(const CTempDir& dir, const std::string& script) {
    // The stream is a temporary, closed at the end of its statement, so python3 reads a complete
    // script. A failed ASSERT leaves only this helper, and the calling test goes on.
    const std::string file = dir / "make.py";
    std::ofstream(file) << script;
    ASSERT_EQ(std::system(("python3 " + Quote(file)).c_str()), 0) << script;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Takes a std::string so that zero bytes survive. A caller whose literal contains a zero must
// build the string with an explicit length, or it ends at the first one.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every path under folder, relative to it, sorted.
std::vector<std::string> Tree(const std::string& folder) {
    // Folders are listed as well as files, so a stray empty folder shows up in a comparison.
    // Sorting is needed because directory iteration has no fixed order.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

// An accepted name comes back with forward slashes and without "." or empty parts; a refused one
// gives no path and a reason. A ".." counts only as a whole part, so bin/..foo/x..y passes while
// bin/../../evil.dll does not.
TEST(EntryPathTest, KeepsNamesInsideTheFolderAndRefusesTheRest) {
    struct Case {
        std::string m_strName;
        std::optional<std::string> m_optPath;  // none: refused
        std::string m_strWhy = {};
    };
    // Both separators are tried, because an archive made on Windows may use either. c:evil.dll has
    // no slash after the colon and is still a drive path, and the run of 256 letters is one over
    // the limit for a name.
    const std::vector<Case> cases = {
        {"bin/tool.exe", "bin/tool.exe"},
        {"bin\\sub\\tool.exe", "bin/sub/tool.exe"},
        {"./bin//./tool.exe", "bin/tool.exe"},
        {"{app}/tool.exe", "{app}/tool.exe"},
        {"bin/..foo/x..y", "bin/..foo/x..y"},
        {"../evil.dll", std::nullopt, "\"..\""},
        {"bin/../../evil.dll", std::nullopt, "\"..\""},
        {"bin\\..\\..\\evil.dll", std::nullopt, "\"..\""},
        {"/etc/evil.dll", std::nullopt, "absolute"},
        {"\\\\server\\share\\evil.dll", std::nullopt, "absolute"},
        {"C:\\Windows\\evil.dll", std::nullopt, "drive"},
        {"c:evil.dll", std::nullopt, "drive"},
        {"bin/\x1b]0;title\x07.exe", std::nullopt, "control"},
        {"./", std::nullopt, "no name"},
        {"", std::nullopt, "empty"},
        {std::string(256, 'a'), std::nullopt, "longer than 255"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<std::string> path = CEntryPath::Relative(c.m_strName, why);
        EXPECT_EQ(path, c.m_optPath) << c.m_strName;
        // The reason is compared only for refused names, and by a fragment, so its full wording
        // may change without breaking the table.
        if (!c.m_optPath) {
            EXPECT_THAT(why, HasSubstr(c.m_strWhy)) << c.m_strName;
        }
    }
}

TEST(InstallerProbeTest, TellsEachFormatByItsContentNotItsName) {
    CTempDir dir;
    // A bare image without an overlay. Its size is where the overlay starts in the self-extractor
    // cases below.
    const std::vector<uint8_t> stub = CPeBuilder().Build();
    // An ISO 9660 image keeps its first volume descriptor at sector 16, and 16 * 2048 is 0x8000.
    // The descriptor starts with a type byte, CD001 and a version byte.
    std::vector<uint8_t> iso(0x8000, 0);
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // C, D, 0 and 1 are all hex digits.
    for (uint8_t c : std::string("\x01"
                                 "CD001\x01"))
        iso.push_back(c);
    std::vector<uint8_t> nsisOverlay(512, 0);  // its header on the next 512-byte boundary
    // The length of 20 is 4 zero bytes, 4 signature bytes and 12 letters. Without it the string
    // would be empty, as the literal starts with a zero.
    for (uint8_t c : std::string("\0\0\0\0\xEF\xBE\xAD\xDENullsoftInst", 20))
        nsisOverlay.push_back(c);
    struct Case {
        std::string m_strName;
        std::vector<uint8_t> m_bytes;
        Format m_eFormat;
        // Stays None except for a self-extractor, where it names the format of the archive behind
        // the stub.
        Format m_eInner = Format::None;
    };
    // Several names contradict their content on purpose: c.zip holds a 7z signature and h.zip
    // plain text. b.dat is an empty ZIP, just the 22-byte end record (4 + 18). e.cab differs from
    // d.cab only in the byte after MSCF, which is enough to be refused. In sfx7z.exe the signature
    // follows four other bytes, so the probe has to search the overlay and not just look at its
    // start.
    const std::vector<Case> cases = {
        {"a.exe", Bytes(std::string("PK\3\4", 4) + "rest"), Format::Zip},
        {"b.dat", Bytes(std::string("PK\5\6", 4) + std::string(18, '\0')), Format::Zip},
        {"c.zip", Bytes(std::string("7z\xBC\xAF\x27\x1C\0\4", 8)), Format::SevenZip},
        {"d.cab", Bytes(std::string("MSCF\0\0\0\0", 8)), Format::Cab},
        {"e.cab", Bytes(std::string("MSCF\1\0\0\0", 8)), Format::None},
        {"f.msi", Bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), Format::Msi},
        {"g.iso", iso, Format::Iso},
        {"h.zip", Bytes("just text, named as an archive"), Format::None},
        {"plain.exe", stub, Format::None},
        {"nsis.exe", CPeBuilder().SetOverlay(nsisOverlay).Build(), Format::Nsis},
        {"inno.exe", CPeBuilder().SetOverlay(Bytes("Inno Setup Setup Data (6.2.0)")).Build(),
         Format::Inno},
        {"sfx7z.exe",
         CPeBuilder().SetOverlay(Bytes(std::string("junk7z\xBC\xAF\x27\x1C", 10))).Build(),
         Format::SelfExtractor, Format::SevenZip},
        {"sfxzip.exe", CPeBuilder().SetOverlay(Bytes(std::string("PK\3\4", 4))).Build(),
         Format::SelfExtractor, Format::Zip},
    };
    for (const Case& c : cases) {
        WriteFile(dir / c.m_strName, c.m_bytes);
        const CInstallerProbe::Result result = CInstallerProbe::Probe(dir / c.m_strName);
        EXPECT_EQ(result.m_eFormat, c.m_eFormat) << c.m_strName;
        EXPECT_EQ(result.m_eInner, c.m_eInner) << c.m_strName;
        // The archive must be found at or after the end of the stub; for sfx7z.exe the signature
        // lies 4 bytes past it.
        if (c.m_eFormat == Format::SelfExtractor) {
            EXPECT_GE(result.m_nOffset, stub.size()) << c.m_strName;
        }
    }
    // A missing file and a folder are errors with a text, which keeps them apart from a readable
    // file of no known format.
    EXPECT_FALSE(CInstallerProbe::Probe(dir / "none").m_strError.empty());
    EXPECT_FALSE(CInstallerProbe::Probe(dir.Path()).m_strError.empty());
}

TEST(PrivateFolderTest, IsRemovedWithEverythingInIt) {
    CTempDir base;
    // Declared outside the block so that the path can still be checked once the folder object has
    // been destroyed.
    std::string path;
    {
        std::string why;
        const CPrivateFolder folder(base.Path(), why);
        path = folder.Path();
        ASSERT_FALSE(path.empty()) << why;
        std::filesystem::create_directories(path + "a/b");
        WriteText(path + "a/b/f", "x");
        // The mask keeps only the permission bits, dropping such as the sticky bit. What is left
        // must be 0700: nobody but the owner may look in.
        EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all),
                  std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::string why;
    // The parent folder does not exist and is not created. The object then has an empty path and
    // gives its reason through why, which is how callers detect the failure.
    EXPECT_TRUE(CPrivateFolder(base / "missing/deeper", why).Path().empty());
    EXPECT_THAT(why, HasSubstr("no private folder"));
}

// Hostile archives: each entry that would reach outside, or a link, is
// refused with its name and why; the rest is unpacked; nothing is written
// outside the folder.
TEST(ArchiveUnpackerTest, RefusesNamesAndLinksThatLeadOut) {
    CTempDir dir;
    // The link entry is made by hand: create_system 3 means Unix, and the file mode goes in the
    // upper 16 bits of external_attr. The target is the entry's content. Of the seven entries only
    // the first is acceptable.
    Python(dir, R"(
import zipfile, stat
with zipfile.ZipFile(')" +
                    dir / "hostile.zip" + R"(', 'w') as z:
    z.writestr('bin/good.dll', b'good')
    z.writestr('../evil1.dll', b'evil')
    z.writestr('bin/../../evil2.dll', b'evil')
    z.writestr('/tmp/evil3.dll', b'evil')
    z.writestr('C:\\evil4.dll', b'evil')
    link = zipfile.ZipInfo('bin/link.dll')
    link.create_system = 3
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(link, '../../outside.dll')
    z.writestr('bin/good.dll', b'again')
)");
    // One reader, or several that share the folders out: the same result.
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        std::string why;
        // The private folder is made directly inside dir, so a name that climbs one level out of
        // it would land in dir, where the checks at the end of the loop look.
        const CPrivateFolder folder(dir / "", why);
        const CArchiveUnpacker::Result result =
            CArchiveUnpacker::Unpack(dir / "hostile.zip", 0, folder.Path(), {}, jobs);
        EXPECT_EQ(result.m_strError, "");
        EXPECT_EQ(result.m_vecFiles, std::vector<std::string>{"bin/good.dll"});
        EXPECT_EQ(Tree(folder.Path()), (std::vector<std::string>{"bin", "bin/good.dll"}));
        std::ifstream good(folder.Path() + "bin/good.dll");
        // The first entry of a repeated path wins; the content "again" of the second must not
        // overwrite it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(good), {}), "good");
        const std::vector<std::string>& refused = result.m_vecRefused;
        // A fatal check, because the lines below index the list up to 5. Refusals are expected in
        // archive order whichever number of readers ran.
        ASSERT_EQ(refused.size(), 6u);
        EXPECT_THAT(refused[0], HasSubstr("../evil1.dll: a \"..\" part"));
        EXPECT_THAT(refused[1], HasSubstr("bin/../../evil2.dll: a \"..\" part"));
        EXPECT_THAT(refused[2], HasSubstr("/tmp/evil3.dll: an absolute path"));
        EXPECT_THAT(refused[3], HasSubstr("evil4.dll: a drive path"));
        EXPECT_THAT(refused[4], HasSubstr("bin/link.dll: a symbolic link to ../../outside.dll"));
        EXPECT_THAT(refused[5], HasSubstr("bin/good.dll: a second entry of the same path"));
        // Each of these would be in dir if it had been followed: bin/../../evil2.dll climbs out
        // once, and so does ../../outside.dll when resolved from bin.
        for (const char* outside : {"evil1.dll", "evil2.dll", "evil4.dll", "outside.dll"})
            EXPECT_FALSE(std::filesystem::exists(dir / outside)) << outside;
    }
}

// Readers that share the folders out make the tree one reader makes, and
// list its files in archive order.
TEST(ArchiveUnpackerTest, SeveralReadersMakeTheSameTree) {
    CTempDir dir;
    // The entries are spread over seven top folders by i % 7, so neighbours in the archive lie in
    // different folders: 1 and 8 share d01, while 2 goes to d02. File i holds i bytes, which makes
    // f000.dll empty.
    Python(dir, "import zipfile\nwith zipfile.ZipFile('" + dir / "many.zip" +
                    "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for i in range(100):\n"
                    "        z.writestr('d%02d/sub/f%03d.dll' % (i % 7, i), b'x' * i)\n");
    // One element for each value of jobs: index 0 is the single reader's result, which the four
    // readers' result at index 1 must equal.
    std::vector<std::vector<std::string>> files, trees;
    for (const unsigned jobs : {1u, 4u}) {
        std::string why;
        const CPrivateFolder folder(dir / "", why);
        const CArchiveUnpacker::Result result =
            CArchiveUnpacker::Unpack(dir / "many.zip", 0, folder.Path(), {}, jobs);
        EXPECT_EQ(result.m_strError, "") << jobs;
        EXPECT_EQ(result.m_vecRefused, std::vector<std::string>{}) << jobs;
        files.push_back(result.m_vecFiles);
        trees.push_back(Tree(folder.Path()));
    }
    // Without this fatal check, files[0][1] could read past the end of a short list.
    ASSERT_EQ(files[0].size(), 100u);
    EXPECT_EQ(files[0][1], "d01/sub/f001.dll");
    // This compares the order too, since m_vecFiles is taken as returned, whereas the trees were
    // sorted and compare only by what exists.
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(trees[1], trees[0]);
}

// 10 GiB of zeros in a few KB: 100 entries that each hold the same bzip2
// stream of 100 MiB. Unpacking stops long before the disk fills.
TEST(ArchiveUnpackerTest, StopsABombEarly) {
    CTempDir dir;
    // The records are packed by hand so that the data is compressed once and reused for each
    // entry. Method 12 is bzip2. The sizes and the checksum are true, so the archive can be
    // stopped only for how much it grows, not for being damaged.
    Python(dir, R"(
import bz2, struct, zlib
size = 100 << 20
data = bz2.compress(bytes(size), 9)
crc = zlib.crc32(bytes(size))
out, central = bytearray(), bytearray()
for i in range(100):
    name = b'f%03d.bin' % i
    offset = len(out)
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 46, 0, 12, 0, 0, crc, len(data), size, len(name), 0) + name + data
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 46, 46, 0, 12, 0, 0, crc, len(data), size, len(name), 0, 0, 0, 0, 0, offset) + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 100, 100, len(central), len(out), 0)
open(')" + dir / "bomb.zip" +
                    R"(', 'wb').write(out + central + end)
)");
    // Makes sure that the input really is a bomb: 100 * 100 MiB out of less than 32 KiB is a
    // growth of over 300,000 times.
    ASSERT_LT(std::filesystem::file_size(dir / "bomb.zip"), 32u << 10);
    std::string why;
    const CPrivateFolder folder(dir / "", why);
    const CArchiveUnpacker::Result result =
        CArchiveUnpacker::Unpack(dir / "bomb.zip", 0, folder.Path(), {});
    EXPECT_THAT(result.m_strError, HasSubstr("grows like a bomb"));
    // Adds up the sizes on disk rather than relying on what the result reports, so that a file cut
    // short by the stop is counted as well.
    uintmax_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if (entry.is_regular_file()) written += entry.file_size();
    // What was written may pass the point set by m_nGrowthFrom by 1 MiB at most.
    EXPECT_LE(written, CArchiveUnpacker::Limits().m_nGrowthFrom + (1u << 20));

    // A lower limit of bytes stops it first, and says so.
    CArchiveUnpacker::Limits limits;
    // 8 MiB is less than one entry's 100 MiB, so the limit has to act in the middle of a file and
    // not just between entries.
    limits.m_nMaxBytes = 8u << 20;
    // A folder of its own, so that files left by the first run cannot affect this one. The test
    // creates it, as no CPrivateFolder does so here.
    const std::string again = (dir / "again") + "/";
    std::filesystem::create_directory(again);
    EXPECT_THAT(CArchiveUnpacker::Unpack(dir / "bomb.zip", 0, again, limits).m_strError,
                HasSubstr("more than 8 MiB would be unpacked"));
}

// A million entries: the unpacking ends at the entry limit, in bounded time.
TEST(ArchiveUnpackerTest, StopsAnArchiveOfAMillionEntries) {
    CTempDir dir;
    // Each entry is an empty stored file with a six-digit name, costing 30 + 6 bytes for its local
    // header and 46 + 6 in the central directory, about 88 MB in all. The central record is packed
    // before the local one is added, because it needs the offset where that one will start.
    Python(dir, R"(
import struct
out, central = bytearray(), bytearray()
n = 1000000
for i in range(n):
    name = b'%06d' % i
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0, 0, 0, 0, 0, len(out)) + name
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, 0, 0, 0, len(name), 0) + name
# More than 65535 entries: the ZIP64 end records.
zip64_end = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, n, n, len(central), len(out))
locator = struct.pack('<IIQI', 0x07064b50, 0, len(out) + len(central), 1)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
open(')" + dir / "many.zip" +
                    R"(', 'wb').write(out + central + zip64_end + locator + end)
)");
    std::string why;
    const CPrivateFolder folder(dir / "", why);
    // Left at the defaults, and named only so that the count below can be compared with
    // m_nMaxEntries.
    CArchiveUnpacker::Limits limits;
    const CArchiveUnpacker::Result result =
        CArchiveUnpacker::Unpack(dir / "many.zip", 0, folder.Path(), limits);
    EXPECT_THAT(result.m_strError, HasSubstr("more than 100000 entries"));
    // Reaching the limit is an error, but the files unpacked up to then stay in the list: exactly
    // as many as the limit allows.
    EXPECT_EQ(result.m_vecFiles.size(), limits.m_nMaxEntries);
}

TEST(ArchiveUnpackerTest, SaysWhyABrokenArchiveStopped) {
    CTempDir dir;
    // A ZIP's central directory is at its end, so the first half of the file has lost it. Half is
    // taken of the compressed size, whatever the 131072 bytes (256 * 512) of content shrink to.
    Python(dir, R"(
import zipfile
with zipfile.ZipFile(')" +
                    dir / "whole.zip" + R"(', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.dll', bytes(range(256)) * 512)
data = open(')" + dir / "whole.zip" +
                    R"(', 'rb').read()
open(')" + dir / "cut.zip" +
                    R"(', 'wb').write(data[:len(data) // 2])
)");
    std::string why;
    const CPrivateFolder folder(dir / "", why);
    const CArchiveUnpacker::Result result =
        CArchiveUnpacker::Unpack(dir / "cut.zip", 0, folder.Path(), {});
    // Only that there is a message is checked, not its wording.
    EXPECT_NE(result.m_strError, "");
    // A file that could not be read to its end must not be listed as unpacked.
    EXPECT_TRUE(result.m_vecFiles.empty());
}

// --unpack: every module of the tree, searched in its own folder and the
// tree's other folders, with its path inside the installer.
class UnpackFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The comma expression makes the bin folder before WriteFile is entered, as arguments are
        // evaluated before the call. tool.exe needs core.dll, which lies in lib and not beside it,
        // so it is found only if the tree's other folders are searched.
        WriteFile(m_tree / "bin/tool.exe", (std::filesystem::create_directories(m_tree / "bin"),
                                            CPeBuilder::Module("tool.exe", {"core.dll"}, {})));
        std::filesystem::create_directories(m_tree / "lib");
        WriteFile(m_tree / "lib/core.dll", CPeBuilder::SimpleDll("core.dll", {"F"}));
        // Its import gone.dll is nowhere in the tree, so whenever this file is packed a missing
        // module is reported.
        WriteFile(m_tree / "lib/lonely.dll", CPeBuilder::Module("lonely.dll", {"gone.dll"}, {}));
        WriteText(m_tree / "readme.txt", "not a module");
    }
    // A ZIP of the tree's files (only those named), each under prefix.
    std::vector<uint8_t> Zip(const std::vector<std::string>& names,
                             const std::string& prefix = {}) {
        // The / binds tighter than the +, so m_dir / "t.zip" is a whole path before the text is
        // joined to it. Each call replaces t.zip, and the caller gets its bytes, to write under
        // another name or to append to a stub.
        std::string script = "import zipfile\nwith zipfile.ZipFile('" + m_dir / "t.zip" +
                             "', 'w', zipfile.ZIP_DEFLATED) as z:\n";
        for (const std::string& name : names)
            script += "    z.write('" + m_tree / name + "', '" + prefix + name + "')\n";
        Python(m_dir, script);
        std::ifstream in(m_dir / "t.zip", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Archives and scripts go into m_dir and the files to pack into m_tree, so that an archive
    // does not end up among its own input.
    CTempDir m_dir;
    CTempDir m_tree;
};

TEST_F(UnpackFormTest, ListsEachModuleWithItsPathInsideTheArchive) {
    WriteFile(m_dir / "setup.zip", Zip({"bin/tool.exe", "lib/core.dll", "readme.txt"}, "{app}/"));
    // The private folder is made in $TMPDIR, and gone afterwards.
    CTempDir tmp;
    const CliRun found =
        Cli("--unpack " + Quote(m_dir / "setup.zip"), "TMPDIR=" + Quote(tmp.Path()) + " ");
    // Has to be checked after the run has ended: the tool must have cleared its private folder
    // from the TMPDIR it was given.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    EXPECT_EQ(found.m_nExit, 0) << found.m_strErr;
    // Each line is the archive's path, a colon and the path inside it. readme.txt was packed but
    // gets no line, since it is not a module.
    EXPECT_EQ(found.m_strOut, m_dir / "setup.zip:{app}/bin/tool.exe: all found\n" + m_dir.Path() +
                                  "setup.zip:{app}/lib/core.dll: all found\n");

    // This time core.dll is left out, so tool.exe fails too. The exit status turns to 1, and the
    // missing names are printed in capitals.
    WriteFile(m_dir / "setup.zip", Zip({"bin/tool.exe", "lib/lonely.dll"}));
    const CliRun missing = Cli("--unpack " + Quote(m_dir / "setup.zip"));
    EXPECT_EQ(missing.m_nExit, 1) << missing.m_strErr;
    EXPECT_EQ(missing.m_strOut, m_dir / "setup.zip:bin/tool.exe: missing CORE.DLL (not found)\n" +
                                    m_dir.Path() +
                                    "setup.zip:lib/lonely.dll: missing GONE.DLL (not found)\n");
}

// Each archive format through its own Debian tool: the same tree, the same lines.
TEST_F(UnpackFormTest, ReadsEachArchiveFormatAsTheSameTree) {
    struct Case {
        const char* m_szTool;
        std::string m_strFile;
        std::string m_strMake;  // run in the tree
    };
    // The tree is the working directory for each command, so the archives store bin/tool.exe and
    // not a path from the root of the file system.
    const std::string tree = Quote(m_tree.Path());
    const std::vector<Case> cases = {
        {"bsdtar", "setup.7z",
         "bsdtar --format 7zip -cf " + Quote(m_dir / "setup.7z") + " bin lib"},
        {"bsdtar", "setup.iso",
         "bsdtar --format iso9660 -cf " + Quote(m_dir / "setup.iso") + " bin lib"},
        {"bsdtar", "setup.zip",
         "bsdtar --format zip -cf " + Quote(m_dir / "setup.zip") + " bin lib"},
        {"gcab", "setup.cab",
         "gcab -c " + Quote(m_dir / "setup.cab") + " bin/tool.exe lib/core.dll lib/lonely.dll"},
    };
    for (const Case& c : cases) {
        // A missing tool counts as a failure, not a skip, but the loop goes on so that the other
        // formats are still tested.
        if (std::system((std::string("command -v ") + c.m_szTool + " >/dev/null").c_str()) != 0) {
            ADD_FAILURE() << c.m_szTool << " is not installed (scripts/common.sh lists it)";
            continue;
        }
        ASSERT_EQ(std::system(("cd " + tree + " && " + c.m_strMake + " >/dev/null").c_str()), 0)
            << c.m_strMake;
        const CliRun run = Cli("--unpack " + Quote(m_dir / c.m_strFile));
        EXPECT_EQ(run.m_nExit, 1) << c.m_strFile << ": " << run.m_strErr;
        const std::string shown = m_dir / c.m_strFile;
        // One expected text serves all four formats, so a difference in entry order or in how a
        // format stores its folders would show. The exit status is 1 because of lonely.dll.
        EXPECT_EQ(run.m_strOut, shown + ":bin/tool.exe: all found\n" + shown +
                                    ":lib/core.dll: all found\n" + shown +
                                    ":lib/lonely.dll: missing GONE.DLL (not found)\n")
            << c.m_strFile;
    }
}

// An MSI database made by wixl: each file where its component's directory
// puts it, a folder right under the root named by its key; a directory
// named ".." is refused.
TEST_F(UnpackFormTest, PutsEachFileOfAnMsiWhereItsDirectorySays) {
    if (std::system("command -v wixl >/dev/null") != 0)
        GTEST_FAIL() << "wixl is not installed (scripts/common.sh lists it)";
    // Builds an MSI whose second directory is called libName; that name is the only difference
    // between the good and the hostile package. The lambda returns nothing, which ASSERT_EQ
    // requires. A failure in it ends the lambda but not the test.
    const auto make = [&](const std::string& libName, const std::string& msi) {
        const std::string wxs = m_dir / "setup.wxs";
        std::ofstream(wxs) << R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tool" Language="1033" Version="1.0.0" Manufacturer="Ornavue"
           UpgradeCode="12345678-1234-1234-1234-123456789012">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="data.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Tool">
          <Directory Id="BINDIR" Name="bin">
            <Component Id="C1" Guid="12345678-1234-1234-1234-123456789013">
              <File Id="F1" Name="tool.exe" Source="bin/tool.exe"/>
            </Component>
          </Directory>
          <Directory Id="LIBDIR" Name=")" +
                                  libName + R"(">
            <Component Id="C2" Guid="12345678-1234-1234-1234-123456789014">
              <File Id="F2" Name="core.dll" Source="lib/core.dll"/>
            </Component>
          </Directory>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="C1"/><ComponentRef Id="C2"/></Feature>
  </Product>
</Wix>
)";
        // wixl takes the files' sources relative to where it runs.
        ASSERT_EQ(std::system(("cd " + Quote(m_tree.Path()) + " && wixl -o " + Quote(m_dir / msi) +
                               " " + Quote(wxs))
                                  .c_str()),
                  0);
    };
    make("lib", "setup.msi");
    const CliRun run = Cli("--unpack " + Quote(m_dir / "setup.msi"));
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    // ProgramFilesFolder has no Name in the source, so its key is shown in braces, while Tool
    // comes from the Name of INSTALLDIR.
    const std::string shown = m_dir / "setup.msi:{ProgramFilesFolder}/Tool/";
    EXPECT_EQ(run.m_strOut,
              shown + "bin/tool.exe: all found\n" + shown + "lib/core.dll: all found\n");

    make("..", "hostile.msi");
    const CliRun hostile = Cli("--unpack " + Quote(m_dir / "hostile.msi"));
    EXPECT_EQ(hostile.m_nExit, 1) << hostile.m_strErr;
    // The path would come out at {ProgramFilesFolder}/core.dll, still inside the tree. It is
    // refused all the same: a ".." part is not resolved first and judged afterwards.
    EXPECT_THAT(hostile.m_strErr,
                HasSubstr("{ProgramFilesFolder}/Tool/../core.dll: a \"..\" part"));
    // With core.dll refused, tool.exe has lost its import, which is why the run exits with 1 and
    // not 0.
    EXPECT_EQ(hostile.m_strOut, m_dir /
                                    "hostile.msi:{ProgramFilesFolder}/Tool/bin/tool.exe: "
                                    "missing CORE.DLL (not found)\n");
}

// An NSIS installer made by makensis, read through 7-Zip: $INSTDIR is the root.
TEST_F(UnpackFormTest, ReadsAnNsisInstallerThroughSevenZip) {
    for (const char* tool : {"makensis", "7z"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            GTEST_FAIL() << tool << " is not installed (scripts/common.sh lists it)";
    // The script is written into the tree because its File lines name their sources relative to
    // it. The installer itself goes to m_dir.
    std::ofstream(m_tree / "setup.nsi") << "OutFile \"" << m_dir / "setup.exe"
                                        << "\"\n"
                                        << "InstallDir \"$PROGRAMFILES\\Tool\"\n"
                                           "Section\n"
                                           "  SetOutPath \"$INSTDIR\\bin\"\n"
                                           "  File \"bin/tool.exe\"\n"
                                           "  SetOutPath \"$INSTDIR\\lib\"\n"
                                           "  File \"lib/core.dll\"\n"
                                           "  File \"lib/lonely.dll\"\n"
                                           "SectionEnd\n";
    ASSERT_EQ(std::system(
                  ("cd " + Quote(m_tree.Path()) + " && makensis -V1 setup.nsi >/dev/null").c_str()),
              0);
    // Checked on its own, so that a failure to recognise the installer can be told from a failure
    // to unpack it.
    EXPECT_EQ(CInstallerProbe::Probe(m_dir / "setup.exe").m_eFormat, Format::Nsis);
    const CliRun run = Cli("--unpack " + Quote(m_dir / "setup.exe"));
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
    const std::string shown = m_dir / "setup.exe:";
    EXPECT_EQ(run.m_strOut, shown + "bin/tool.exe: all found\n" + shown +
                                "lib/core.dll: all found\n" + shown +
                                "lib/lonely.dll: missing GONE.DLL (not found)\n");
}

// The bounded runner of the unpacking tools stops one that writes on and on
// when its watch says so, and says why.
TEST(ToolRunnerTest, StopsAToolWhenItsWatchSaysSo) {
    CTempDir dir;
    const std::string out = dir / "out";
    CToolRunner::Bounds bounds;
    // Twice the 30 seconds allowed further down, so a run that ended only at this time limit would
    // fail the test. It has to be the watch that stops the tool.
    bounds.m_nSeconds = 60;
    // The watch returns the reason to stop, or an empty text to let the tool go on. The runner
    // adds "; stopped" to that reason.
    bounds.m_fnWatch = [&]() -> std::string {
        std::error_code ec;
        return std::filesystem::file_size(out, ec) > 4096 ? "wrote too much" : "";
    };
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = CToolRunner::RunBounded(
        {"sh", "-c", "while :; do echo 0123456789 >> " + Quote(out) + "; done"}, bounds);
    // A stopped tool yields no output at all, which differs from a tool that ran to its end and
    // printed nothing.
    EXPECT_FALSE(run.m_optOut);
    EXPECT_EQ(run.m_strWhy, "wrote too much; stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // Without a watch the same bounds let a short command finish. echo ends its line with a
    // newline, and the expected text has none, so the runner strips it.
    bounds.m_fnWatch = {};
    EXPECT_EQ(CToolRunner::RunBounded({"echo", "done"}, bounds).m_optOut, "done");
}

// --unpack --batch: the batch's line of each module, every path in the
// private tree written as the installer's.
TEST_F(UnpackFormTest, WritesTheBatchLineOfEachModuleWithItsInnerPaths) {
    WriteFile(m_dir / "setup.zip",
              Zip({"bin/tool.exe", "lib/core.dll", "lib/lonely.dll", "readme.txt"}));
    const std::string zip = m_dir / "setup.zip";
    const CliRun run = Cli("--unpack --batch --compact " + Quote(zip));
    EXPECT_EQ(run.m_nExit, 1) << run.m_strErr;
    std::istringstream in(run.m_strOut);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Four files were packed but only three are modules. The check is fatal because the lines are
    // indexed next.
    ASSERT_EQ(lines.size(), 3u) << run.m_strOut;
    EXPECT_THAT(lines[0], HasSubstr("{\"file\": \"" + zip + ":bin/tool.exe\""));
    // The first line also says where the import of tool.exe was found, and that path too must be
    // given inside the installer.
    EXPECT_THAT(lines[0], HasSubstr("\"path\": \"" + zip + ":lib/core.dll\""));
    EXPECT_THAT(lines[1], HasSubstr("{\"file\": \"" + zip + ":lib/core.dll\""));
    EXPECT_THAT(lines[2], HasSubstr("{\"file\": \"" + zip + ":lib/lonely.dll\""));
    // No name of the temporary tree may show through anywhere in the output, not just in the
    // fields checked above.
    EXPECT_EQ(run.m_strOut.find("ornavue-unpack-"), std::string::npos);
    // --index cannot be combined with --unpack --batch: the run is refused with 2, the status also
    // used for files that can't be unpacked, and not with 1, which reports missing modules.
    EXPECT_EQ(Cli("--unpack --index " + Quote(m_dir / "i.db") + " --batch " + Quote(zip)).m_nExit,
              2);
}

// --unpack --ship: what the installer fails to bring; a Visual C++
// redistributable in it provides the DLLs of its run time, for its machine.
TEST_F(UnpackFormTest, ShipSaysWhatTheInstallerFailsToBring) {
    WriteFile(m_tree / "bin/app.exe",
              CPeBuilder().Set64Bit().AddImport({"vcruntime140.dll", {{"memset", 0, 0}}}).Build());
    // These three images are empty apart from their machine type, so a redistributable is
    // recognised by its file name and not by any DLLs inside it.
    WriteFile(m_tree / "vc_redist.x64.exe", CPeBuilder().Set64Bit().Build());
    WriteFile(m_tree / "vc_redist.x86.exe", CPeBuilder().Build());
    WriteFile(m_tree / "vcredist_x64.exe", CPeBuilder().Set64Bit().Build());
    struct Case {
        std::vector<std::string> m_vecFiles;
        int m_nExit;
        std::string m_strOut;
    };
    // The cases change one thing at a time: the import is unmet, then met by the x64
    // redistributable, then accompanied only by ones that do not fit. The last has no such need
    // and gets the line for a complete installer.
    const std::vector<Case> cases = {
        {{"bin/app.exe"},
         1,
         ": fails to bring vcruntime140.dll: not found (needed by bin/app.exe)\n"},
        {{"bin/app.exe", "vc_redist.x64.exe"},
         0,
         ": brings vcruntime140.dll: provided by the installer's vc_redist.x64.exe (needed by "
         "bin/app.exe)\n"},
        // Another machine's, or an older run time's installer, does not.
        {{"bin/app.exe", "vc_redist.x86.exe", "vcredist_x64.exe"},
         1,
         ": fails to bring vcruntime140.dll: not found (needed by bin/app.exe)\n"},
        {{"bin/tool.exe", "lib/core.dll"}, 0, ": brings everything its modules need\n"},
    };
    for (const Case& c : cases) {
        WriteFile(m_dir / "setup.zip", Zip(c.m_vecFiles));
        const CliRun run = Cli("--unpack --ship " + Quote(m_dir / "setup.zip"));
        EXPECT_EQ(run.m_nExit, c.m_nExit) << c.m_vecFiles.back() << run.m_strErr;
        const std::string out = run.m_strOut;
        // The path and the expected text are joined before the comparison, so the line must name
        // this archive. Other output around it is allowed.
        EXPECT_THAT(out, HasSubstr(m_dir / "setup.zip" + c.m_strOut)) << c.m_vecFiles.back();
    }
}

TEST_F(UnpackFormTest, OpensASelfExtractorsArchiveAfterItsStub) {
    // The ZIP was made as a file of its own, so the offsets in it count from its first byte and
    // not from the start of setup.exe. It can be read only from the place where the stub ends.
    WriteFile(m_dir / "setup.exe",
              CPeBuilder().SetOverlay(Zip({"bin/tool.exe", "lib/core.dll"})).Build());
    const CliRun run = Cli("--unpack " + Quote(m_dir / "setup.exe"));
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    EXPECT_THAT(run.m_strOut, HasSubstr("setup.exe:bin/tool.exe: all found\n"));
    // Without --unpack it is the stub that is analysed.
    EXPECT_EQ(Cli(Quote(m_dir / "setup.exe")).m_nExit, 0);
}

TEST_F(UnpackFormTest, RefusesWhatItCannotUnpack) {
    struct Case {
        std::string m_strName;
        std::vector<uint8_t> m_bytes;
        std::string m_strSays;
    };
    // Two of these get past the probe and fail later: x.msi has the signature of its format but no
    // database behind it, and nsis.exe has a header that 7z then rejects. cut.zip stops within its
    // first local header, and for it the message only has to mention --unpack.
    const std::vector<Case> cases = {
        {"plain.exe", CPeBuilder().Build(), "not an installer or archive"},
        {"notes.zip", Bytes("text"), "not an installer or archive"},
        {"x.msi", Bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "not an MSI database"},
        {"nsis.exe",
         CPeBuilder()
             .SetOverlay(Bytes(std::string(512, '\0') +
                               std::string("\0\0\0\0\xEF\xBE\xAD\xDENullsoftInst", 20)))
             .Build(),
         "7z exited with status"},
        {"cut.zip", Bytes(std::string("PK\3\4\x14\0\0\0", 8)), "--unpack"},
    };
    for (const Case& c : cases) {
        WriteFile(m_dir / c.m_strName, c.m_bytes);
        const CliRun run = Cli("--unpack " + Quote(m_dir / c.m_strName));
        // Status 2 with nothing on standard output keeps "could not be examined" apart from 1,
        // where modules were examined and some import was missing.
        EXPECT_EQ(run.m_nExit, 2) << c.m_strName;
        EXPECT_THAT(run.m_strErr, HasSubstr(c.m_strSays)) << c.m_strName;
        EXPECT_EQ(run.m_strOut, "") << c.m_strName;
    }
    // The batch form must refuse in the same way, and not report the plain program as a module.
    EXPECT_EQ(Cli("--unpack --batch " + Quote(m_dir / "plain.exe")).m_nExit, 2);
}

TEST_F(UnpackFormTest, WarnsOfEachRefusedEntryEscaped) {
    // The doubled backslash reaches Python as \x1b, so the entry's name holds a real escape
    // character. It also starts with "..", and that is the reason given for refusing it.
    Python(m_dir, "import zipfile\nwith zipfile.ZipFile('" + m_dir / "setup.zip" +
                      "', 'w') as z:\n    z.write('" + m_tree / "lib/core.dll" +
                      "', 'core.dll')\n    z.writestr('../\\x1b[31mevil.dll', b'x')\n");
    const CliRun run = Cli("--unpack " + Quote(m_dir / "setup.zip"));
    // A refused entry is a warning and does not change the status by itself: core.dll was unpacked
    // and lacks nothing.
    EXPECT_EQ(run.m_nExit, 0) << run.m_strErr;
    EXPECT_THAT(run.m_strErr, HasSubstr("evil.dll: a \"..\" part"));
    // A raw escape character in the warning could change the colours of the user's terminal, so
    // the name must be printed in an escaped form.
    EXPECT_EQ(run.m_strErr.find('\x1b'), std::string::npos);
    EXPECT_THAT(run.m_strOut, HasSubstr("setup.zip:core.dll: all found"));
}
