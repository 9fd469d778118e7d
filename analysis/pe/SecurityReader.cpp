/*
 * Gathers the security facts of a PE image into a SecurityInfo and answers questions about
 * mitigations from them. CSecurityReader::Read chooses the 32-bit or 64-bit structure layouts
 * once, and ReadWidth then runs one reader per area of the image, each filling its own fields. A
 * reader that meets unreadable data adds a diagnostic and leaves its fields at their defaults or
 * partly filled, and the next reader still runs. The SecurityInfo methods at the end work only on
 * the stored fields, so they need no image.
 */
#include "analysis/pe/SecurityReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "analysis/pe/PeFormat.h"

namespace {

using Mitigation = SecurityInfo::Mitigation;

// Indexed by the value of Mitigation, so the order must match the enum's. A missing string would
// still compile and leave a null pointer at the end, which FromKey and HeldKeys would then use.
constexpr std::array<const char*, SecurityInfo::kMitigations> kKeys = {
    "aslr", "high_entropy_va", "dep",         "cfg", "safe_seh", "force_integrity", "no_seh",
    "cet",  "relocations",     "appcontainer"};

// Overflow-safe: true when [off, off + size) lies inside [0, len).
bool InRange(uint64_t off, uint64_t size, uint64_t len) { return off <= len && size <= len - off; }

// Fills the characteristics, subsystem and relocation fields. When either header cannot be read,
// all of them keep their defaults, so Has then finds no header flag set.
template <class Traits>
void ReadHeaders(const CImageView& image, SecurityInfo& info) {
    using Header = typename Traits::OptionalHeader;
    // The image view has validated both headers: they are in the file.
    Header opt{};
    pe::IMAGE_FILE_HEADER file{};
    const uint64_t at = image.OptionalHeaderOffset();
    // Only the part before DataDirectory is copied, as the directories are asked of the image
    // view. The file header sits directly before the optional header, hence the subtraction in the
    // second read.
    if (!image.ReadFileBytes(at, &opt, offsetof(Header, DataDirectory)) ||
        !image.ReadFileBytes(at - sizeof file, &file, sizeof file)) {
        info.m_vecDiagnostics.push_back("optional header cannot be read again");
        return;
    }
    info.m_nFileCharacteristics = file.Characteristics;
    info.m_nDllCharacteristics = opt.DllCharacteristics;
    info.m_nSubsystem = opt.Subsystem;
    info.m_nSubsystemMajor = opt.MajorSubsystemVersion;
    info.m_nSubsystemMinor = opt.MinorSubsystemVersion;
    const pe::IMAGE_DATA_DIRECTORY relocs = image.Directory(pe::kDirectoryBaseReloc);
    // The stripped flag overrides the directory: an image that carries both counts as having no
    // relocations.
    info.m_bRelocations = relocs.VirtualAddress != 0 && relocs.Size != 0 &&
                          !(file.Characteristics & pe::kFileRelocsStripped);
}

// Reads the guard flags and the handler table facts. The structure grew over time, so its leading
// Size field is read first and decides how much of the rest is copied.
template <class Traits>
void ReadLoadConfig(const CImageView& image, SecurityInfo& info) {
    using LoadConfig = typename Traits::LoadConfig;
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectoryLoadConfig);
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    const std::optional<uint32_t> size = image.Read<uint32_t>(dir.VirtualAddress);
    if (!size) {
        info.m_vecDiagnostics.push_back("load configuration directory lies outside the image");
        return;
    }
    // The structure's own Size says which of its fields the file holds: a
    // field past it is not there, whatever bytes follow.
    const size_t covered = std::min<size_t>(*size, sizeof(LoadConfig));
    LoadConfig config{};
    if (!image.ReadBytes(dir.VirtualAddress, &config, covered)) {
        info.m_vecDiagnostics.push_back("load configuration directory (" + std::to_string(*size) +
                                        " bytes) runs past the end of the image");
        return;
    }
    // A field counts only when it fits completely. In the standard 32-bit layout SEHandlerCount
    // ends at byte 72 and GuardFlags at 92, so a Size of 72 yields the handler table but leaves
    // m_optGuardFlags empty.
    const auto holds = [&](size_t offset, size_t bytes) { return covered >= offset + bytes; };
    if (holds(offsetof(LoadConfig, GuardFlags), sizeof config.GuardFlags))
        info.m_optGuardFlags = config.GuardFlags;
    if (!std::is_same_v<Traits, pe::Pe64Traits> &&
        holds(offsetof(LoadConfig, SEHandlerCount), sizeof config.SEHandlerCount))
        info.m_bSehTable = config.SEHandlerTable != 0 && config.SEHandlerCount != 0;
}

