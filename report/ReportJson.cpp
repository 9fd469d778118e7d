/*
 * Lays out the results of the module analysis as JSON objects by pushing members one after another
 * into the caller's CJsonOut. The methods keep no state of their own: what they share is the
 * writer's nesting, so the order of calls is the order of the output, and an object or array
 * opened here must be closed before its parent goes on. WriteModule is the widest path, passing
 * one ModuleInfo through the manifest, .NET, signature, assembly and security writers. WriteEdge
 * reuses the assembly and row writers for graph edges. Tree nodes are the exception to closing
 * within a call, because the caller writes the children between StartTreeNode and EndTreeNode.
 */
#include "report/ReportJson.h"

#include "analysis/pe/ImageView.h"
#include "analysis/pe/PeFormat.h"
#include "analysis/text/NameText.h"
#include "report/JsonRows.h"

// Must be called with an object open, since the module goes in as a keyed member. One body serves
// two layouts: with m_optGraph set it ends early with counts, without it it goes on to the full
// export and import rows. Steps that both layouts need have to be placed before the graph branch
// returns, or written in both.
void CReportJson::WriteModule(CJsonOut& json, std::string_view name, const ModuleInfo& info,
                              const ModuleMembers& members) {
    // The key has to go out before the object it names. The result is kept because the exact bytes
    // can only be written once the object is open.
    const bool exact = json.NameKey(name);
    json.StartObject();
    // A member name had to change: its exact bytes are kept inside.
    if (!exact) json.Text("name_hex", CNameText::HexBytes(name));
    json.Text("path", info.m_strPath);
    // From here on a null pointer means the one-level layout, and the later branches test it
    // instead of the optional.
    const ModuleMembers::Graph* graph = members.m_optGraph ? &*members.m_optGraph : nullptr;
    // The 0 is only a filler: both uses below also require m_bStatus, so it is never written as a
    // status.
    const int status = members.m_bStatus ? GetModuleStatus(info) : 0;
    if (members.m_bStatus) json.Int("status", status);
    // The conditional binds more loosely than &&, so this reads as two rules. A graph module gives
    // its reason whenever the text is not empty; a one-level module gives it only when statuses
    // are wanted and the status is kStatusNotLoadable.
    if (graph ? !info.m_strReason.empty() : members.m_bStatus && status == kStatusNotLoadable)
        json.Text("reason", info.m_strReason);
    if (info.m_nMachine) json.Text("machine", CImageView::MachineName(*info.m_nMachine));
    // These four members appear in both layouts but at different places, so each is a lambda that
    // keeps its condition and key in one spot while the two branches choose the order.
    const auto foundIn = [&] {
        if (info.m_optFoundIn) json.Text("found_in", FoundInKey(*info.m_optFoundIn));
    };
    const auto foundInDetail = [&] {
        if (!info.m_strFoundInDetail.empty())
            json.Text(FoundInDetailKey(info), info.m_strFoundInDetail);
    };
    const auto host = [&] {
        if (!info.m_strHost.empty()) json.Text("host", info.m_strHost);
    };
    const auto note = [&] {
        if (!info.m_strNote.empty()) json.Text("note", info.m_strNote);
    };
    // The graph's module says where it was found and what it is before what
    // its file holds; the one-level report's after.
    if (graph) {
        foundIn();
        // A host name alone is enough to mark the module, even with m_bApiSet false.
        if (info.m_bApiSet || !info.m_strHost.empty()) json.Bool("api_set", true);
        if (info.m_bFramework) json.Bool("framework", true);
        WriteAssemblies(json, info.m_vecAssemblies);
        WriteRuntime(json, info);
        host();
        foundInDetail();
        note();
    }
    json.TextArray("diagnostics", info.m_vecDiagnostics);
    if (info.m_optVersion) json.Version("version", *info.m_optVersion);
    if (info.m_optClr) WriteClr(json, *info.m_optClr);
    // The manifest belongs to the one-level layout only; a graph module leaves it out even when it
    // has one.
    if (!graph)
        if (const auto manifest = CManifest::Of(info.m_strManifest, info.m_strManifestSource))
            WriteManifest(json, *manifest);
    // The set lives in the if statement's initializer, so it lasts through the call that writes
    // it. The emptiness test is needed because WriteSignatures takes the first item without
    // looking.
    if (const SignatureSet signatures =
            CAuthenticode::All(info, members.m_bVerifySignatures, members.m_strTrustFile);
        !signatures.m_vecItems.empty())
        WriteSignatures(json, signatures);
    // The graph layout finishes here: exports is a number in this layout, whereas below the same
    // key holds an array of rows.
    if (graph) {
        json.Bool("load_time", graph->m_bLoadTime);
        json.Uint64("exports", graph->m_nExports);
        json.Uint64("missing_below", graph->m_nMissingBelow);
        json.Uint64("missing_below_delay", graph->m_nMissingBelowDelay);
        WriteSecurity(json, info);
        json.EndObject();
        return;
    }
    // Here found_in depends on m_bStatus, while the graph layout above asks for it regardless.
    if (members.m_bStatus) foundIn();
    foundInDetail();
    host();
    note();
    if (info.m_optSxs) WriteSxs(json, "sxs", *info.m_optSxs, info.m_strSxsPath);
    WriteAssemblies(json, info.m_vecAssemblies);
    WriteRuntime(json, info);
    WriteRows(json, "exports", info.m_arrExports, members.m_bDemangle);
    WriteRows(json, "imports", info.m_arrImports, members.m_bDemangle);
    WriteSecurity(json, info);
    json.EndObject();
}

