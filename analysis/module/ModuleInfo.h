#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/assembly/SxsAssembly.h"
#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/SecurityReader.h"
#include "analysis/pe/VersionResource.h"
#include "analysis/pe/clr/ClrMetadata.h"
#include "analysis/search/SearchFolders.h"

/// What is known of one module after an analysis.
struct ModuleInfo {
    std::string m_strPath;  ///< located file; empty when not found or not loadable
    /// Imported modules: false when any function imported from it by name is missing.
    bool m_bFound = false;
    FunctionInfoArray m_arrExports;
    FunctionInfoArray m_arrImports;  ///< what the opened module imports from it
    /// Machine of the module's file, when the file was read as a PE image.
    std::optional<uint16_t> m_nMachine;
    /// Why the module is not loadable, when it is not: "not found", "found
    /// PATH but it is a 32-bit x86 image where a 64-bit x64 image is needed",
    /// "found PATH but it is not a PE image: WHY"; empty otherwise.
    std::string m_strReason;
    /// The search step that found its file, when one was found.
    std::optional<FoundIn> m_optFoundIn;
    /// An API set name (api-ms-win-..., ext-ms-...) that no file was found
    /// for: Windows resolves it to a host module, so it is not missing.
    bool m_bApiSet = false;
    /// A .NET framework assembly that no file was found for: the run time
    /// supplies it, so it is not missing.
    bool m_bFramework = false;
    /// An API set name resolved through an API-set schema: the host module
    /// the schema names for it (its path and status are the host's).
    std::string m_strHost;
    /// What else the search learnt of a module it found: files of another
    /// kind passed over on the way, or a copy that the loader does not take.
    std::string m_strNote;
    /// Found in a MinGW toolchain's folders: the thread model of its run
    /// time ("posix", "win32"), when known; in a system profile: its name.
    std::string m_strFoundInDetail;
    /// Its file is a DLL Wine builds as a builtin (it runs only under Wine).
    bool m_bWineBuiltin = false;
    /// What its tables' readers could not read, one line each with where
    /// ("export directory points past the end of the file; 0 exports
    /// read"); empty for a well-formed file.
    std::vector<std::string> m_vecDiagnostics;
    /// What its version resource says, when it has one.
    std::optional<VersionInfo> m_optVersion;
    /// Its Authenticode signature (PKCS #7 DER) as its certificate table
    /// holds it; empty when unsigned. When the table cannot be read, or holds
    /// no Authenticode signature, why (and no bytes).
    std::vector<uint8_t> m_vecSignature;
    std::string m_strSignatureError;
    /// The certificate table's further Authenticode signatures, after the
    /// first; and, with a first, why the table could not be read past them.
    std::vector<std::vector<uint8_t>> m_vecMoreSignatures;
    std::string m_strMoreSignaturesError;
    /// Its side-by-side manifest's text and where it came from ("resource
    /// 1", a NAME.manifest path); both empty when it has none.
    std::string m_strManifest;
    std::string m_strManifestSource;
    /// The side-by-side assembly of its importer's manifest that supplies
    /// it, and the assembly's file of its name; empty when none does.
    std::optional<SxsAssembly> m_optSxs;
    std::string m_strSxsPath;
    /// Its manifest's dependent assemblies as they resolved (with a resolver).
    std::vector<SxsAssembly> m_vecAssemblies;
    /// What its CLR metadata says, when it is a .NET assembly (or module).
    std::optional<ClrInfo> m_optClr;
    /// The opened module, when it or a module it loads at start is a .NET
    /// assembly and a Wine system is searched: where Wine's .NET run time
    /// (Wine Mono) is, or why it is missing (then nothing .NET starts).
    std::string m_strRuntimePath;
    std::string m_strRuntimeMissing;
    /// What its headers, load configuration and debug directory say of the
    /// mitigations it takes part in: only for a module whose file was read.
    std::optional<SecurityInfo> m_optSecurity;

    bool operator==(const ModuleInfo&) const = default;
};

/// The reasons that say no more than a module's status.
inline constexpr const char* kReasonNotFound = "not found";
inline constexpr const char* kReasonApiSet =
    "API set, resolved by Windows; not checked: no API-set schema found";
inline constexpr const char* kReasonFramework = "framework assembly, not checked";

