#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// What the index keeps of one file: its facts, its exports, and each module
/// it imports, of every kind of edge, with how the import resolved under the
/// options of the run that read it. Made from an analysis, or read back from
/// a JSON Lines shard; names and numbers only, never code.
struct IndexRecord {
    /// How the importer's import of one function resolved.
    struct Import {
        std::string m_strFunction;             ///< empty for an import by ordinal
        std::optional<uint32_t> m_optOrdinal;  ///< an import by ordinal
        bool m_bMissing = false;               ///< its supplier does not export it
        bool operator==(const Import&) const = default;
    };
    /// One module the file imports.
    struct Edge {
        std::string m_strDll;       ///< as the file names it
        std::string m_strKind;      ///< load, delay, managed, pinvoke or sxs
        int m_nStatus = 0;          ///< the supplier's status for this edge (1 found ... 5)
        std::string m_strSupplier;  ///< the supplier's file (absolute); empty when not found
        std::string m_strReason;    ///< why it does not load, when it does not
        std::vector<Import> m_vecImports;
        bool operator==(const Edge&) const = default;
    };
    struct Export {
        uint32_t m_nOrdinal = 0;
        std::string m_strName;       ///< empty: exported by ordinal only
        std::string m_strForwarder;  ///< "NTDLL.RtlAllocateHeap" when forwarded
        bool operator==(const Export&) const = default;
    };

    std::string m_strPath;  ///< absolute
    uint64_t m_nSize = 0;
    int64_t m_nMtimeNs = 0;  ///< modification time, nanoseconds since 1970
    uint64_t m_nInode = 0;
    int64_t m_nCtimeNs = 0;      ///< status change time, nanoseconds since 1970 (0: not known)
    std::string m_strSha256;     ///< hexadecimal; empty when not computed
    std::string m_strKind;       ///< "PE32" or "PE32+" (KindName); empty when no module
    std::string m_strMachine;    ///< "x86", "x64", ...
    std::string m_strVersion;    ///< the version resource's file version, when it has one
    std::string m_strSignature;  ///< "unsigned", or the signature's one-line summary
    std::string m_strError;      ///< why the file is no module; empty when it is one
    /// The mitigations the module has ("aslr,dep,relocations", "none"; see
    /// SecurityInfo::HeldKeys); empty when not read (or read before they were kept).
    std::string m_strSecurity;
    std::vector<Export> m_vecExports;
    std::vector<Edge> m_vecEdges;

    /// A file that could not even be stat'ed (no inode): it is gone, and an
    /// index keeps nothing of it.
    bool Gone() const { return !m_strError.empty() && m_nInode == 0; }
    /// True when the file is no module, or a module or a function it imports
    /// at load time (or from a side-by-side assembly) is missing: what makes
    /// a batch's exit status 1.
    bool MissesSomething() const {
        if (!m_strError.empty()) return true;
        for (const Edge& edge : m_vecEdges)
            if ((edge.m_strKind == "load" || edge.m_strKind == "sxs") &&
                (edge.m_nStatus == 2 || edge.m_nStatus == 3))  // a function missing, not loadable
                return true;
        return false;
    }

    bool operator==(const IndexRecord&) const = default;

    /// "PE32+" for an optional header magic of 0x20B, else "PE32": how the
    /// index names a module's kind.
    static const char* KindName(uint16_t magic) { return magic == 0x20B ? "PE32+" : "PE32"; }
};
