// The CLR metadata reader: a program compiled by Mono's C# compiler, the
// framework's own assemblies checked against monodis, and broken tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/clr/ClrMetadata.h"
#include "analysis/pe/clr/Sha1.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

// The macro comes from the build. File names are appended to it with no separator, so its value
// has to end in a slash.
const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

// Gives nullopt both when the file does not open as an image and when the reader finds no CLR
// metadata in it, so a caller cannot tell the two apart. The diagnostics pointer is handed on as
// it is, and several tests pass null when they do not look at the messages.
std::optional<ClrInfo> ReadClr(const std::string& path, std::vector<std::string>* diagnostics) {
    std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return std::nullopt;
    return CClrMetadata::Read(*image, diagnostics);
}

// Runs the command through the shell and returns its standard output. The exit status is dropped,
// and a pipe that does not open gives the same empty string as a command that prints nothing. The
// tests rely on that when they take an empty answer from "command -v monodis" as a tool that is
// not installed.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        pclose(pipe);
    }
    return out;
}

// Collects capture group 1 of each match, in text order, so the pattern needs at least one group.
// The regex is a named local because sregex_iterator keeps a pointer to it and would dangle on a
// temporary.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.push_back((*it)[1]);
    return found;
}

}  // namespace

TEST(ClrMetadataTest, ReadsWhatACompiledProgramReferences) {
    std::vector<std::string> diagnostics;
    const auto clr = ReadClr(kFixtures + "managed/managedapp.exe", &diagnostics);
    ASSERT_TRUE(clr);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector here.
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
    EXPECT_EQ(clr->m_strRuntimeVersion, "v4.0.30319");
    EXPECT_TRUE(clr->m_nFlags & ClrInfo::kIlOnly);
    ASSERT_TRUE(clr->m_optAssembly);
    EXPECT_EQ(clr->m_optAssembly->m_strName, "managedapp");
    std::vector<std::string> refs;
    for (const auto& ref : clr->m_vecAssemblyRefs)
        refs.push_back(ref.m_strName + " " + ref.m_strVersion + " " + ref.m_strPublicKeyToken);
    EXPECT_EQ(refs,
              (std::vector<std::string>{"System.Xml 4.0.0.0 b77a5c561934e089", "Helper 2.1.0.0 ",
                                        "Absent 1.0.0.0 ", "mscorlib 4.0.0.0 b77a5c561934e089"}));
    // The size is asserted, not just expected, since the lines after it index element 0.
    ASSERT_EQ(clr->m_vecModuleRefs.size(), 1u);
    EXPECT_EQ(clr->m_vecModuleRefs[0].m_strName, "beta.dll");
    ASSERT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions.size(), 1u);
    EXPECT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions[0].m_strName, "BetaOne");

    // The EntryPoint of a declaration names the function; both spellings of alpha.
    const auto helper = ReadClr(kFixtures + "managed/Helper.dll", nullptr);
    ASSERT_TRUE(helper && helper->m_optAssembly);
    EXPECT_EQ(helper->m_optAssembly->m_strVersion, "2.1.0.0");
    // The order of modules and of the functions within them is part of the check. "alpha.dll" and
    // "alpha" remain two ModuleRefs, each with its own function, because the reader keeps a name
    // as the metadata spells it.
    std::vector<std::string> calls;
    for (const auto& ref : helper->m_vecModuleRefs)
        for (const auto& f : ref.m_vecFunctions) calls.push_back(ref.m_strName + "!" + f.m_strName);
    EXPECT_EQ(calls, (std::vector<std::string>{"alpha.dll!AlphaOne", "alpha!AlphaNope"}));

    // A native module has no CLR header at all.
    EXPECT_FALSE(ReadClr(kFixtures + "alpha.dll", nullptr));
}

