// Writes the seed corpora of the fuzz targets: synthetic images of the test
// helper and, when given, the cross-built modules.
//   fuzz_seeds OUTPUT-FOLDER [FIXTURE-FOLDER...]

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "batch/BatchRunner.h"
#include "index/ArchiveIndex.h"
#include "index/system/SystemMaker.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/support/ApiSetWriter.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/SignedFixture.h"
#include "tests/support/TempDir.h"

using namespace testpe;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT-FOLDER [FIXTURE-FOLDER...]\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target :
         {"fuzz_image", "fuzz_analyze", "fuzz_folder_scan", "fuzz_ship", "fuzz_manifest",
          "fuzz_index", "fuzz_api_set", "fuzz_wine_registry", "fuzz_system_hive", "fuzz_profile",
          "fuzz_dot", "fuzz_json_out", "fuzz_authenticode", "fuzz_batch"})
        fs::create_directories(out / target);
    int n = 0;
    auto seed = [&](const char* target, const std::vector<uint8_t>& bytes) {
        WriteFile((out / target / ("seed" + std::to_string(n++))).string(), bytes);
    };

    // Index records, as --batch --index-lines writes them.
    for (const std::string line :
         {std::string(
              R"({"index_record": 1,"file": "/a/app.exe","size": 3072,"mtime": 1797973832,)"
              R"("mtime_ns": 1797973832123456789,"inode": 42,"sha256": "ab","kind": "PE32",)"
              R"("machine": "x86","signature": "unsigned","exports": [{"ordinal": 1,)"
              R"("name": "F"},{"ordinal": 2,"forwarder": "T.G"}],"edges": [{"dll": "a.dll",)"
              R"("kind": "load","status": 2,"supplier": "/a/a.dll","imports": [{"function": )"
              R"("Alpha","missing": false},{"ordinal": 7,"missing": true}]},{"dll": "b.dll",)"
              R"("kind": "delay","status": 3,"reason": "not found","imports": []}]})"),
          std::string(R"({"index_record": 1,"file": "/a/�.dll","file_hex": "2f612fff2e646c6c",)"
                      R"("inode": 1,"error": "not a PE image"})")})
        seed("fuzz_index", std::vector<uint8_t>(line.begin(), line.end()));

    const auto dll = CPeBuilder::SimpleDll("a.dll", {"Alpha", "Beta", "Gamma"});
    ExportSpec mixed{"mix.dll",
                     10,
                     {{0x1100, {}}, {0x1200, {}}, {0, std::string("NTDLL.RtlAllocateHeap")}},
                     {{"Zeta", 2}, {"Eta", 0}}};
    const auto forwarder = CPeBuilder().SetExports(mixed).Build();
    const auto exe =
        CPeBuilder()
            .AddImport({"a.dll", {{"Alpha", 1, 0}, {"Missing", 2, 0}, {"", 0, 0x80000007u}}, false})
            .AddImport({"f1.dll", {{"Beta", 0, 0}}, true})
            .Build();
    const auto f1 = CPeBuilder()
                        .SetExports({"f1.dll", 1, {{0x1000, {}}}, {{"Beta", 0}}})
                        .AddImport({"f3.dll", {{"X", 0, 0}}, false})
                        .Build();
    const auto f3 = CPeBuilder().AddImport({"f1.dll", {{"Beta", 0, 0}}, false}).Build();

    // PE32+ images: 8-byte lookup entries, an ordinal by the 64-bit flag.
    const auto dll64 = CPeBuilder::SimpleDll("a.dll", {"Alpha", "Beta", "Gamma"}, true);
    const auto exe64 =
        CPeBuilder()
            .Set64Bit()
            .SetImageBase(0x140000000ull)
            .AddImport({"a.dll",
                        {{"Alpha", 1, 0}, {"Missing", 2, 0}, {"", 0, 0x8000000000000007ull}},
                        false})
            .Build();

    // A mixed-mode .NET image: references by token and by whole key, P/Invoke
    // declarations of each calling convention into a DLL with an extension of
    // its own (that it also imports, so that it is its sibling), one named
    // without an extension, and its own native code (an empty ModuleRef).
    ClrSpec clr;
    clr.m_bMixedMode = true;
    clr.m_assemblyRefs = {
        {"ByToken", {4, 0, 0, 0}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ByKey", {4, 0, 0, 0}, 0x1, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}}};
    clr.m_moduleRefs = {"a.drv", "", "b"};
    for (uint16_t convention = 0; convention <= 0x0700; convention += 0x0100)
        clr.m_implMaps.push_back({static_cast<uint16_t>(convention | 0x1046), "Alpha", 1});
    clr.m_implMaps.push_back({0x0100, "Own", 2});
    clr.m_implMaps.push_back({0x0200, "Beta", 3});
    const auto managed =
        CPeBuilder().AddImport({"a.drv", {{"Alpha", 1, 0}}, false}).SetClr(clr).Build();
    seed("fuzz_image", managed);
    seed("fuzz_analyze", fuzz::Join({managed, CPeBuilder::SimpleDll("a.drv", {"Alpha"})}));

    for (const auto& image : {dll, forwarder, exe, f1, f3, dll64, exe64}) seed("fuzz_image", image);
    seed("fuzz_analyze", fuzz::Join({exe64, dll64}));
    seed("fuzz_analyze", fuzz::Join({exe64, dll}));  // a supplier of the other width
    seed("fuzz_folder_scan", fuzz::Join({exe64, dll64, exe, dll}));
    seed("fuzz_analyze", fuzz::Join({exe, dll, f1}));
    seed("fuzz_analyze", fuzz::Join({f1, f3}));
    seed("fuzz_folder_scan", fuzz::Join({exe, f1, exe, f3}));
    seed("fuzz_folder_scan", fuzz::Join({f3, f1}));
    // The ship list: a load-time supplier, a delay-loaded one with a decorated
    // name, and a compiler driver's output last.
    const auto late = CPeBuilder::SimpleDll("late.dll", {"?Foo@@YAXH@Z", "_Z3fooi"});
    const auto shipper =
        CPeBuilder()
            .AddImport({"a.dll", {{"Alpha", 0, 0}, {"?Bar@@YAXXZ", 0, 0}}, false})
            .AddDelayImport({"late.dll", {{"?Foo@@YAXH@Z", 0, 0}, {"_Z3bari", 0, 0}}})
            .Build();
    const std::string driver =
        "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc.a\ninstall: /usr/lib/gcc/\n"
        "libraries: =/usr/lib/gcc/x86_64-w64-mingw32/12-posix/:/usr/x86_64-w64-mingw32/lib/\n";
    seed("fuzz_ship",
         fuzz::Join({shipper, dll, late, std::vector<uint8_t>(driver.begin(), driver.end())}));
    seed("fuzz_ship", fuzz::Join({exe, dll, f1, {}}));

    // Manifests: a program's, with the elements the reader takes, and an assembly's.
    const std::string program =
        "<?xml version=\"1.0\"?><assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
        "manifestVersion=\"1.0\" xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">"
        "<assemblyIdentity type=\"win32\" name=\"Fuzzed\" version=\"1.0.0.0\"/>"
        "<file name=\"fuzzed.dll\"/><dependency><dependentAssembly><assemblyIdentity "
        "type=\"win32\" name=\"Fuzzed\" version=\"1.0.0.0\" processorArchitecture=\"*\" "
        "publicKeyToken=\"6595b64144ccf1df\"/></dependentAssembly></dependency>"
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\"><security><requestedPrivileges>"
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
        "</requestedPrivileges></security></trustInfo><asmv3:application><asmv3:windowsSettings>"
        "<dpiAware>true/pm</dpiAware></asmv3:windowsSettings></asmv3:application>"
        "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>"
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/></application>"
        "</compatibility></assembly>";
    seed("fuzz_manifest", std::vector<uint8_t>(program.begin(), program.end()));

    // API-set schemas of each version, as sections and as apisetschema.dll.
    const std::vector<testapiset::SchemaWriter::Entry> apiSets = {
        {"api-ms-win-core-synch-l1-2-1", {{"", "kernelbase.dll"}}},
        {"api-ms-win-core-file-l1-1-0", {{"", "kernel32.dll"}, {"kernel32.dll", "kernelbase.dll"}}},
        {"ext-ms-win-gdi-draw-l1-1-0", {{"", "gdi32.dll"}}}};
    for (uint32_t version : {2u, 4u, 6u}) {
        const auto section = testapiset::SchemaWriter::Write(version, apiSets);
        seed("fuzz_api_set", section);
        seed("fuzz_api_set", testapiset::SchemaDll(section, version == 6));
    }

    // Wine's registry files: the key asked for, then the file.
    const std::string reg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21\n\n"
        "[Software\\\\Wine\\\\DllOverrides] 1700000000\n#time=1d9a\n"
        "\"*comctl32\"=\"native,builtin\"\n\"d3d9\"=str(2):\"native\"\n"
        "\"esc\\\\\"aped\"=\"a\\\\x41\\\\\\\\b\"\n\n[Software\\\\Other] 1\n\"a\"=dword:00000001\n";
    for (const std::string key : {"Software\\Wine\\DllOverrides", "Software\\Other"})
        seed("fuzz_wine_registry", fuzz::Join({std::vector<uint8_t>(key.begin(), key.end()),
                                               std::vector<uint8_t>(reg.begin(), reg.end())}));

    // SYSTEM hives.
    seed("fuzz_system_hive", testhive::SystemHive({"kernel32", "user32", "ole32"}));
    seed("fuzz_system_hive", testhive::SystemHive({"gdi32"}, 2));

    // A system profile, as --index --system makes one from a small Windows folder.
    {
        const fs::path windows =
            fs::temp_directory_path() / ("ornavue-seeds-" + std::to_string(::getpid()));
        fs::create_directories(windows / "System32" / "config");
        fs::create_directories(windows / "WinSxS" / "Manifests");
        WriteFile((windows / "System32" / "kernel32.dll").string(),
                  CPeBuilder::SimpleDll("kernel32.dll", {"CreateFileW", "ExitProcess"}, true));
        WriteFile((windows / "System32" / "ntdll.dll").string(),
                  CPeBuilder::SimpleDll("ntdll.dll", {"RtlAllocateHeap"}, true));
        WriteFile((windows / "System32" / "apisetschema.dll").string(),
                  testapiset::SchemaDll(testapiset::SchemaWriter::Write(6, apiSets), true));
        WriteFile((windows / "System32" / "config" / "SYSTEM").string(),
                  testhive::SystemHive({"kernel32"}));
        const std::string manifest =
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
            "<assemblyIdentity type=\"win32\" name=\"A.B\" version=\"1.0.0.0\" "
            "processorArchitecture=\"amd64\" publicKeyToken=\"6595b64144ccf1df\"/>"
            "<file name=\"ab.dll\"/></assembly>";
        WriteFile((windows / "WinSxS" / "Manifests" /
                   "amd64_a.b_6595b64144ccf1df_1.0.0.0_none_0123456789abcdef.manifest")
                      .string(),
                  std::vector<uint8_t>(manifest.begin(), manifest.end()));
        const std::string db = (windows / "profile.db").string();
        std::string error;
        if (auto index = CArchiveIndex::Open(db, error)) {
            CSystemMaker::Make(*index, windows.string() + "/", "/",
                               CBatchRunner::StoreInto(*index, 1));
            index.reset();
            // Small pages, so that the whole database is within an input's
            // length (fuzz.sh's -max_len).
            sqlite3* handle = nullptr;
            if (sqlite3_open(db.c_str(), &handle) == SQLITE_OK)
                sqlite3_exec(handle, "PRAGMA journal_mode=DELETE; PRAGMA page_size=512; VACUUM;",
                             nullptr, nullptr, nullptr);
            sqlite3_close(handle);
            seed("fuzz_profile", ReadFile(db));
        }
        fs::remove_all(windows);
    }

    // DOT: the graphs of fuzz_analyze's layouts, one with a long name.
    seed("fuzz_dot", fuzz::Join({exe, dll, f1}));
    seed("fuzz_dot", fuzz::Join({exe64, dll64}));
    seed("fuzz_dot", CPeBuilder()
                         .AddImport({std::string(20'000, 'a') + "\xFF\".dll", {{"F", 0, 0}}, false})
                         .AddDelayImport({"late.dll", {{"G", 0, 0}}})
                         .Build());

    // The JSON writer: what to write, then texts, one of them not UTF-8.
    const auto text = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    seed("fuzz_json_out", fuzz::Join({{0, 0, 0, 1, 3, 2, 200, 3, 255, 0, 255, 1, 2},
                                      text("KERNEL32.DLL"),
                                      text("caf\xE9 \xE2\x80\xAE \"q\" \\"),
                                      text(std::string(1000, 'n') + "\xFF")}));
    seed("fuzz_json_out", fuzz::Join({{1, 0, 100, 1, 100, 2, 100}, text("\x01\x7F\xC2\x9B")}));

    // Signatures: the cross-built modules (unsigned) below, and a module
    // with a certificate table that is no signature.
    seed("fuzz_authenticode",
         fuzz::Join({exe, text("0\x82\x01\x00\x06\x09*\x86H\x86\xF7\r\x01\x07\x02"),
                     text("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")}));

    // Batch input: paths a line, and NUL-separated, naming the files given.
    seed("fuzz_batch",
         fuzz::Join({text("\nf1\r\nf2\n\nmissing\n../f3\nf3\n"), exe, dll, text("not a module")}));
    seed("fuzz_batch", fuzz::Join({text(std::string("\x01"
                                                    "f1\0\0f2\0f1",
                                                    11)),
                                   dll64, exe64}));

    for (int arg = 2; arg < argc; ++arg) {
        const fs::path fixtures = argv[arg];
        std::vector<std::vector<uint8_t>> real;
        for (const char* name : {"app.exe", "alpha.dll", "beta.dll", "gamma.dll", "tool.exe"})
            if (fs::exists(fixtures / name)) real.push_back(ReadFile((fixtures / name).string()));
        for (const auto& image : real) seed("fuzz_image", image);
        // The tables of the other readers: a version resource, a manifest, CLR metadata.
        for (const char* name : {"versioned.dll", "manifested.exe", "managed/managedapp.exe"})
            if (fs::exists(fixtures / name))
                seed("fuzz_image", ReadFile((fixtures / name).string()));
        for (const auto& image : real) seed("fuzz_authenticode", image);
        // Signed modules (when osslsigncode is there): one timestamped with a
        // signature nested in its own, the same with a second table entry,
        // each with its signature alone and the root that issued it.
        if (fs::exists(fixtures / "versioned.dll")) {
            CTempDir dir;
            const CSignedFixture pki(dir.Path());
            using Stamp = CSignedFixture::Stamp;
            if (pki.Ready() &&
                pki.Sign((fixtures / "versioned.dll").string(), dir / "a.dll", "sha1",
                         Stamp::None) &&
                pki.Sign(dir / "a.dll", dir / "b.dll", "sha256", Stamp::ByTheRoot, true)) {
                std::filesystem::copy_file(dir / "b.dll", dir / "c.dll");
                CSignedFixture::AppendEntry(dir / "c.dll", pki.Signature(dir / "a.dll"));
                for (const char* name : {"b.dll", "c.dll"})
                    seed("fuzz_authenticode",
                         fuzz::Join({ReadFile(dir / name), pki.Signature(dir / name),
                                     ReadFile(pki.Root())}));
            }
        }
        if (real.size() >= 3) {
            seed("fuzz_dot", fuzz::Join({real[0], real[1], real[2]}));
            seed("fuzz_batch",
                 fuzz::Join({{'a', 'p', 'p', '\n', 'f', '1', '\n', 'f', '2'}, real[0], real[1]}));
            // app.exe imports from alpha.dll and beta.dll: the siblings in that order.
            seed("fuzz_analyze", fuzz::Join({real[0], real[1], real[2]}));
            seed("fuzz_folder_scan", fuzz::Join(real));
        }
    }
    std::printf("wrote %d seeds into %s\n", n, out.c_str());
    return 0;
}