// The bytes of a debug entry's data at [skip, skip + want): mapped at its
// RVA when the file places it nowhere else, else at its file offset. Fewer
// when the data ends first; none when its start cannot be read.
std::string DebugData(const CImageView& image, const pe::IMAGE_DEBUG_DIRECTORY& entry,
                      uint32_t skip, size_t want) {
    std::string bytes;
    if (entry.SizeOfData <= skip) return bytes;
    // An entry of 60 bytes read with skip 24 and want 1024 gives at most 36 bytes. The check above
    // keeps this subtraction from wrapping.
    want = std::min<size_t>(want, entry.SizeOfData - skip);
    if (entry.PointerToRawData != 0) {
        const uint64_t at = uint64_t{entry.PointerToRawData} + skip;
        if (at >= image.FileSize()) return bytes;
        // The start is known to lie inside the file, so the difference is at least 1 and the read
        // is shortened to the file's end.
        want = static_cast<size_t>(std::min<uint64_t>(want, image.FileSize() - at));
        bytes.resize(want);
        if (!image.ReadFileBytes(at, bytes.data(), want)) bytes.clear();
        return bytes;
    }
    // Reached only for entries without a file offset; an RVA of zero as well means the data is
    // nowhere to be found.
    if (entry.AddressOfRawData == 0) return bytes;
    const uint64_t rva = uint64_t{entry.AddressOfRawData} + skip;
    if (rva >= image.SizeOfImage()) return bytes;
    want = static_cast<size_t>(std::min<uint64_t>(want, image.SizeOfImage() - rva));
    bytes.resize(want);
    if (!image.ReadBytes(static_cast<uint32_t>(rva), bytes.data(), want)) bytes.clear();
    return bytes;
}

void ReadDebugDirectory(const CImageView& image, SecurityInfo& info) {
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectoryDebug);
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    // A trailing partial entry is dropped by the division: with 28-byte entries, a directory of 90
    // bytes holds 3.
    const uint32_t count = std::min<uint32_t>(dir.Size / sizeof(pe::IMAGE_DEBUG_DIRECTORY),
                                              CSecurityReader::kMaxDebugEntries);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rva = dir.VirtualAddress + uint64_t{i} * sizeof(pe::IMAGE_DEBUG_DIRECTORY);
        std::optional<pe::IMAGE_DEBUG_DIRECTORY> entry;
        if (rva <= UINT32_MAX)
            entry = image.Read<pe::IMAGE_DEBUG_DIRECTORY>(static_cast<uint32_t>(rva));
        if (!entry) {
            info.m_vecDiagnostics.push_back("debug directory entry " + std::to_string(i + 1) +
                                            " lies outside the image");
            // Entries lie at rising addresses, so the walk stops here. Unreadable data of a single
            // entry, by contrast, only skips that entry.
            return;
        }
        const auto outside = [&](const char* what) {
            info.m_vecDiagnostics.push_back("debug directory entry " + std::to_string(i + 1) +
                                            ": its " + what +
                                            " data points past the end of the file");
        };
        // The first entry that yields a value wins; later ones of the same type are passed over.
        // One whose data was unreadable sets nothing, so a later entry can still supply it.
        if (entry->Type == pe::kDebugTypeCodeView && !info.m_optPdb) {
            const std::string head = DebugData(image, *entry, 0, 4);
            uint32_t signature = 0;
            if (head.size() < 4) {
                outside("CodeView");
                continue;
            }
            std::memcpy(&signature, head.data(), 4);
            // The path follows a header whose length depends on the form: RSDS has a 4-byte
            // signature, a 16-byte GUID and a 4-byte age, 24 in all, while NB10 has four 4-byte
            // fields, 16 in all.
            const uint32_t pathAt = signature == pe::kCodeViewRsds   ? 24
                                    : signature == pe::kCodeViewNb10 ? 16
                                                                     : 0;
            if (pathAt == 0) continue;  // another CodeView form: no path read
            std::string path = DebugData(image, *entry, pathAt, CSecurityReader::kMaxPdbPath);
            // The bytes can run on past the terminator, so the path is cut at the first NUL.
            // Without one, everything read is kept, up to kMaxPdbPath.
            if (const size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
            info.m_optPdb = std::move(path);
        } else if (entry->Type == pe::kDebugTypeExDllCharacteristics &&
                   !info.m_optExDllCharacteristics) {
            const std::string bytes = DebugData(image, *entry, 0, 4);
            if (bytes.size() < 4) {
                outside("extended DLL characteristics");
                continue;
            }
            uint32_t value = 0;
            std::memcpy(&value, bytes.data(), 4);
            info.m_optExDllCharacteristics = value;
        }
    }
}

