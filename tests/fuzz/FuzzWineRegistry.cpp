// The reader of Wine's registry files on a fuzzed file: the input's first
// part is the key asked for, the second the file. What it gives is bounded
// by the file, and the key it has always been asked for gives the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/search/WineRegistry.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    const auto parts = fuzz::Split(data, size, 2);
    const std::string key(reinterpret_cast<const char*>(parts[0].data()), parts[0].size());
    const auto file = parts.size() > 1 ? parts[1] : parts[0];
    folder.Write("system.reg", file);
    for (const std::string& k : {key, std::string("Software\\Wine\\DllOverrides")}) {
        size_t bytes = 0;
        for (const auto& [name, text] :
             CWineRegistry::StringValues(folder.Path() + "system.reg", k)) {
            if (name.size() > CWineRegistry::kMaxLine || text.size() > CWineRegistry::kMaxLine)
                __builtin_trap();
            bytes += name.size() + text.size();
        }
        // Unescaped, a value is no longer than its line.
        if (bytes > file.size()) __builtin_trap();
    }
    return 0;
}