// Every AssemblyRef, ModuleRef and ImplMap name of the framework's own
// assemblies, as Mono's disassembler reads them.
TEST(ClrMetadataTest, AgreesWithMonodisOnTheFrameworksAssemblies) {
    if (Output("command -v monodis").empty()) GTEST_SKIP() << "monodis (mono-utils) not installed";
    size_t files = 0, refs = 0, moduleRefs = 0, implMaps = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/mono/4.5")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".dll" && entry.path().extension() != ".exe") continue;
        const auto clr = ReadClr(path, nullptr);
        // Files that yield no CLR metadata are left out before they are counted. The check on the
        // count after the loop therefore fails if nothing in the folder could be read.
        if (!clr) continue;
        SCOPED_TRACE(path);
        ++files;
        std::vector<std::string> ours;
        // Version comes first here, unlike in the test above, to match the order in which the text
        // from monodis is put together below. Both sides are vectors, so row order and repeated
        // rows count too.
        for (const auto& ref : clr->m_vecAssemblyRefs)
            ours.push_back(ref.m_strVersion + " " + ref.m_strName + " " + ref.m_strPublicKeyToken);
        std::vector<std::string> theirs;
        const std::string listing = Output("monodis --assemblyref '" + path + "' 2>/dev/null");
        // The token as monodis dumps it: "0x00000000: B7 7A 5C 56 19 34 E0 89 ".
        const std::regex re(
            "\\d+: Version=(\\S+)\n\tName=([^\n]*)\n\tFlags=\\S+\n\tPublic Key:\n"
            "(?:0x00000000: ((?:[0-9A-F]{2} ){8})\n)?");
        // Group 1 is the version, 2 the name and 3 the token's eight bytes. Group 3 is optional,
        // and when it takes no part str() is empty, which matches our empty token. Otherwise the
        // spaces go and the letters are lowered: "B7 7A 5C 56 19 34 E0 89 " becomes
        // "b77a5c561934e089".
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), re);
             it != std::sregex_iterator(); ++it) {
            std::string token;
            for (char c : (*it)[3].str())
                if (c != ' ') token += static_cast<char>(std::tolower(c));
            theirs.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + token);
        }
        EXPECT_EQ(ours, theirs);
        refs += theirs.size();
        std::vector<std::string> ourModules;
        size_t ourFunctions = 0;
        for (const auto& ref : clr->m_vecModuleRefs) {
            ourModules.push_back(ref.m_strName);
            ourFunctions += ref.m_vecFunctions.size();
        }
        // The pattern wants a line break before the row number, so a heading on the first line of
        // the listing is not taken for a row.
        EXPECT_EQ(ourModules, Matches(Output("monodis --moduleref '" + path + "' 2>/dev/null"),
                                      "\\n\\d+: ([^\\n]*)"));
        moduleRefs += ourModules.size();
        // Each declaration's function, attributes and DLL; overloads of one
        // function are one row here, where monodis lists each declaration.
        std::set<std::string> ourMaps, theirMaps;
        for (const auto& ref : clr->m_vecModuleRefs)
            for (const auto& f : ref.m_vecFunctions)
                ourMaps.insert(f.m_strName + " " + ref.m_strName + " " +
                               std::to_string(f.m_nFlags));
        const std::string maps = Output("monodis --implmap '" + path + "' 2>/dev/null");
        // The lookahead leaves the closing line break unread, because the next match has to begin
        // with it. If the pattern consumed it, every second row of adjacent ones would be skipped.
        // The groups are the attributes in decimal, the function and the DLL, put back below in
        // the order used for our own set.
        const std::regex map("\\n\\d+: [^\\n]* (\\d+) \\((\\S+) ([^\\n]*)\\)(?=\\n)");
        for (auto it = std::sregex_iterator(maps.begin(), maps.end(), map);
             it != std::sregex_iterator(); ++it)
            theirMaps.insert((*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[1].str());
        EXPECT_EQ(ourMaps, theirMaps);
        // A set drops repeats, so equal sizes show that the reader listed no combination of
        // function, module and flags twice.
        EXPECT_EQ(ourMaps.size(), ourFunctions);
        implMaps += theirMaps.size();
    }
    EXPECT_GT(files, 0u);
    // The totals go into the test report, where a run that compared few rows can be told from one
    // that compared many.
    RecordProperty("assemblies", static_cast<int>(files));
    RecordProperty("assembly_refs", static_cast<int>(refs));
    RecordProperty("module_refs", static_cast<int>(moduleRefs));
    RecordProperty("implmap_rows", static_cast<int>(implMaps));
}