// Writes into the module's object that is already open. Only the mitigations and their diagnostics
// are nested under security; everything from the subsystem on is a sibling of it.
void CReportJson::WriteSecurity(CJsonOut& json, const ModuleInfo& info) {
    if (!info.m_optSecurity) return;
    const SecurityInfo& security = *info.m_optSecurity;
    json.Key("security");
    json.StartObject();
    // The index is cast straight to the enumeration, so the mitigations must be numbered from 0
    // without gaps up to kMitigations - 1.
    for (size_t i = 0; i < SecurityInfo::kMitigations; ++i) {
        const auto m = static_cast<SecurityInfo::Mitigation>(i);
        // The condition tests whether there is an answer, not what it is: a mitigation that is
        // present but off is written as false, and only an empty optional becomes null.
        if (const std::optional<bool> has = security.Has(m))
            json.Bool(SecurityInfo::Key(m), *has);
        else
            json.Null(SecurityInfo::Key(m));
    }
    json.TextArray("diagnostics", security.m_vecDiagnostics);
    json.EndObject();
    // The member changes type: text for a subsystem with a known name, otherwise the raw number,
    // so a reader of the JSON has to accept both.
    if (const char* name = SecurityInfo::SubsystemName(security.m_nSubsystem))
        json.Text("subsystem", name);
    else
        json.Int("subsystem", security.m_nSubsystem);
    json.Text("subsystem_version", security.SubsystemVersion());
    if (security.m_optPdb)
        json.Text("pdb", *security.m_optPdb);
    else
        json.Null("pdb");
    json.Uint64("tls_callbacks", security.m_nTlsCallbacks);
    json.Uint64("overlay", security.m_nOverlay);
    // Written for .NET modules only, as false too when the flag is clear, so a missing member
    // means that the module has no .NET header.
    if (info.m_optClr)
        json.Bool("strong_name", (info.m_optClr->m_nFlags & pe::kComImageStrongNameSigned) != 0);
}

// Lets a reader find the module in the modules object. For key importer and a name that KeyOf
// leaves alone, only importer is written; if KeyOf changes it, importer_key follows with the
// changed form.
void CReportJson::WriteModuleName(CJsonOut& json, std::string_view key, std::string_view name) {
    json.Text(key, name);
    const std::string member = CJsonOut::KeyOf(name);
    if (member != name) json.Text(std::string(key) + "_key", member);
}