// Counts the entries of the zero-terminated callback list. The callbacks' own addresses are not
// checked, only whether each slot can be read.
template <class Traits>
void ReadTlsCallbacks(const CImageView& image, SecurityInfo& info) {
    using Tls = typename Traits::TlsDirectory;
    using Pointer = decltype(Tls::AddressOfCallBacks);
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectoryTls);
    if (dir.VirtualAddress == 0 || dir.Size == 0) return;
    const std::optional<Tls> tls = image.Read<Tls>(dir.VirtualAddress);
    if (!tls) {
        info.m_vecDiagnostics.push_back("TLS directory lies outside the image");
        return;
    }
    if (tls->AddressOfCallBacks == 0) return;
    const uint64_t va = tls->AddressOfCallBacks;
    // The directory stores an absolute address, not an RVA. Testing it against the image base
    // first keeps the subtraction from wrapping, and the second test makes the result fit the
    // 32-bit RVA below.
    if (va < image.ImageBase() || va - image.ImageBase() >= image.SizeOfImage()) {
        info.m_vecDiagnostics.push_back("TLS callback list lies outside the image");
        return;
    }
    // A list without its terminator ends where the image does, or at the cap.
    uint32_t rva = static_cast<uint32_t>(va - image.ImageBase());
    uint32_t count = 0;
    for (;; rva += sizeof(Pointer)) {
        const std::optional<Pointer> callback = image.Read<Pointer>(rva);
        if (!callback) {
            info.m_vecDiagnostics.push_back(
                "TLS callback list has no terminator inside the "
                "image; " +
                std::to_string(count) + " callbacks read");
            break;
        }
        if (*callback == 0) break;
        // Tested after the terminator, so a list of exactly kMaxTlsCallbacks entries ends
        // normally; only one more non-zero slot brings the diagnostic.
        if (count == CSecurityReader::kMaxTlsCallbacks) {
            info.m_vecDiagnostics.push_back("TLS callback list: more than " +
                                            std::to_string(count) + " callbacks; not all counted");
            break;
        }
        ++count;
    }
    info.m_nTlsCallbacks = count;
}

void ReadOverlay(const CImageView& image, SecurityInfo& info) {
    // RawDataEnd can exceed the size of a truncated file. Taking the smaller value keeps the final
    // subtraction from wrapping and gives such a file an overlay of 0.
    uint64_t end = std::min(image.RawDataEnd(), image.FileSize());
    // A certificate table is appended after the image: it is no overlay of it.
    const pe::IMAGE_DATA_DIRECTORY certificates = image.Directory(pe::kDirectorySecurity);
    // The security directory's VirtualAddress is a file offset, not an RVA, so it is compared with
    // file positions. In a file of 1000 bytes whose image data ends at 800, a table at 800 of 150
    // bytes moves the end to 950 and leaves an overlay of 50.
    if (certificates.VirtualAddress != 0 && certificates.Size != 0 &&
        certificates.VirtualAddress >= end &&
        InRange(certificates.VirtualAddress, certificates.Size, image.FileSize()))
        end = uint64_t{certificates.VirtualAddress} + certificates.Size;
    info.m_nOverlay = image.FileSize() - end;
}

