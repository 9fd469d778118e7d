// The reader of a Windows system's registry hive on a fuzzed SYSTEM file:
// its KnownDLLs list, or why it has none.

#include <cstddef>
#include <cstdint>
#include <string>

#include "index/system/SystemHive.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Write("SYSTEM", {data, size});
    std::string error;
    const auto known = CSystemHive::KnownDlls(folder.Path() + "SYSTEM", error);
    if (!known) {
        if (error.empty()) __builtin_trap();  // a hive refused says why
        return 0;
    }
    size_t bytes = 0;
    for (const std::string& name : *known) bytes += name.size();
    if (bytes > size) __builtin_trap();
    return 0;
}
