#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"

/// What a .NET assembly's CLR header and metadata tables say about what it
/// needs: its own identity, the assemblies it references and the native DLLs
/// it calls through P/Invoke, with the functions each call names.
struct ClrInfo {
    /// An assembly's identity as the Assembly and AssemblyRef tables give it.
    struct AssemblyName {
        std::string m_strName;
        std::string m_strVersion;  ///< "a.b.c.d"
        std::string m_strCulture;  ///< empty for a neutral one
        /// The reference's public key token in 16 hexadecimal digits; empty
        /// when it has none. A reference that holds the whole key
        /// (m_bFullKey) gets the key's token; an assembly's own identity
        /// holds its key, and has no token here.
        std::string m_strPublicKeyToken;
        bool m_bFullKey = false;  ///< a public key rather than its token
        /// "NAME VERSION[ culture CULTURE][ token TOKEN]".
        std::string Text() const {
            std::string text = m_strName + " " + m_strVersion;
            if (!m_strCulture.empty()) text += " culture " + m_strCulture;
            if (!m_strPublicKeyToken.empty()) text += " token " + m_strPublicKeyToken;
            return text;
        }
        bool operator==(const AssemblyName&) const = default;
    };
    /// One function a P/Invoke declaration imports (an ImplMap row).
    struct PInvoke {
        std::string m_strName;
        uint16_t m_nFlags =
            0;  ///< PInvokeAttributes: the character set, exact spelling, convention
        /// The attributes beside the character set and exact spelling, as
        /// words: the calling convention ("winapi", "cdecl", "stdcall",
        /// "thiscall", "fastcall") first, then "supports_last_error",
        /// "best_fit" or "no_best_fit", "throw_on_unmappable_char" or
        /// "no_throw_on_unmappable_char" where the declaration says so.
        std::vector<std::string> FlagWords() const;
        bool operator==(const PInvoke&) const = default;
    };
    /// One ModuleRef: a DLL name, with the P/Invoke functions that name it.
    /// A mixed-mode assembly's calls into its own native code name a
    /// ModuleRef with an empty name.
    struct ModuleRef {
        std::string m_strName;
        std::vector<PInvoke> m_vecFunctions;
        bool operator==(const ModuleRef&) const = default;
    };

    std::string m_strRuntimeVersion;  ///< the metadata root's version, such as "v4.0.30319"
    uint32_t m_nFlags = 0;            ///< the CLR header's flags (kIlOnly, k32BitRequired...)
    std::optional<AssemblyName> m_optAssembly;  ///< none for a module of another assembly
    std::vector<AssemblyName> m_vecAssemblyRefs;
    std::vector<ModuleRef> m_vecModuleRefs;
    bool operator==(const ClrInfo&) const = default;

    static constexpr uint32_t kIlOnly = 0x1;
    static constexpr uint32_t k32BitRequired = 0x2;
    static constexpr uint32_t k32BitPreferred = 0x20000;
    // PInvokeAttributes (ECMA-335 II.23.1.8).
    static constexpr uint16_t kNoMangle = 0x0001;
    static constexpr uint16_t kCharSetMask = 0x0006;
    static constexpr uint16_t kCharSetAnsi = 0x0002;
    static constexpr uint16_t kCharSetUnicode = 0x0004;
    static constexpr uint16_t kCharSetAuto = 0x0006;
    static constexpr uint16_t kBestFitMask = 0x0030;
    static constexpr uint16_t kSupportsLastError = 0x0040;
    static constexpr uint16_t kCallConvMask = 0x0700;
    static constexpr uint16_t kCallConvWinapi = 0x0100;
    static constexpr uint16_t kCallConvCdecl = 0x0200;
    static constexpr uint16_t kCallConvStdcall = 0x0300;
    static constexpr uint16_t kCallConvThiscall = 0x0400;
    static constexpr uint16_t kCallConvFastcall = 0x0500;
    static constexpr uint16_t kThrowOnUnmappableMask = 0x3000;
    // AssemblyFlags: PublicKeyOrToken holds the whole key.
    static constexpr uint32_t kAssemblyPublicKey = 0x0001;
};

/// Reads the CLR header (data directory 14) and the metadata tables that
/// name what an assembly needs (ECMA-335 partition II): Assembly,
/// AssemblyRef, ModuleRef and ImplMap. Every read goes through the image
/// view, every table is bounded by its stream, and at most kMaxRows rows of
/// a table are read.
class CClrMetadata {
public:
    /// The image's metadata; none when it has no CLR header. What could not
    /// be read goes to diagnostics, when given.
    static std::optional<ClrInfo> Read(const CImageView& image,
                                       std::vector<std::string>* diagnostics = nullptr);

    /// The token of a public key as the run time makes it: the last 8 bytes
    /// of the key's SHA-1, last first, in 16 hexadecimal digits.
    static std::string PublicKeyToken(const std::vector<uint8_t>& key);

    /// Rows read at most from one table: more than any real assembly has.
    static constexpr uint32_t kMaxRows = 65536;
    /// Characters read at most of one name.
    static constexpr size_t kMaxName = 1024;
    /// Bytes read at most of a public key: more than any RSA key of a
    /// strong name has.
    static constexpr size_t kMaxPublicKey = 4096;
};