template <class Traits>
SecurityInfo ReadWidth(const CImageView& image) {
    // The order of the calls sets the order of the diagnostics, which also take part in comparing
    // two SecurityInfo objects.
    SecurityInfo info;
    info.m_b64Bit = std::is_same_v<Traits, pe::Pe64Traits>;
    ReadHeaders<Traits>(image, info);
    ReadLoadConfig<Traits>(image, info);
    ReadDebugDirectory(image, info);
    ReadTlsCallbacks<Traits>(image, info);
    ReadOverlay(image, info);
    return info;
}

}  // namespace

SecurityInfo CSecurityReader::Read(const CImageView& image) {
    return image.Is64Bit() ? ReadWidth<pe::Pe64Traits>(image) : ReadWidth<pe::Pe32Traits>(image);
}

// An empty result means the question does not apply to this width, while false means it applies
// and the image lacks the mitigation. Callers should keep the two apart.
std::optional<bool> SecurityInfo::Has(Mitigation m) const {
    const auto flag = [&](uint16_t bit) { return (m_nDllCharacteristics & bit) != 0; };
    // The flag alone is not enough: an image with DYNAMIC_BASE but no usable relocations counts as
    // having no ASLR, and so no high entropy ASLR either.
    const bool aslr = flag(pe::kDllDynamicBase) && m_bRelocations;
    switch (m) {
        case Mitigation::Aslr:
            return aslr;
        case Mitigation::HighEntropyVa:
            if (!m_b64Bit) return std::nullopt;
            return aslr && flag(pe::kDllHighEntropyVa);
        case Mitigation::Dep:
            return flag(pe::kDllNxCompat);
        case Mitigation::Cfg:
            // Both sources must agree: the header flag without guard flags in the load
            // configuration gives false.
            return flag(pe::kDllGuardCf) && m_optGuardFlags &&
                   (*m_optGuardFlags & pe::kGuardCfInstrumented) != 0;
        case Mitigation::SafeSeh:
            if (m_b64Bit) return std::nullopt;
            return m_bSehTable;
        case Mitigation::ForceIntegrity:
            return flag(pe::kDllForceIntegrity);
        case Mitigation::NoSeh:
            return flag(pe::kDllNoSeh);
        case Mitigation::Cet:
            return m_optExDllCharacteristics && (*m_optExDllCharacteristics & pe::kDllExCetCompat);
        case Mitigation::Relocations:
            return m_bRelocations;
        case Mitigation::AppContainer:
            return flag(pe::kDllAppContainer);
    }
    return std::nullopt;
}

// The index is not checked, so m must be one of the enumerators.
const char* SecurityInfo::Key(Mitigation m) { return kKeys[static_cast<size_t>(m)]; }

// Matches the whole key with its case, so "ASLR" finds nothing.
std::optional<SecurityInfo::Mitigation> SecurityInfo::FromKey(std::string_view key) {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (key == kKeys[i]) return static_cast<Mitigation>(i);
    return std::nullopt;
}

// The numbering has gaps, and a number without a case gives null, so a caller must check before
// making a string of it.
const char* SecurityInfo::SubsystemName(uint16_t subsystem) {
    switch (subsystem) {
        case 1:
            return "native";
        case 2:
            return "windows_gui";
        case 3:
            return "windows_cui";
        case 5:
            return "os2_cui";
        case 7:
            return "posix_cui";
        case 8:
            return "native_windows";
        case 9:
            return "windows_ce_gui";
        case 10:
            return "efi_application";
        case 11:
            return "efi_boot_service_driver";
        case 12:
            return "efi_runtime_driver";
        case 13:
            return "efi_rom";
        case 14:
            return "xbox";
        case 16:
            return "windows_boot_application";
        default:
            return nullptr;
    }
}

std::string SecurityInfo::HeldKeys() const {
    std::string keys;
    for (size_t i = 0; i < kMitigations; ++i)
        if (Has(static_cast<Mitigation>(i)).value_or(false))
            keys += std::string(keys.empty() ? "" : ",") + kKeys[i];
    return keys.empty() ? "none" : keys;
}

std::string SecurityInfo::SubsystemVersion() const {
    return std::to_string(m_nSubsystemMajor) + "." + std::to_string(m_nSubsystemMinor);
}