// The SHA-1 of known messages (within a block, across two, a block's
// length exactly), and the tokens of keys: the ECMA key's, and those of the
// keys Mono's global assembly cache names its folders by
// (NAME/VERSION__TOKEN), each key as monodis dumps it.
TEST(ClrMetadataTest, PublicKeyTokensAreTheRunTimes) {
    // Writes the high half of each byte first, so 0xDA becomes "da".
    const auto hex = [](const CSha1::Digest& d) {
        std::string text;
        for (uint8_t b : d) {
            text += "0123456789abcdef"[b >> 4];
            text += "0123456789abcdef"[b & 15];
        }
        return text;
    };
    const auto sha1 = [&](const std::string& text) {
        return hex(CSha1::Of(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    EXPECT_EQ(sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // SHA-1 padding adds at least nine bytes, a marker and an eight-byte length. These 56
    // characters therefore spill into a second 64-byte block, while 55 would still fit in one. The
    // 64 characters below fill a block and leave the second to padding alone, and 1000 make
    // fifteen full blocks with 40 bytes over.
    EXPECT_EQ(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha1(std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
    EXPECT_EQ(sha1(std::string(1000, 'a')), "291e9a6c66994949b57ba5e650361e98fc36b1ba");

    // This key is checked ahead of the skip below, so the token calculation is tested even where
    // monodis is not installed.
    EXPECT_EQ(CClrMetadata::PublicKeyToken({0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}),
              "b77a5c561934e089");
    if (Output("command -v monodis").empty()) GTEST_SKIP() << "monodis (mono-utils) not installed";
    size_t keys = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/lib/mono/gac")) {
        if (entry.path().extension() != ".dll") continue;
        const std::string folder = entry.path().parent_path().filename().string();
        const std::string token = folder.substr(folder.rfind('_') + 1);
        const std::string dump =
            Output("monodis --assembly '" + entry.path().string() + "' 2>/dev/null");
        std::vector<uint8_t> key;
        const std::regex line("0x[0-9a-f]{8}: ((?:[0-9A-F]{2} )+)");
        // A long key is dumped over several lines, and their bytes are joined in order. Each byte
        // takes three characters, two digits and a space, so a line of 16 bytes has 48 characters
        // and i runs from 0 to 45. At 48 the condition compares 50 with 49 and the loop ends.
        for (auto it = std::sregex_iterator(dump.begin(), dump.end(), line);
             it != std::sregex_iterator(); ++it)
            for (size_t i = 0; i + 2 < it->str(1).size() + 1; i += 3)
                key.push_back(
                    static_cast<uint8_t>(std::stoul(it->str(1).substr(i, 2), nullptr, 16)));
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(CClrMetadata::PublicKeyToken(key), token);
        ++keys;
    }
    EXPECT_GT(keys, 0u);
}

// References and P/Invoke declarations in each form, in a synthetic image:
// a reference by token keeps it, one by its whole key gets the key's token;
// the calling conventions and other attributes become words; a mixed-mode
// image's calls into its own code name an empty ModuleRef.
TEST(ClrMetadataTest, ReadsKeysConventionsAndOwnCode) {
    const std::vector<uint8_t> ecma = {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> token = {0xb0, 0x3f, 0x5f, 0x7f, 0x11, 0xd5, 0x0a, 0x3a};
    // At 300 bytes the key is longer than the 127 that a one-byte blob length can express, so the
    // reader has to decode the two-byte form as well. The fill wraps at 256: byte 37 is 259,
    // stored as 3.
    std::vector<uint8_t> longKey(300);
    for (size_t i = 0; i < longKey.size(); ++i) longKey[i] = static_cast<uint8_t>(i * 7);
    ClrSpec spec;
    spec.m_assemblyRefs = {{"ByToken", {4, 0, 0, 0}, 0, token},
                           {"ByKey", {4, 0, 0, 0}, ClrInfo::kAssemblyPublicKey, ecma},
                           {"ByLongKey", {1, 2, 3, 4}, ClrInfo::kAssemblyPublicKey, longKey},
                           {"KeyFlagNoKey", {1, 0, 0, 0}, ClrInfo::kAssemblyPublicKey, {}},
                           {"Plain", {1, 0, 0, 0}, 0, {}}};
    spec.m_moduleRefs = {"native.dll", ""};
    struct Case {
        uint16_t m_nFlags;
        std::vector<std::string> m_vecWords;
    };
    // The bits under 0x0700 hold the calling convention and give the first word: none for zero,
    // and a numbered word for a value without a name. Further bits add theirs, so 0x1120 is 0x0100
    // for winapi, 0x0020 for no_best_fit and 0x1000 for throw_on_unmappable_char. The character
    // set and the no-mangle bit add no word.
    const Case cases[] = {
        {0x0100, {"winapi"}},
        {0x0200, {"cdecl"}},
        {0x0300, {"stdcall"}},
        {0x0400, {"thiscall"}},
        {0x0500, {"fastcall"}},
        {0x0000, {}},
        {0x0700, {"calling_convention_7"}},
        {0x0140 | ClrInfo::kCharSetUnicode | ClrInfo::kNoMangle, {"winapi", "supports_last_error"}},
        {0x0210, {"cdecl", "best_fit"}},
        {0x1120, {"winapi", "no_best_fit", "throw_on_unmappable_char"}},
        {0x2100, {"winapi", "no_throw_on_unmappable_char"}},
    };
    // The last field is a row number in the ModuleRef table, which counts from 1: 1 is
    // "native.dll" and 2 is the empty name. The declarations share one function name, so only
    // their flags can keep them apart.
    for (const Case& c : cases) spec.m_implMaps.push_back({c.m_nFlags, "Native", 1});
    spec.m_implMaps.push_back({0x0100, "OwnCode", 2});
    spec.m_bMixedMode = true;
    CTempDir dir;
    WriteFile(dir / "synth.dll", CPeBuilder().SetClr(spec).Build());
    std::vector<std::string> diagnostics;
    const auto clr = ReadClr(dir / "synth.dll", &diagnostics);
    ASSERT_TRUE(clr);
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
    EXPECT_FALSE(clr->m_nFlags & ClrInfo::kIlOnly);
    std::vector<std::string> refs;
    for (const auto& ref : clr->m_vecAssemblyRefs) refs.push_back(ref.Text());
    EXPECT_EQ(refs,
              (std::vector<std::string>{
                  "ByToken 4.0.0.0 token b03f5f7f11d50a3a", "ByKey 4.0.0.0 token b77a5c561934e089",
                  "ByLongKey 1.2.3.4 token " + CClrMetadata::PublicKeyToken(longKey),
                  "KeyFlagNoKey 1.0.0.0", "Plain 1.0.0.0"}));
    // The texts above show a token for both forms, so this flag is what tells a reference that
    // stores its whole key from one that stores the token.
    EXPECT_TRUE(clr->m_vecAssemblyRefs[1].m_bFullKey);
    EXPECT_FALSE(clr->m_vecAssemblyRefs[0].m_bFullKey);
    // Declarations that differ only in their attributes stay apart.
    ASSERT_EQ(clr->m_vecModuleRefs.size(), 2u);
    // The loop below pairs function i with case i, which needs equal counts and the declarations
    // kept in table order.
    ASSERT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].m_nFlags);
        EXPECT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions[i].FlagWords(), cases[i].m_vecWords);
    }
    EXPECT_EQ(clr->m_vecModuleRefs[1].m_strName, "");
    ASSERT_EQ(clr->m_vecModuleRefs[1].m_vecFunctions.size(), 1u);
    EXPECT_EQ(clr->m_vecModuleRefs[1].m_vecFunctions[0].m_strName, "OwnCode");
}

namespace {

// The file offset of the tables stream's row counts in a compiled assembly:
// found the way a reader would, from the "#~" stream header after "BSJB".
size_t RowCountsOffset(const std::vector<uint8_t>& bytes, size_t& root) {
    const uint8_t bsjb[] = {'B', 'S', 'J', 'B'};
    root = std::search(bytes.begin(), bytes.end(), bsjb, bsjb + 4) - bytes.begin();
    uint32_t versionLength;
    std::memcpy(&versionLength, &bytes[root + 12], 4);
    // The version text starts 16 bytes after the signature, and four bytes of flags and stream
    // count come between it and the first stream header.
    size_t at = root + 16 + versionLength + 4;
    for (int s = 0; s < 8; ++s) {
        uint32_t offset;
        std::memcpy(&offset, &bytes[at], 4);
        const std::string name(reinterpret_cast<const char*>(&bytes[at + 8]));
        // The row counts start after the stream's fixed 24-byte head, so a real result is at least
        // 24 and cannot be mistaken for the 0 of a failed search.
        if (name == "#~") return root + offset + 24;
        // A header is two 32-bit fields and a name with its NUL, padded to a multiple of four:
        // "#~" takes 4 bytes, "#Strings" takes 12.
        at += 8 + ((name.size() + 4) & ~size_t{3});
    }
    return 0;
}

}  // namespace

// Broken metadata ends in a diagnostic and bounded reads, never a crash.
TEST(ClrMetadataTest, BrokenMetadataIsBoundedAndSaysWhy) {
    const std::vector<uint8_t> good = ReadFile(kFixtures + "managed/managedapp.exe");
    size_t root = 0;
    const size_t counts = RowCountsOffset(good, root);
    ASSERT_GT(counts, 0u);
    struct Case {
        const char* m_szName;
        std::function<void(std::vector<uint8_t>&)> m_fnBreak;
        const char* m_szDiagnostic;
    };
    // Each edit changes a single thing. Filling the version length with 0x7F makes it 0x7F7F7F7F,
    // which is far past the file yet still positive as a signed number. An empty diagnostic means
    // that no particular message is demanded, only the bounds on what was read.
    const Case cases[] = {
        {"no signature", [&](auto& b) { b[root] = 'X'; }, "no BSJB signature"},
        {"every row count huge",
         [&](auto& b) {
             for (size_t i = 0; i < 6; ++i) std::memset(&b[counts + 4 * i], 0xFF, 4);
         },
         "rows declared"},
        {"version string longer than the metadata",
         [&](auto& b) { std::memset(&b[root + 12], 0x7F, 4); }, "version string runs past"},
        {"the file ends inside the tables", [&](auto& b) { b.resize(counts + 40); }, ""},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        // Each case starts from a fresh copy, so one case's damage does not carry over into the
        // next.
        std::vector<uint8_t> bytes = good;
        c.m_fnBreak(bytes);
        WriteFile(dir / "broken.exe", bytes);
        std::vector<std::string> diagnostics;
        const auto clr = ReadClr(dir / "broken.exe", &diagnostics);
        if (!clr) continue;  // the cut file no longer holds the CLR header
        EXPECT_LE(clr->m_vecAssemblyRefs.size(), CClrMetadata::kMaxRows);
        for (const auto& ref : clr->m_vecAssemblyRefs)
            EXPECT_LE(ref.m_strName.size(), CClrMetadata::kMaxName);
        if (*c.m_szDiagnostic) {
            ASSERT_FALSE(diagnostics.empty());
            // Only the first message is compared, so the reader has to report the cause before
            // anything that follows from it.
            EXPECT_NE(diagnostics.front().find(c.m_szDiagnostic), std::string::npos)
                << diagnostics.front();
        }
    }
}

// The run time's spellings of a P/Invoke name: A/W by the character set,
// the decorated stdcall form on x86, nothing else when the spelling is exact.
TEST(ClrMetadataTest, PInvokeNamesBindAsTheRunTimeBindsThem) {
    ExportList exports;
    for (const char* name : {"MessageBoxW", "MessageBoxA", "GetTickCount", "CreateFileA",
                             "_Sleep@4", "Sleepy", "Wide", "WideW"}) {
        // Builds the list by hand. The name's offset and the entry's index are taken from the
        // current sizes, so this has to come before the text and the entry are appended.
        // "MessageBoxW" gets offset 0 and entry 0; with its NUL it takes 12 bytes, so
        // "MessageBoxA" gets 12 and 1.
        exports.m_vecNames.emplace_back(static_cast<uint32_t>(exports.m_strTexts.size()),
                                        static_cast<uint32_t>(exports.m_vecEntries.size()));
        ExportEntry entry;
        entry.m_nName = static_cast<uint32_t>(exports.m_strTexts.size());
        entry.m_nRva = 0x1000;
        exports.m_vecEntries.push_back(entry);
        exports.m_strTexts += name;
        exports.m_strTexts += '\0';
    }
    // Runs once the names are complete and before the first lookup.
    exports.IndexNames();
    const uint16_t ansi = ClrInfo::kCharSetAnsi, unicode = ClrInfo::kCharSetUnicode,
                   automatic = ClrInfo::kCharSetAuto, exact = ClrInfo::kNoMangle,
                   cdecl = ClrInfo::kCallConvCdecl;
    struct Case {
        const char* m_szName;
        uint16_t m_nFlags;
        bool m_bX86;
        const char* m_szBinds;  // the export taken; "" when the name itself; null: missing
    };
    // "Wide" and "WideW" are both exported, so those two cases show which spelling is tried first.
    // "GetTickCount" has no W form and falls back to the plain name. "CreateFile" exists only with
    // an A, which a Unicode declaration does not try, so it stays unbound.
    const Case cases[] = {
        {"MessageBox", unicode, false, "MessageBoxW"},
        {"MessageBox", automatic, false, "MessageBoxW"},
        {"MessageBox", ansi, false, "MessageBoxA"},
        {"MessageBox", 0, false, "MessageBoxA"},       // not specified: ANSI
        {"MessageBox", ansi | exact, false, nullptr},  // exact spelling: no suffix
        {"Wide", unicode, false, "WideW"},             // Unicode tries W first
        {"Wide", ansi, false, ""},                     // ANSI tries the name first
        {"GetTickCount", unicode, false, ""},
        {"CreateFile", unicode, false, nullptr},
        {"Sleep", 0, true, "_Sleep@4"},   // x86 stdcall: decorated
        {"Sleep", 0, false, nullptr},     // not on x64
        {"Sleep", cdecl, true, nullptr},  // nor for cdecl
        {"Sleepy", 0, true, ""},
        {"Sle", 0, true, nullptr},  // a decorated name must be the whole name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.m_szName) + " flags " + std::to_string(c.m_nFlags));
        FunctionInfoArray rows;
        FunctionInfo row;
        row.m_strFunctionName = c.m_szName;
        rows.push_back(row);
        // The outcome shows in two places that have to agree: the returned export, null when
        // nothing binds, and the row itself, which is marked missing or given the resolved name.
        const ExportEntry* target =
            CModuleGraph::CheckPInvokeRow(rows, 0, exports, c.m_nFlags, c.m_bX86);
        EXPECT_EQ(target != nullptr, c.m_szBinds != nullptr);
        EXPECT_EQ(rows.IsMissing(0), c.m_szBinds == nullptr);
        // A null expectation cannot be compared with a string, so the resolved name is checked
        // only for the cases that bind. There an empty name means that the declared spelling
        // itself was found.
        if (c.m_szBinds) {
            EXPECT_EQ(rows[0].m_strResolvedName, c.m_szBinds);
        }
    }
}
