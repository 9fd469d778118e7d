/*
 * Renders one finished analysis, the opened module and its direct suppliers, as JSON or as plain
 * text. Both outputs take the names and their order from the dependency tree, then look each name
 * up in the module map for its record; a name may lack one, so each lookup is tested. The tree and
 * the map are held by reference and only read. Options such as demangling, signature verification
 * and audit are consulted during the write, so they have to be set before it. The static writers
 * for signatures, manifests and .NET data need only the record passed in, and work without a
 * report object.
 */
#include "report/AnalysisReport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/pe/ImageView.h"
#include "analysis/text/NameText.h"
#include "report/AuditReport.h"
#include "report/JsonOut.h"
#include "report/ReportJson.h"
#include "report/TextRows.h"

// An unreadable signature gives one line and ends there, since its other fields hold nothing to
// show. Otherwise signer, issuer and digest algorithm are written in any case, and the
// counter-signature lines only where their field is filled. Every line starts with the same label,
// so the lines of several signatures stay apart.
void CAnalysisReport::WriteSignatureText(std::ostream& out, const SignatureInfo& signature,
                                         const std::string& label) {
    const std::string lead = "  " + label + ": ";
    if (!signature.m_strError.empty()) {
        out << lead << "unreadable: " << CNameText::Escaped(signature.m_strError) << "\n";
        return;
    }
    out << lead << "signed by " << CNameText::Escaped(signature.m_strSigner) << "\n";
    out << lead << "issued by " << CNameText::Escaped(signature.m_strIssuer) << "\n";
    out << lead << "digest " << signature.m_strDigestAlgorithm << "\n";
    if (!signature.m_strCounterSigned.empty())
        out << lead << "counter-signed " << CNameText::Escaped(signature.m_strCounterSigned)
            << "\n";
    if (!signature.m_strCounterSigner.empty())
        out << lead << "counter-signed by " << CNameText::Escaped(signature.m_strCounterSigner)
            << (signature.m_bRfc3161 ? " (an RFC 3161 timestamp)"
                                     : " (a PKCS #9 counter-signature)")
            << "\n";
    if (!signature.m_strCounterSignatureError.empty())
        out << lead << "counter-signature unreadable: "
            << CNameText::Escaped(signature.m_strCounterSignatureError) << "\n";
    out << lead << CAuthenticode::DigestText(signature) << "\n";
    if (signature.m_optTrusted)
        out << lead << CNameText::Escaped(CAuthenticode::TrustText(signature)) << "\n";
}

// The first signature goes out under the default label with no line about its place. Index 1
// becomes "Signature 2": first a line telling where it sits, then its details under that same
// label.
void CAnalysisReport::WriteSignaturesText(std::ostream& out, const SignatureSet& signatures) {
    for (size_t i = 0; i < signatures.m_vecItems.size(); ++i) {
        const SignatureInfo& signature = signatures.m_vecItems[i];
        if (i == 0) {
            WriteSignatureText(out, signature);
            continue;
        }
        const std::string label = "Signature " + std::to_string(i + 1);
        out << "  " << label << ": " << CAuthenticode::PlaceText(signature) << "\n";
        WriteSignatureText(out, signature, label);
    }
    // The set stops at kMaxSignatures; this line tells the reader that the list was cut and is not
    // complete.
    if (signatures.m_bMore)
        out << "  Signatures: more than " << CAuthenticode::kMaxSignatures
            << "; the rest are not read\n";
}

