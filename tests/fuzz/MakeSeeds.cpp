// Writes the seed corpora of the fuzz targets: synthetic images of the test
// helper and, when given, the cross-built modules.
//   fuzz_seeds OUTPUT-FOLDER [FIXTURE-FOLDER...]

#include <cstdio>
#include <filesystem>

#include "FuzzInput.h"
#include "PeBuilder.h"

using namespace testpe;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTPUT-FOLDER [FIXTURE-FOLDER...]\n");
        return 2;
    }
    const fs::path out = argv[1];
    for (const char* target : {"fuzz_image", "fuzz_analyze", "fuzz_folder_scan", "fuzz_ship",
                               "fuzz_manifest", "fuzz_index"})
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
        if (real.size() >= 3) {
            // app.exe imports from alpha.dll and beta.dll: the siblings in that order.
            seed("fuzz_analyze", fuzz::Join({real[0], real[1], real[2]}));
            seed("fuzz_folder_scan", fuzz::Join(real));
        }
    }
    std::printf("wrote %d seeds into %s\n", n, out.c_str());
    return 0;
}