// The children array comes last because it stays open on return. Without leaf, the caller writes
// the child nodes and then calls EndTreeNode once; with leaf it must not call it, as the node is
// already closed.
void CReportJson::StartTreeNode(CJsonOut& json, const TreeNode& node, bool leaf) {
    json.StartObject();
    if (node.m_bNameKey)
        WriteModuleName(json, "name", node.m_strName);
    else
        json.Text("name", node.m_strName);
    if (!node.m_strHost.empty()) json.Text("host", node.m_strHost);
    // Tests for presence, so a status of 0 is written as well.
    if (node.m_optStatus) json.Int("status", *node.m_optStatus);
    if (node.m_pKind) json.Text("kind", node.m_pKind);
    if (node.m_bCycle) json.Bool("cycle", true);
    if (node.m_bRepeated) json.Bool("repeated", true);
    if (node.m_bDeeper) json.Bool("deeper", true);
    json.Key("children");
    json.StartArray();
    if (leaf) EndTreeNode(json);
}

// Closes the array before the object, the reverse of how StartTreeNode opened them.
void CReportJson::EndTreeNode(CJsonOut& json) {
    json.EndArray();
    json.EndObject();
}

// e is used directly as an index into graph.Edges(), so it must be less than its size. The same
// index is also what the graph takes to look up the edge's status and assemblies.
void CReportJson::WriteEdge(CJsonOut& json, const CModuleGraph& graph, size_t e, bool demangle) {
    const CModuleGraph::Edge& edge = graph.Edges()[e];
    json.StartObject();
    WriteModuleName(json, "importer", graph.Modules()[edge.m_nImporter].m_strKey);
    WriteModuleName(json, "supplier", graph.Modules()[edge.m_nSupplier].m_strKey);
    json.Text("kind", CModuleGraph::KindName(edge.m_eKind));
    json.Int("status", graph.EdgeStatus(e));
    if (const ClrInfo::AssemblyName* ref = graph.AssemblyOf(e))
        WriteAssembly(json, "assembly", *ref);
    // Uses the same member name as the managed reference above, so keys stay unique only while an
    // edge has at most one of the two. The empty path leaves out the path and note members.
    if (const SxsAssembly* sxs = graph.SxsOf(e)) WriteSxs(json, "assembly", *sxs, {});
    WriteRows(json, "imports", edge.m_arrRows, demangle);
    json.EndObject();
}

void CReportJson::WriteManifest(CJsonOut& json, const ManifestInfo& manifest) {
    json.Key("manifest");
    json.StartObject();
    json.Text("source", manifest.m_strSource);
    if (!manifest.m_strError.empty()) json.Text("error", manifest.m_strError);
    if (!manifest.m_vecDependencies.empty()) {
        json.Key("dependent_assemblies");
        json.StartArray();
        for (const ManifestInfo::Assembly& a : manifest.m_vecDependencies) {
            json.StartObject();
            json.Text("name", a.m_strName);
            json.Text("version", a.m_strVersion);
            if (!a.m_strProcessorArchitecture.empty())
                json.Text("processor_architecture", a.m_strProcessorArchitecture);
            if (!a.m_strPublicKeyToken.empty())
                json.Text("public_key_token", a.m_strPublicKeyToken);
            if (!a.m_strType.empty()) json.Text("type", a.m_strType);
            if (!a.m_strLanguage.empty()) json.Text("language", a.m_strLanguage);
            json.EndObject();
        }
        json.EndArray();
    }
    if (!manifest.m_strExecutionLevel.empty())
        json.Text("execution_level", manifest.m_strExecutionLevel);
    if (!manifest.m_strUiAccess.empty()) json.Text("ui_access", manifest.m_strUiAccess);
    if (!manifest.m_strDpiAware.empty()) json.Text("dpi_aware", manifest.m_strDpiAware);
    if (!manifest.m_strDpiAwareness.empty()) json.Text("dpi_awareness", manifest.m_strDpiAwareness);
    json.TextArray("supported_os", manifest.m_vecSupportedOs);
    json.EndObject();
}

namespace {

// The character set is a field of two bits, not separate flags: in the .NET metadata format auto
// has both the ansi and the unicode bit set. Hence the masked value is compared whole; testing
// single bits would take auto for ansi.
const char* CharSetWord(uint16_t flags) {
    switch (flags & ClrInfo::kCharSetMask) {
        case ClrInfo::kCharSetAnsi:
            return "ansi";
        case ClrInfo::kCharSetUnicode:
            return "unicode";
        case ClrInfo::kCharSetAuto:
            return "auto";
        default:
            return "not_specified";
    }
}

}  // namespace