/// Where the module was found, in words: "module folder", "MinGW (posix)",
/// "system win7.db"...
inline std::string FoundInLabel(const ModuleInfo& info) {
    if (!info.m_optFoundIn) return {};
    std::string label = FoundInText(*info.m_optFoundIn);
    if (*info.m_optFoundIn == FoundIn::System)
        label += " " + info.m_strFoundInDetail;  // "system win7.db"
    else if (!info.m_strFoundInDetail.empty())
        label += " (" + info.m_strFoundInDetail + ")";
    return label;
}

/// The JSON key of m_strFoundInDetail: "system" (the profile's name) or
/// "mingw_variant".
inline const char* FoundInDetailKey(const ModuleInfo& info) {
    return info.m_optFoundIn == FoundIn::System ? "system" : "mingw_variant";
}

/// Modules by upper-cased file name. Lookups are exact and case-sensitive.
using ModuleInfoMap = std::unordered_map<std::string, ModuleInfo>;

/// Status of a module for the tree icons and reports.
enum ModuleStatus : int {
    kStatusFound = 1,            ///< found, and every name imported from it is exported
    kStatusFunctionMissing = 2,  ///< found, but a function imported by name is missing
    kStatusNotLoadable = 3,      ///< its file was not found, or is not loadable
    kStatusApiSet = 4,           ///< an API set name with no file: Windows resolves it
    kStatusFramework = 5,        ///< a .NET framework assembly with no file: the run time has it
};

/// The one rule of a module's status, for a supplier whose record is info
/// and of which every function asked for is exported (functionsFound) or
/// not: 4 an API set that no file was found for, 5 a framework assembly
/// that no file was found for, 3 when its file was not found or is not
/// loadable, 2 when a function is missing, 1 otherwise. The one-level
/// records, the graph's edges and its modules all ask it.
inline ModuleStatus SupplierStatus(const ModuleInfo& info, bool functionsFound) {
    if (info.m_bApiSet) return kStatusApiSet;
    if (info.m_bFramework) return kStatusFramework;
    if (info.m_strPath.empty()) return kStatusNotLoadable;
    return functionsFound ? kStatusFound : kStatusFunctionMissing;
}

/// The status of a one-level record.
inline ModuleStatus GetModuleStatus(const ModuleInfo& info) {
    return SupplierStatus(info, info.m_bFound);
}

/// The status of a first-level item: its record's, or 2 for a name the
/// one-level analysis has no record of.
inline ModuleStatus FirstLevelStatus(const ModuleInfo* info) {
    return info ? GetModuleStatus(*info) : kStatusFunctionMissing;
}

/// Whether a file found by this search step travels with the program (its
/// folder, the current directory, "Path", --search, MinGW), not with the
/// Windows system it runs on (Wine, a prefix, the assembly cache, a system
/// profile) or as an assembly.
inline bool IsShippedStep(FoundIn step) {
    switch (step) {
        case FoundIn::ModuleFolder:
        case FoundIn::GivenPath:
        case FoundIn::CurrentDirectory:
        case FoundIn::Path:
        case FoundIn::SearchFolder:
        case FoundIn::MinGW:
            return true;
        case FoundIn::Wine:
        case FoundIn::WineWindowsSystem:
        case FoundIn::WineWindows:
        case FoundIn::WinePath:
        case FoundIn::AssemblyCache:
        // An assembly travels as its folder and manifest, or is installed.
        case FoundIn::SideBySide:
        // The target system's own module, as its profile records it.
        case FoundIn::System:
            return false;
    }
    return false;
}

/// Whether a module is the Windows system's (found in its folders, Wine's
/// builtins, its WinSxS store, an API set, a framework assembly): the ship
/// list does not ship it, nor what only it imports, and the audit's gate
/// does not judge it.
inline bool IsSystemModule(const ModuleInfo& info) {
    if (info.m_bApiSet || info.m_bFramework || info.m_bWineBuiltin) return true;
    if (!info.m_optFoundIn) return false;
    // A shared assembly comes from the system's WinSxS store; a private
    // one lies beside the program.
    if (*info.m_optFoundIn == FoundIn::SideBySide) return info.m_optSxs && info.m_optSxs->m_bShared;
    return !IsShippedStep(*info.m_optFoundIn);
}