// The source line comes first even when the manifest could not be read, so an error line can be
// matched to where the manifest came from. After an error nothing else is written.
void CAnalysisReport::WriteManifestText(std::ostream& out, const ManifestInfo& manifest) {
    // Escaping happens here for the whole line, so callers join raw manifest text and must not
    // escape it themselves, or it would be escaped twice.
    const auto line = [&](const std::string& text) {
        out << "  Manifest: " << CNameText::Escaped(text) << "\n";
    };
    line("from " + manifest.m_strSource);
    if (!manifest.m_strError.empty()) {
        line(manifest.m_strError);
        return;
    }
    for (const ManifestInfo::Assembly& a : manifest.m_vecDependencies)
        line("depends on assembly " + a.m_strName + " " + a.m_strVersion +
             (a.m_strProcessorArchitecture.empty() ? "" : " " + a.m_strProcessorArchitecture) +
             (a.m_strPublicKeyToken.empty() ? "" : " token " + a.m_strPublicKeyToken));
    // uiAccess is shown only as an addition to the execution level; without a level it gets no
    // line.
    if (!manifest.m_strExecutionLevel.empty())
        line("execution level " + manifest.m_strExecutionLevel +
             (manifest.m_strUiAccess.empty() ? "" : ", uiAccess " + manifest.m_strUiAccess));
    if (!manifest.m_strDpiAware.empty()) line("dpiAware " + manifest.m_strDpiAware);
    if (!manifest.m_strDpiAwareness.empty()) line("dpiAwareness " + manifest.m_strDpiAwareness);
    for (const std::string& os : manifest.m_vecSupportedOs) line("supports " + os);
}

std::string CAnalysisReport::AssemblyLabel(const SxsAssembly& assembly) {
    return CNameText::Escaped(assembly.Identity()) + " (side-by-side)";
}

// Writes one head line for the assembly or module itself, then one line for each referenced
// assembly and one for each named native module with the functions imported from it. As with the
// manifest, the lambda escapes the finished line, so the parts are joined raw.
void CAnalysisReport::WriteClrText(std::ostream& out, const ClrInfo& clr) {
    const auto line = [&](const std::string& text) {
        out << "  .NET: " << CNameText::Escaped(text) << "\n";
    };
    // Without an assembly record the image is described as a module belonging to another assembly.
    std::string head = clr.m_optAssembly ? "assembly " + clr.m_optAssembly->Text()
                                         : std::string("module of another assembly");
    if (!clr.m_strRuntimeVersion.empty()) head += ", runtime " + clr.m_strRuntimeVersion;
    if (clr.m_nFlags & ClrInfo::k32BitRequired) head += ", 32-bit required";
    if (clr.m_nFlags & ClrInfo::k32BitPreferred) head += ", 32-bit preferred";
    // Mixed mode is read from a flag that is absent: an image not marked IL-only is taken to hold
    // native code as well. The two 32-bit flags above are shown when present.
    if (!(clr.m_nFlags & ClrInfo::kIlOnly)) head += ", mixed mode (native code)";
    line(head);
    for (const ClrInfo::AssemblyName& a : clr.m_vecAssemblyRefs)
        line("references assembly " + a.Text());
    for (const ClrInfo::ModuleRef& m : clr.m_vecModuleRefs) {
        // A ModuleRef without a name calls the image's own native code.
        if (m.m_strName.empty()) continue;
        std::string text = "P/Invoke " + m.m_strName;
        for (size_t i = 0; i < m.m_vecFunctions.size(); ++i) {
            // The first function follows a colon, later ones a comma. Two functions F and G, where
            // F has the flag words "a" and "b", give "P/Invoke NAME: F (a, b), G".
            text += (i ? ", " : ": ") + m.m_vecFunctions[i].m_strName;
            // What tells two declarations of one function apart.
            const std::vector<std::string> words = m.m_vecFunctions[i].FlagWords();
            // The first flag word opens the parenthesis, so it is closed below only when there was
            // at least one word.
            for (size_t w = 0; w < words.size(); ++w) text += (w ? ", " : " (") + words[w];
            if (!words.empty()) text += ")";
        }
        line(text);
    }
}

// The path is kept for the "file" member of the JSON; the text report names the module from the
// tree and takes its path from the record.
CAnalysisReport::CAnalysisReport(std::string path, const DependencyTree& tree,
                                 const ModuleInfoMap& modules)
    : m_strPath(std::move(path)), m_tree(tree), m_mapModules(modules) {}