void CReportJson::WriteAssembly(CJsonOut& json, std::string_view key,
                                const ClrInfo::AssemblyName& a) {
    // An empty key means the object is an array element, as in assembly_refs; inside an object a
    // key must be given.
    if (!key.empty()) json.Key(key);
    json.StartObject();
    json.Text("name", a.m_strName);
    json.Text("version", a.m_strVersion);
    if (!a.m_strCulture.empty()) json.Text("culture", a.m_strCulture);
    if (!a.m_strPublicKeyToken.empty()) json.Text("public_key_token", a.m_strPublicKeyToken);
    if (a.m_bFullKey) json.Bool("public_key", true);
    json.EndObject();
}

void CReportJson::WriteSxs(CJsonOut& json, std::string_view key, const SxsAssembly& a,
                           const std::string& path) {
    if (!key.empty()) json.Key(key);
    json.StartObject();
    json.Text("name", a.m_strName);
    json.Text("version", a.m_strVersion);
    if (!a.m_strProcessorArchitecture.empty())
        json.Text("processor_architecture", a.m_strProcessorArchitecture);
    if (!a.m_strPublicKeyToken.empty()) json.Text("public_key_token", a.m_strPublicKeyToken);
    // Exactly one of manifest and error is written, so a reader can tell the outcomes apart by
    // which is there.
    if (a.Found())
        json.Text("manifest", a.m_strManifest);
    else
        json.Text("error", a.m_strError);
    // Found is asked first, then Missing; an assembly that is neither counts as not checked.
    json.Text("status", a.Found() ? "found" : a.Missing() ? "missing" : "not_checked");
    if (!path.empty()) {
        json.Text("path", path);
        json.Text("note", a.Note(path));
    }
    json.EndObject();
}

// Writes nothing when both texts are empty. If both were set, the path would win and missing would
// be left out.
void CReportJson::WriteRuntime(CJsonOut& json, const ModuleInfo& info) {
    if (info.m_strRuntimePath.empty() && info.m_strRuntimeMissing.empty()) return;
    json.Key("runtime");
    json.StartObject();
    json.Text("name", "Wine Mono");
    if (info.m_strRuntimePath.empty())
        json.Text("missing", info.m_strRuntimeMissing);
    else
        json.Text("path", info.m_strRuntimePath);
    json.EndObject();
}

void CReportJson::WriteAssemblies(CJsonOut& json, const std::vector<SxsAssembly>& assemblies) {
    if (assemblies.empty()) return;
    json.Key("assemblies");
    json.StartArray();
    // Elements carry no key and no path, since the list says how each assembly resolved, not which
    // file supplied a module.
    for (const SxsAssembly& a : assemblies) WriteSxs(json, {}, a, {});
    json.EndArray();
}

