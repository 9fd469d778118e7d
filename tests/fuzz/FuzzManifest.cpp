// The manifest reader and the side-by-side resolver on fuzzed XML: as a
// program's manifest, and as the manifest of the private assembly it names.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/assembly/Manifest.h"
#include "analysis/assembly/SideBySide.h"
#include "analysis/pe/PeFormat.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ManifestInfo info = CManifest::Parse(text, "fuzz");
    // Bounded however many elements the text holds.
    if (info.m_vecDependencies.size() > 256 || info.m_vecFiles.size() > 256 ||
        info.m_vecSupportedOs.size() > 256)
        __builtin_trap();

    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Write("Fuzzed.manifest", {data, size});
    CSideBySide resolver(folder.Path() + "windows/");
    // The fuzzed text as the program's manifest: names from it stay inside the folder.
    for (const SxsAssembly& a : resolver.Resolve(text, folder.Path(), pe::kMachineI386))
        if (a.Found() && a.m_strFolder.rfind(folder.Path(), 0) != 0) __builtin_trap();
    // And as the assembly that a well-formed manifest depends on.
    const std::string program =
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
        "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\"Fuzzed\" "
        "version=\"1.0.0.0\" processorArchitecture=\"*\"/></dependentAssembly></dependency>"
        "</assembly>";
    for (const SxsAssembly& a : resolver.Resolve(program, folder.Path(), pe::kMachineI386))
        if (a.m_vecFiles.size() > 256) __builtin_trap();
    return 0;
}