// Status 3 has no case of its own: it and any number not listed here fall to the default text. The
// result is a constant string, never null, so callers may measure it with strlen.
const char* CAnalysisReport::StatusText(int status) {
    switch (status) {
        case 1:
            return "found";
        case 2:
            return "function missing";
        case 4:
            return kReasonApiSet;
        case 5:
            return kReasonFramework;
        default:
            return "file not found";
    }
}

// The result begins with a space so that it can be appended straight to the status text: a reason
// "bad image" gives " (bad image)". A filled path, an API set, a framework assembly or the plain
// not-found reason gives an empty string, because the status text already covers those.
std::string CAnalysisReport::ReasonNote(const ModuleInfo& info) {
    // Why it is not loadable, unless the status says it all.
    if (!info.m_strPath.empty() || info.m_strReason.empty() || info.m_bApiSet ||
        info.m_bFramework || info.m_strReason == kReasonNotFound)
        return {};
    return " (" + CNameText::Escaped(info.m_strReason) + ")";
}

// The tree's root is only a holder; the module that was opened is its first child. The result is
// null for a tree without a root or with an empty one, and the children are checked before front()
// because calling that on an empty container is undefined.
const DependencyNode* CAnalysisReport::Opened() const {
    const DependencyNode* root = m_tree.GetRoot();
    return root && !root->m_apChildren.empty() ? root->m_apChildren.front().get() : nullptr;
}

// The pointers still belong to the tree and are good only while it is unchanged. With no opened
// module the list is empty, so callers can loop over it without a test.
std::vector<const DependencyNode*> CAnalysisReport::Suppliers() const {
    std::vector<const DependencyNode*> out;
    if (const DependencyNode* opened = Opened())
        for (const auto& child : opened->m_apChildren) out.push_back(child.get());
    return out;
}

// Looks up without inserting. The pointer leads into the map itself, and null means that the name
// has no record.
const ModuleInfo* CAnalysisReport::Find(const std::string& name) const {
    auto it = m_mapModules.find(name);
    return it == m_mapModules.end() ? nullptr : &it->second;
}

// A name without a record reaches FirstLevelStatus as null, so such a supplier still gets a
// status.
int CAnalysisReport::StatusOf(const std::string& name) const {
    return FirstLevelStatus(Find(name));
}

// Having a record callback decides the layout too: with one set, the JSON is written on a single
// line. Without an opened module the members "tree" and "modules" are still written, the first
// with an empty name, the second empty.
void CAnalysisReport::WriteJson(std::ostream& out) const {
    CJsonOut json(out, m_fnJsonRecord != nullptr);
    json.StartObject();
    json.Text("file", m_strPath);
    // The callback writes its members into the still open top-level object, so it must close
    // whatever it opens before it returns.
    if (m_fnJsonRecord) m_fnJsonRecord(json);
    const DependencyNode* opened = Opened();
    const std::vector<const DependencyNode*> suppliers = Suppliers();

    json.Key("tree");
    CReportJson::TreeNode node;
    node.m_strName = opened ? std::string_view(opened->m_strName) : std::string_view();
    // The opened module's node is started before m_optStatus is first set, which is why it carries
    // no status. The same node variable then serves every supplier, so name and status are both
    // set anew each time.
    CReportJson::StartTreeNode(json, node, false);
    for (const DependencyNode* supplier : suppliers) {
        node.m_strName = supplier->m_strName;
        node.m_optStatus = StatusOf(supplier->m_strName);
        CReportJson::StartTreeNode(json, node, true);
    }
    // This ends the opened module's node, which was started with false; the suppliers, started
    // with true, get no end call of their own.
    CReportJson::EndTreeNode(json);

    // Each module once, in tree order; the opened module has no status.
    json.Key("modules");
    json.StartObject();
    CReportJson::ModuleMembers members;
    members.m_bDemangle = m_bDemangle;
    members.m_bVerifySignatures = m_bVerifySignatures;
    members.m_strTrustFile = m_strTrustFile;
    // One members object is shared by all modules, so the status switch is set at each call. A
    // name without a record is skipped and gets no member under "modules", though it does appear
    // in the tree.
    auto writeModule = [&](const std::string& name, bool withStatus) {
        const ModuleInfo* info = Find(name);
        if (!info) return;
        members.m_bStatus = withStatus;
        CReportJson::WriteModule(json, name, *info, members);
    };
    if (opened) writeModule(opened->m_strName, false);
    for (const DependencyNode* supplier : suppliers) writeModule(supplier->m_strName, true);
    json.EndObject();
    json.EndObject();
}

