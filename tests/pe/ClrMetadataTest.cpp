// The CLR metadata reader: a program compiled by Mono's C# compiler, the
// framework's own assemblies checked against monodis, and broken tables.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/pe/ClrMetadata.h"
#include "analysis/pe/ExportTable.h"
#include "analysis/pe/FunctionInfo.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

using namespace testpe;

namespace {

const std::string kFixtures = ORNAVUE_FIXTURE_DIR;

std::optional<ClrInfo> ReadClr(const std::string& path, std::vector<std::string>* diagnostics) {
    std::optional<CImageView> image = CImageView::Open(path);
    if (!image) return std::nullopt;
    return CClrMetadata::Read(*image, diagnostics);
}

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
    ASSERT_EQ(clr->m_vecModuleRefs.size(), 1u);
    EXPECT_EQ(clr->m_vecModuleRefs[0].m_strName, "beta.dll");
    ASSERT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions.size(), 1u);
    EXPECT_EQ(clr->m_vecModuleRefs[0].m_vecFunctions[0].m_strName, "BetaOne");

    // The EntryPoint of a declaration names the function; both spellings of alpha.
    const auto helper = ReadClr(kFixtures + "managed/Helper.dll", nullptr);
    ASSERT_TRUE(helper && helper->m_optAssembly);
    EXPECT_EQ(helper->m_optAssembly->m_strVersion, "2.1.0.0");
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
    size_t files = 0, refs = 0, moduleRefs = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/mono/4.5")) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".dll" && entry.path().extension() != ".exe") continue;
        const auto clr = ReadClr(path, nullptr);
        if (!clr) continue;
        SCOPED_TRACE(path);
        ++files;
        std::vector<std::string> ours;
        for (const auto& ref : clr->m_vecAssemblyRefs)
            ours.push_back(ref.m_strVersion + " " + ref.m_strName);
        std::vector<std::string> theirs;
        const std::string listing = Output("monodis --assemblyref '" + path + "' 2>/dev/null");
        const std::regex re("\\d+: Version=(\\S+)\n\tName=([^\n]*)");
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), re);
             it != std::sregex_iterator(); ++it)
            theirs.push_back((*it)[1].str() + " " + (*it)[2].str());
        EXPECT_EQ(ours, theirs);
        refs += theirs.size();
        std::vector<std::string> ourModules;
        size_t ourFunctions = 0;
        for (const auto& ref : clr->m_vecModuleRefs) {
            ourModules.push_back(ref.m_strName);
            ourFunctions += ref.m_vecFunctions.size();
        }
        EXPECT_EQ(ourModules, Matches(Output("monodis --moduleref '" + path + "' 2>/dev/null"),
                                      "\\n\\d+: ([^\\n]*)"));
        moduleRefs += ourModules.size();
        // Overloads of one function are one row here; monodis lists each declaration.
        EXPECT_LE(
            ourFunctions,
            Matches(Output("monodis --implmap '" + path + "' 2>/dev/null"), "\\n(\\d+): ").size());
    }
    EXPECT_GT(files, 0u);
    RecordProperty("assemblies", static_cast<int>(files));
    RecordProperty("assembly_refs", static_cast<int>(refs));
    RecordProperty("module_refs", static_cast<int>(moduleRefs));
}

namespace {

// The file offset of the tables stream's row counts in a compiled assembly:
// found the way a reader would, from the "#~" stream header after "BSJB".
size_t RowCountsOffset(const std::vector<uint8_t>& bytes, size_t& root) {
    const uint8_t bsjb[] = {'B', 'S', 'J', 'B'};
    root = std::search(bytes.begin(), bytes.end(), bsjb, bsjb + 4) - bytes.begin();
    uint32_t versionLength;
    std::memcpy(&versionLength, &bytes[root + 12], 4);
    size_t at = root + 16 + versionLength + 4;
    for (int s = 0; s < 8; ++s) {
        uint32_t offset;
        std::memcpy(&offset, &bytes[at], 4);
        const std::string name(reinterpret_cast<const char*>(&bytes[at + 8]));
        if (name == "#~") return root + offset + 24;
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
        exports.m_vecNames.emplace_back(static_cast<uint32_t>(exports.m_strTexts.size()),
                                        static_cast<uint32_t>(exports.m_vecEntries.size()));
        ExportEntry entry;
        entry.m_nName = static_cast<uint32_t>(exports.m_strTexts.size());
        entry.m_nRva = 0x1000;
        exports.m_vecEntries.push_back(entry);
        exports.m_strTexts += name;
        exports.m_strTexts += '\0';
    }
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
        const ExportEntry* target =
            CModuleGraph::CheckPInvokeRow(rows, 0, exports, c.m_nFlags, c.m_bX86);
        EXPECT_EQ(target != nullptr, c.m_szBinds != nullptr);
        EXPECT_EQ(rows.IsMissing(0), c.m_szBinds == nullptr);
        if (c.m_szBinds) {
            EXPECT_EQ(rows[0].m_strResolvedName, c.m_szBinds);
        }
    }
}
