// The folder scan over a few fuzzed files: f0.exe, f1.dll, f2.exe, f3.dll, ...,
// searched for f1.dll and for a name no file has.

#include <cstddef>
#include <cstdint>

#include "folder/FolderScanner.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Clear();
    const auto parts = fuzz::Split(data, size, 6);
    for (size_t i = 0; i < parts.size(); ++i)
        folder.Write("f" + std::to_string(i) + (i % 2 ? ".dll" : ".exe"), parts[i]);
    (void)CFolderScanner::Scan({"f1.dll", folder.Path(), "*.exe,*.dll"});
    (void)CFolderScanner::Scan({"nowhere.dll", folder.Path(), "*.exe,*.dll"});
    return 0;
}
