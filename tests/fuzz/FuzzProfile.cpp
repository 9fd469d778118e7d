// A system profile (an index made with --system) of fuzzed bytes: opened as
// ornavue-cli --system opens one, and asked what an analysis asks of it.
// Whatever its tables hold, the answers are bounded and its images read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/pe/ExportTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/PeFormat.h"
#include "index/system/IndexSystemProfile.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    folder.Clear();
    folder.Write("profile.db", {data, size});
    std::string error;
    const auto profile = CIndexSystemProfile::Open(folder.Path() + "profile.db", error);
    if (!profile) {
        if (error.empty()) __builtin_trap();  // a profile refused says why
        return 0;
    }
    profile->Describe();
    profile->Name();
    for (const CImageView::Kind kind :
         {CImageView::Kind{pe::kOptionalHeader32Magic, pe::kMachineI386},
          CImageView::Kind{pe::kOptionalHeader64Magic, pe::kMachineAmd64}}) {
        profile->FolderFor(kind);
        profile->Schema(kind);
        for (const char* name : {"kernel32.dll", "ntdll.dll", "api-ms-win-core-synch-l1-2-0.dll"}) {
            profile->IsKnownDll(name);
            const auto found = profile->Find(kind, name);
            if (!found) continue;
            if (!profile->Holds(*found)) __builtin_trap();  // it found what it holds
            if (const auto image = profile->Open(*found)) {
                const ExportList exports = CExportTable::ReadEntries(*image);
                if (exports.m_vecEntries.size() > 65536) __builtin_trap();
            }
        }
    }
    size_t manifests = 0;
    for (const std::string& name : profile->StoreManifests()) {
        profile->StoreManifest(name);
        if (++manifests == 16) break;
    }
    return 0;
}
