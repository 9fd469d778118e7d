#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pe/ImageView.h"

/// What an image says of the exploit mitigations it takes part in, and of
/// the facts an audit of shipped modules asks beside them: as the file holds
/// them (its headers' flags, its load configuration's, its debug
/// directory's), with the questions an audit asks (Has) answered from them.
struct SecurityInfo {
    /// The mitigations an audit names, in the order reports show them.
    enum class Mitigation : uint8_t {
        Aslr,            ///< DYNAMIC_BASE, and base relocations to move it by
        HighEntropyVa,   ///< 64-bit: HIGH_ENTROPY_VA, with ASLR
        Dep,             ///< NX_COMPAT
        Cfg,             ///< GUARD_CF, and code instrumented for it
        SafeSeh,         ///< 32-bit: a table of the image's exception handlers
        ForceIntegrity,  ///< FORCE_INTEGRITY: loads only when its signature checks
        NoSeh,           ///< NO_SEH: the image has no exception handlers
        Cet,             ///< shadow stack compatible (extended DLL characteristics)
        Relocations,     ///< it has base relocations
        AppContainer,    ///< APPCONTAINER: runs only in an app container
    };
    static constexpr size_t kMitigations = 10;

    bool m_b64Bit = false;
    uint16_t m_nFileCharacteristics = 0;  ///< IMAGE_FILE_HEADER.Characteristics
    uint16_t m_nDllCharacteristics = 0;
    uint16_t m_nSubsystem = 0;
    uint16_t m_nSubsystemMajor = 0;  ///< the oldest Windows it claims to run on
    uint16_t m_nSubsystemMinor = 0;
    /// A base relocation directory of some size, and the file header does
    /// not say the relocations were stripped.
    bool m_bRelocations = false;
    /// The load configuration's GuardFlags, when its Size covers them.
    std::optional<uint32_t> m_optGuardFlags;
    /// 32-bit: the load configuration covers SEHandlerTable and
    /// SEHandlerCount, and both are set.
    bool m_bSehTable = false;
    /// The extended DLL characteristics a debug entry of type 20 holds.
    std::optional<uint32_t> m_optExDllCharacteristics;
    /// The PDB path of its CodeView debug entry, as bytes; none without one.
    std::optional<std::string> m_optPdb;
    uint32_t m_nTlsCallbacks = 0;
    /// Bytes of the file after the image's data (and after a certificate
    /// table that follows it).
    uint64_t m_nOverlay = 0;
    /// What could not be read, one line each with where.
    std::vector<std::string> m_vecDiagnostics;

    /// Whether the image has the mitigation; none where it does not apply
    /// (SafeSEH and HIGH_ENTROPY_VA have no meaning for the other width).
    std::optional<bool> Has(Mitigation m) const;
    /// The mitigation's name in JSON and on the command line: "aslr",
    /// "high_entropy_va", "dep", "cfg", "safe_seh", "force_integrity",
    /// "no_seh", "cet", "relocations", "appcontainer".
    static const char* Key(Mitigation m);
    /// The mitigation a name stands for; none for another name.
    static std::optional<Mitigation> FromKey(std::string_view key);
    /// The subsystem's name ("windows_gui", "windows_cui", "native",
    /// "efi_application", ...); null for a number without one.
    static const char* SubsystemName(uint16_t subsystem);
    /// The keys of the mitigations it has, in their order, separated by
    /// commas ("aslr,dep,relocations"); "none" when it has none.
    std::string HeldKeys() const;
    /// "6.0": the subsystem version.
    std::string SubsystemVersion() const;

    bool operator==(const SecurityInfo&) const = default;
};

/// Reads an image's security facts: the file and optional headers'
/// characteristics and subsystem, the load configuration (data directory
/// 10, only as far as its Size field says it reaches), the debug directory
/// (6: the CodeView PDB path, the extended DLL characteristics), the TLS
/// directory's callbacks (9), and how many bytes follow the image's data.
/// Every read goes through the image view and is bounded by the image and
/// by the caps below.
class CSecurityReader {
public:
    /// The image's facts; what could not be read is said in its diagnostics.
    static SecurityInfo Read(const CImageView& image);

    /// Debug directory entries read at most.
    static constexpr uint32_t kMaxDebugEntries = 32;
    /// TLS callbacks counted at most.
    static constexpr uint32_t kMaxTlsCallbacks = 4096;
    /// Bytes of a PDB path read at most.
    static constexpr size_t kMaxPdbPath = 1024;
};
