#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/assembly/Manifest.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/signature/Authenticode.h"
#include "report/JsonOut.h"

/// The JSON objects that more than one form of ornavue-cli writes, each
/// written here by one function that every form calls: a module (a member of
/// "modules"), a function row (of "exports" and "imports"), an edge (of
/// "edges"), a tree node (of "tree"), and the objects a module holds.
class CReportJson {
public:
    /// Which members a module object has besides those every form writes.
    struct ModuleMembers {
        /// "status", "reason" (when it does not load) and "found_in": a
        /// supplier in the one-level report (its opened module has none).
        bool m_bStatus = false;
        bool m_bDemangle = false;  ///< rows: "undecorated"
        bool m_bVerifySignatures = false;
        std::string m_strTrustFile;
        /// The graph forms' own members: where it was found and what it is
        /// before what its file holds, "reason" whenever there is one,
        /// "api_set", "framework", then "load_time", the count of its exports
        /// in place of its rows, and what is missing below it.
        struct Graph {
            bool m_bLoadTime;
            uint64_t m_nExports;
            uint64_t m_nMissingBelow;
            uint64_t m_nMissingBelowDelay;
        };
        std::optional<Graph> m_optGraph;
    };
    /// The member of "modules" for the module called name: its key (see
    /// CJsonOut::KeyOf), then {"name_hex" (when the key is not the name
    /// itself), "path", ...}.
    static void WriteModule(CJsonOut& json, std::string_view name, const ModuleInfo& info,
                            const ModuleMembers& members);

    /// Writes rows as the JSON array key: {"count", "ordinal", "hint", "name",
    /// "entry_point", "resolved_name" (on an import by ordinal that resolves
    /// to a name), "forwarded_from" (on a forward edge's row), "undecorated"
    /// (with demangle, on a decorated name), "missing", "forward_missing"
    /// (when true)}.
    static void WriteRows(CJsonOut& json, const char* key, const FunctionInfoArray& rows,
                          bool demangle);

    /// An element of "edges": {"importer", "supplier" (each named as
    /// WriteModuleName does), "kind", "status", "assembly" (a managed or a
    /// side-by-side edge's), "imports"}.
    static void WriteEdge(CJsonOut& json, const CModuleGraph& graph, size_t e, bool demangle);

    /// A node of "tree".
    struct TreeNode {
        std::string_view m_strName;
        /// Named as WriteModuleName does ("name_key" too): the graph forms.
        bool m_bNameKey = false;
        std::string_view m_strHost;  ///< "host", when not empty
        std::optional<int> m_optStatus;
        const char* m_pKind = nullptr;  ///< "kind", when given
        bool m_bCycle = false;
        bool m_bRepeated = false;
        bool m_bDeeper = false;
    };
    /// Writes {"name", "name_key", "host", "status", "kind", "cycle",
    /// "repeated", "deeper", "children": [ (each as node has it), leaving the
    /// children open for the nodes below (EndTreeNode closes them); with
    /// leaf, closed at once.
    static void StartTreeNode(CJsonOut& json, const TreeNode& node, bool leaf);
    static void EndTreeNode(CJsonOut& json);

    /// "key": name of a module where JSON refers to it; when its member name
    /// in "modules" is not the name itself, that member name too, as KEY_key.
    static void WriteModuleName(CJsonOut& json, std::string_view key, std::string_view name);

    /// "manifest": a module's manifest.
    static void WriteManifest(CJsonOut& json, const ManifestInfo& manifest);
    /// "clr": a .NET assembly's header, identity and references.
    static void WriteClr(CJsonOut& json, const ClrInfo& clr);
    /// "signature": its signer, digest and trust, or why it cannot be read.
    static void WriteSignature(CJsonOut& json, const SignatureInfo& signature);
    /// "signature" (the first), then "signatures": every one, each with
    /// where it is ("table_entry", "nested_in": an index into the array).
    static void WriteSignatures(CJsonOut& json, const SignatureSet& signatures);
    /// A signature's object; with place, where it is too.
    static void WriteSignatureMembers(CJsonOut& json, const SignatureInfo& signature, bool place);
    /// A side-by-side assembly as a JSON object (as member key, unless
    /// empty): its identity, its manifest ("manifest") or why it was not
    /// found ("error"), and with path, the file of it that supplies a
    /// module ("path") and the note that says so ("note").
    static void WriteSxs(CJsonOut& json, std::string_view key, const SxsAssembly& assembly,
                         const std::string& path);
    /// "assemblies": how a module's dependent assemblies resolved (none when empty).
    static void WriteAssemblies(CJsonOut& json, const std::vector<SxsAssembly>& assemblies);
    /// What a report says of a module's .NET run time under Wine: "runtime":
    /// {"name", "path"} or {"name", "missing"}; nothing when none is needed.
    static void WriteRuntime(CJsonOut& json, const ModuleInfo& info);
    /// An assembly's identity as a JSON object (as member key, unless empty).
    static void WriteAssembly(CJsonOut& json, std::string_view key,
                              const ClrInfo::AssemblyName& assembly);
    /// What a module's file says of its mitigations, when it was read:
    /// "security": {"aslr", "high_entropy_va", "dep", "cfg", "safe_seh",
    /// "force_integrity", "no_seh", "cet", "relocations", "appcontainer"}
    /// (true, false, or null where one does not apply; "diagnostics" when
    /// something could not be read), "subsystem" (a name, or the number
    /// without one), "subsystem_version", "pdb" (null without one),
    /// "tls_callbacks", "overlay" (bytes), and for a .NET assembly
    /// "strong_name". Nothing for a module whose file was not read.
    static void WriteSecurity(CJsonOut& json, const ModuleInfo& info);
};