void CReportJson::WriteClr(CJsonOut& json, const ClrInfo& clr) {
    json.Key("clr");
    json.StartObject();
    json.Text("runtime_version", clr.m_strRuntimeVersion);
    std::vector<std::string> flags;
    if (clr.m_nFlags & ClrInfo::kIlOnly) flags.push_back("il_only");
    if (clr.m_nFlags & ClrInfo::k32BitRequired) flags.push_back("32bit_required");
    if (clr.m_nFlags & ClrInfo::k32BitPreferred) flags.push_back("32bit_preferred");
    json.TextArray("flags", flags);
    if (clr.m_optAssembly) {
        WriteAssembly(json, "assembly", *clr.m_optAssembly);
    }
    // Both reference arrays are written even when empty, unlike the assemblies member, which is
    // dropped.
    json.Key("assembly_refs");
    json.StartArray();
    for (const ClrInfo::AssemblyName& a : clr.m_vecAssemblyRefs) WriteAssembly(json, {}, a);
    json.EndArray();
    json.Key("module_refs");
    json.StartArray();
    for (const ClrInfo::ModuleRef& m : clr.m_vecModuleRefs) {
        json.StartObject();
        json.Text("name", m.m_strName);
        json.Key("functions");
        json.StartArray();
        for (const ClrInfo::PInvoke& f : m.m_vecFunctions) {
            json.StartObject();
            json.Text("name", f.m_strName);
            // The charset, the exact spelling and the flag words are all read from the one flags
            // value of the function.
            json.Text("charset", CharSetWord(f.m_nFlags));
            if (f.m_nFlags & ClrInfo::kNoMangle) json.Bool("exact_spelling", true);
            json.Key("flags");
            json.StartArray();
            for (const std::string& word : f.FlagWords()) json.Element(word);
            json.EndArray();
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void CReportJson::WriteSignature(CJsonOut& json, const SignatureInfo& signature) {
    json.Key("signature");
    WriteSignatureMembers(json, signature, false);
}

// Does not write a key, so it serves both as the value after the signature key and as an element
// of the signatures array. With place false the position members are left out.
void CReportJson::WriteSignatureMembers(CJsonOut& json, const SignatureInfo& signature,
                                        bool place) {
    json.StartObject();
    if (place) {
        json.Uint64("table_entry", signature.m_nTableEntry);
        // The optional is tested, not the index, so nesting in the signature at index 0 is still
        // recorded.
        if (signature.m_optNestedIn) json.Uint64("nested_in", *signature.m_optNestedIn);
    }
    // A signature that could not be read gets its error and none of the members below, as its
    // other fields would have nothing to report.
    if (!signature.m_strError.empty()) {
        json.Text("error", signature.m_strError);
    } else {
        json.Text("signer", signature.m_strSigner);
        json.Text("issuer", signature.m_strIssuer);
        json.Text("digest_algorithm", signature.m_strDigestAlgorithm);
        if (!signature.m_strCounterSigned.empty())
            json.Text("counter_signed", signature.m_strCounterSigned);
        // The kind of counter signature is given only together with a signer.
        if (!signature.m_strCounterSigner.empty()) {
            json.Text("counter_signer", signature.m_strCounterSigner);
            json.Text("counter_signature", signature.m_bRfc3161 ? "rfc3161" : "pkcs9");
        }
        if (!signature.m_strCounterSignatureError.empty())
            json.Text("counter_signature_error", signature.m_strCounterSignatureError);
        json.Text("digest", signature.m_eDigest == SignatureInfo::Digest::Matches ? "matches"
                            : signature.m_eDigest == SignatureInfo::Digest::DoesNotMatch
                                ? "does_not_match"
                                : "not_checked");
        // An empty optional means there is no verdict on trust, so all of these members are
        // absent, which differs from a trusted member of false. A false verdict always brings
        // trust_error with it.
        if (signature.m_optTrusted) {
            json.Bool("trusted", *signature.m_optTrusted);
            if (!*signature.m_optTrusted) json.Text("trust_error", signature.m_strTrustError);
            if (!signature.m_strTrustedAt.empty())
                json.Text("trusted_at", signature.m_strTrustedAt);
            if (!signature.m_strTimestampNotUsed.empty())
                json.Text("timestamp_not_used", signature.m_strTimestampNotUsed);
        }
    }
    json.EndObject();
}

// Needs at least one item, which WriteModule checks. The first signature appears twice: alone
// under signature, then again as element 0 of the array with its position.
void CReportJson::WriteSignatures(CJsonOut& json, const SignatureSet& signatures) {
    WriteSignature(json, signatures.m_vecItems.front());
    json.Key("signatures");
    json.StartArray();
    // Every item is written in its own order, because nested_in is an index into this array:
    // skipping or sorting elements would make it point at the wrong signature.
    for (const SignatureInfo& signature : signatures.m_vecItems)
        WriteSignatureMembers(json, signature, true);
    json.EndArray();
    if (signatures.m_bMore) json.Bool("signatures_not_all_read", true);
}

// Keeps modules and edges on the same row layout by handing both to the one row writer.
void CReportJson::WriteRows(CJsonOut& json, const char* key, const FunctionInfoArray& rows,
                            bool demangle) {
    CJsonRows::Write(json, key, rows, demangle);
}