// Writes nothing at all when there is no opened module. Otherwise the tree comes first, with its
// columns aligned, then a block of details for each module that has a record.
void CAnalysisReport::WriteText(std::ostream& out, bool color) const {
    const DependencyNode* opened = Opened();
    if (!opened) return;
    const std::vector<const DependencyNode*> suppliers = Suppliers();
    // Names and paths come from files and folders: shown escaped.
    auto pathOf = [&](const std::string& name) {
        const ModuleInfo* info = Find(name);
        return info ? CNameText::Escaped(info->m_strPath) : std::string();
    };

    out << "Dependency tree\n"
        << CNameText::Escaped(opened->m_strName) << "  " << pathOf(opened->m_strName) << "\n";
    // A first pass finds the column widths, since no row can be padded before the widest is known.
    // Names are measured by display width after escaping, as they are shown; the status texts are
    // fixed strings, so their length will do.
    std::vector<std::string> shownNames;
    size_t nameWidth = 0, statusWidth = 0;
    for (const DependencyNode* node : suppliers) {
        shownNames.push_back(CNameText::Escaped(node->m_strName));
        nameWidth = std::max(nameWidth, CNameText::DisplayWidth(shownNames.back()));
        statusWidth = std::max(statusWidth, std::strlen(StatusText(StatusOf(node->m_strName))));
    }
    std::string line;
    for (size_t i = 0; i < suppliers.size(); ++i) {
        const DependencyNode* node = suppliers[i];
        const int status = StatusOf(node->m_strName);
        line.assign(i + 1 == suppliers.size() ? "`-- " : "|-- ");
        CTextRows::Pad(line, shownNames[i], nameWidth, false);
        line += "  [" + std::to_string(status) + "] ";
        const std::string path = pathOf(node->m_strName);
        // Without a path the status ends the row and needs no padding, only the reason where there
        // is one. With a path the status is padded so that the paths line up: if "function
        // missing" (16) is the widest, "found" (5) gets 11 spaces more.
        if (path.empty()) {
            line += StatusText(status);
            if (const ModuleInfo* info = Find(node->m_strName)) line += ReasonNote(*info);
        } else {
            CTextRows::Pad(line, StatusText(status), statusWidth, false);
            line += "  " + path;
        }
        line += '\n';
        out << line;
    }

    std::string buffer;
    // The opened module has to stay first, because the loop below recognizes it by being the front
    // element. The list must not grow during that loop.
    std::vector<std::string> order{opened->m_strName};
    for (const DependencyNode* node : suppliers) order.push_back(node->m_strName);
    for (const std::string& name : order) {
        const ModuleInfo* found = Find(name);
        if (!found) continue;
        const ModuleInfo& info = *found;
        out << "\nModule " << CNameText::Escaped(name) << "\n  Path: "
            << (info.m_strPath.empty() ? "(not found)" : CNameText::Escaped(info.m_strPath))
            << "\n";
        // Addresses are compared, not names, so only the entry at the front counts as the opened
        // module, even if a supplier has the same name. This needs the loop to run by reference.
        // The opened module gets no "Found in" and no status, as it was given and not searched
        // for.
        if (&name != &order.front() && info.m_optFoundIn)
            out << "  Found in: " << FoundInLabel(info) << "\n";
        if (!info.m_strHost.empty())
            out << "  API set host: " << CNameText::Escaped(info.m_strHost) << "\n";
        if (!info.m_strNote.empty())
            out << "  Note: " << CNameText::Escaped(info.m_strNote) << "\n";
        if (info.m_optSxs)
            out << "  Side-by-side: " << CNameText::Escaped(info.m_optSxs->Note(info.m_strSxsPath))
                << "\n";
        if (&name != &order.front()) {
            out << "  Status: " << GetModuleStatus(info) << " ("
                << StatusText(GetModuleStatus(info)) << ")\n";
            // Here the reason is written in full, even when it is the plain not-found one that
            // ReasonNote leaves out of the tree row.
            if (GetModuleStatus(info) == kStatusNotLoadable && !info.m_strReason.empty())
                out << "  Reason: " << CNameText::Escaped(info.m_strReason) << "\n";
        }
        // Tests whether a machine value was recorded, not whether it differs from zero.
        if (info.m_nMachine)
            out << "  Machine: " << CImageView::MachineName(*info.m_nMachine) << "\n";
        if (info.m_optVersion) {
            const VersionInfo& version = *info.m_optVersion;
            if (!version.m_strFixedFileVersion.empty())
                out << "  Version: fixed file version " << version.m_strFixedFileVersion << "\n";
            if (!version.m_strFixedProductVersion.empty())
                out << "  Version: fixed product version " << version.m_strFixedProductVersion
                    << "\n";
            for (const auto& [key, value] : version.m_vecStrings)
                out << "  Version: " << CNameText::Escaped(key) << ": " << CNameText::Escaped(value)
                    << "\n";
        }
        if (info.m_optClr) WriteClrText(out, *info.m_optClr);
        if (!info.m_strRuntimePath.empty())
            out << "  " << kRuntimeName << ": Wine Mono at "
                << CNameText::Escaped(info.m_strRuntimePath) << "\n";
        if (!info.m_strRuntimeMissing.empty())
            out << "  " << kRuntimeName
                << ": missing: " << CNameText::Escaped(info.m_strRuntimeMissing) << "\n";
        // A module for which CManifest::Of yields nothing gets no manifest lines.
        if (const auto manifest = CManifest::Of(info.m_strManifest, info.m_strManifestSource))
            WriteManifestText(out, *manifest);
        for (const SxsAssembly& a : info.m_vecAssemblies)
            out << "  Side-by-side: assembly " << CNameText::Escaped(a.Identity())
                << (a.Found() ? " at " + CNameText::Escaped(a.m_strFolder)
                              : " " + CNameText::Escaped(a.m_strError))
                << "\n";
        // Signatures are gathered at this point, during the write, with the verification switch
        // and trust file as they are set now.
        WriteSignaturesText(out, CAuthenticode::All(info, m_bVerifySignatures, m_strTrustFile));
        if (m_bAudit) CAuditReport::WriteModuleText(out, info);
        for (const std::string& diagnostic : info.m_vecDiagnostics)
            out << "  Diagnostics: " << CNameText::Escaped(diagnostic) << "\n";
        // The tables are made in one buffer, written out as it fills.
        buffer.clear();
        CTextRows::Write(
            out, buffer,
            {"Imports", "Import-Ordinal", "Imported-Function Names", true, color, m_bDemangle},
            info.m_arrImports);
        CTextRows::Write(
            out, buffer,
            {"Exports", "Export-Ordinal", "Exported-Function Names", false, color, m_bDemangle},
            info.m_arrExports);
        // Writes what the two tables left in the buffer. It has to happen before the next module,
        // whose heading goes directly to the stream and whose tables start by clearing the buffer.
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
}
