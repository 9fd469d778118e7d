#include "report/AnalysisReport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/pe/ImageView.h"
#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"
#include "analysis/text/RowFormatter.h"
#include "report/JsonOut.h"

namespace {

// text padded with blanks to width columns; escaped when it comes from a file.
void Pad(std::string& line, std::string_view text, size_t width, bool escape) {
    size_t shown;
    if (escape) {
        shown = CNameText::AppendEscaped(line, text);
    } else {
        line += text;
        shown = CNameText::IsPlainAscii(text) ? text.size() : CNameText::DisplayWidth(text);
    }
    if (shown < width) line.append(width - shown, ' ');
}

// No column is padded wider than this: a longer text runs over, so one long
// name (a damaged file has them) does not widen every row of its table.
constexpr size_t kMaxPaddedWidth = 64;

// Rows as a table in the panes' column order, each column as wide as its
// widest text (up to kMaxPaddedWidth), made in buffer and written to out in
// large pieces.
void WriteRows(std::ostream& out, std::string& buffer, const char* title, const char* ordinalTitle,
               const char* nameTitle, const FunctionInfoArray& rows, bool markMissing, bool color,
               bool demangle) {
    buffer += "  ";
    buffer += title;
    buffer += ": " + std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows") + "\n";
    if (rows.empty()) return;
    const std::array<std::string_view, 5> headers = {"Count", ordinalTitle, "Hint", nameTitle,
                                                     "Entry Point"};
    // Names and entry points (forwarders) come from the file: shown escaped.
    constexpr std::array<bool, 5> kEscaped = {false, false, false, true, true};
    auto cells = [](const CRowFormatter::Views& r) {
        return std::array<std::string_view, 5>{r.m_count, r.m_ordinal, r.m_hint, r.m_name,
                                               r.m_entryPoint};
    };
    std::array<size_t, 5> width{};
    for (size_t i = 0; i < 5; ++i) width[i] = headers[i].size();
    // The widths come from the rows as kept: each row's texts are made once,
    // when it is written.
    for (size_t k = 0; k < rows.size(); ++k) {
        const std::array<size_t, 5> w = CRowFormatter::Widths(rows, k);
        for (size_t i = 0; i < 5; ++i) width[i] = std::max(width[i], w[i]);
    }
    CRowFormatter::Views r;
    for (size_t i = 0; i < 5; ++i)
        width[i] = std::min(width[i], std::max(kMaxPaddedWidth, headers[i].size()));
    std::string undecorated;
    auto write = [&](const std::array<std::string_view, 5>& c, bool missing, bool escape,
                     std::string_view resolved, bool forwardMissing) {
        buffer += "    ";
        if (missing && color) buffer += "\033[31m";
        // A row with nothing after its cells ends at its last text: the
        // cells after it, and its own padding, are left out.
        size_t last = 4;
        if (!missing && !forwardMissing)
            while (last > 0 && c[last].empty()) --last;
        const size_t start = buffer.size();
        for (size_t i = 0; i <= last; ++i) {
            if (i == last && !missing && !forwardMissing) {
                if (escape && kEscaped[i])
                    CNameText::AppendEscaped(buffer, c[i]);
                else
                    buffer += c[i];
                break;
            }
            Pad(buffer, c[i], width[i], escape && kEscaped[i]);
            if (i < 4) buffer += "  ";
        }
        if (!missing && !forwardMissing) {
            // A text of its own may end in blanks (a name, say): trimmed as before.
            const size_t end = buffer.find_last_not_of(' ');
            buffer.erase(end == std::string::npos || end < start ? start : end + 1);
        }
        // An import by ordinal: the name it resolves to, beside the row.
        if (!resolved.empty()) {
            buffer += "  => ";
            CNameText::AppendEscaped(buffer, resolved);
        }
        if (!undecorated.empty()) {
            buffer += "  (";
            CNameText::AppendEscaped(buffer, undecorated);
            buffer += ")";
        }
        if (missing) buffer += "  MISSING";
        if (forwardMissing && !missing) buffer += "  FORWARDED TO A MISSING FUNCTION";
        if (missing && color) buffer += "\033[0m";
        buffer += '\n';
    };
    write(headers, false, false, {}, false);
    for (size_t k = 0; k < rows.size(); ++k) {
        CRowFormatter::View(rows, k, r);
        undecorated = demangle ? CDemangler::Undecorate(r.m_name) : std::string();
        write(cells(r), markMissing && r.m_bMissing, true, r.m_resolvedName,
              markMissing && r.m_bForwardMissing);
        if (buffer.size() >= (1u << 16)) {
            out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            buffer.clear();
        }
    }
}

}  // namespace

void CAnalysisReport::WriteSignatureText(std::ostream& out, const SignatureInfo& signature) {
    if (!signature.m_strError.empty()) {
        out << "  Signature: unreadable: " << CNameText::Escaped(signature.m_strError) << "\n";
        return;
    }
    out << "  Signature: signed by " << CNameText::Escaped(signature.m_strSigner) << "\n";
    out << "  Signature: issued by " << CNameText::Escaped(signature.m_strIssuer) << "\n";
    out << "  Signature: digest " << signature.m_strDigestAlgorithm << "\n";
    if (!signature.m_strCounterSigned.empty())
        out << "  Signature: counter-signed " << CNameText::Escaped(signature.m_strCounterSigned)
            << "\n";
    out << "  Signature: " << CAuthenticode::DigestText(signature) << "\n";
    if (signature.m_optTrusted)
        out << "  Signature: "
            << (*signature.m_optTrusted
                    ? std::string("trusted: it and its chain verify against the given roots")
                    : "not trusted: " + CNameText::Escaped(signature.m_strTrustError))
            << "\n";
}

void CAnalysisReport::WriteManifestText(std::ostream& out, const ManifestInfo& manifest) {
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
    if (!manifest.m_strExecutionLevel.empty())
        line("execution level " + manifest.m_strExecutionLevel +
             (manifest.m_strUiAccess.empty() ? "" : ", uiAccess " + manifest.m_strUiAccess));
    if (!manifest.m_strDpiAware.empty()) line("dpiAware " + manifest.m_strDpiAware);
    if (!manifest.m_strDpiAwareness.empty()) line("dpiAwareness " + manifest.m_strDpiAwareness);
    for (const std::string& os : manifest.m_vecSupportedOs) line("supports " + os);
}

void CAnalysisReport::WriteManifestJson(CJsonOut& json, const ManifestInfo& manifest) {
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

void CAnalysisReport::WriteAssemblyJson(CJsonOut& json, std::string_view key,
                                        const ClrInfo::AssemblyName& a) {
    if (!key.empty()) json.Key(key);
    json.StartObject();
    json.Text("name", a.m_strName);
    json.Text("version", a.m_strVersion);
    if (!a.m_strCulture.empty()) json.Text("culture", a.m_strCulture);
    if (!a.m_strPublicKeyToken.empty()) json.Text("public_key_token", a.m_strPublicKeyToken);
    if (a.m_bFullKey) json.Bool("public_key", true);
    json.EndObject();
}

void CAnalysisReport::WriteSxsJson(CJsonOut& json, std::string_view key, const SxsAssembly& a,
                                   const std::string& path) {
    if (!key.empty()) json.Key(key);
    json.StartObject();
    json.Text("name", a.m_strName);
    json.Text("version", a.m_strVersion);
    if (!a.m_strProcessorArchitecture.empty())
        json.Text("processor_architecture", a.m_strProcessorArchitecture);
    if (!a.m_strPublicKeyToken.empty()) json.Text("public_key_token", a.m_strPublicKeyToken);
    if (a.Found())
        json.Text("manifest", a.m_strManifest);
    else
        json.Text("error", a.m_strError);
    json.Text("status", a.Found() ? "found" : a.Missing() ? "missing" : "not_checked");
    if (!path.empty()) {
        json.Text("path", path);
        json.Text("note", a.Note(path));
    }
    json.EndObject();
}

std::string CAnalysisReport::AssemblyLabel(const SxsAssembly& assembly) {
    return CNameText::Escaped(assembly.Identity()) + " (side-by-side)";
}

void CAnalysisReport::WriteRuntimeJson(CJsonOut& json, const ModuleInfo& info) {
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

void CAnalysisReport::WriteAssembliesJson(CJsonOut& json,
                                          const std::vector<SxsAssembly>& assemblies) {
    if (assemblies.empty()) return;
    json.Key("assemblies");
    json.StartArray();
    for (const SxsAssembly& a : assemblies) WriteSxsJson(json, {}, a, {});
    json.EndArray();
}

void CAnalysisReport::WriteClrText(std::ostream& out, const ClrInfo& clr) {
    const auto line = [&](const std::string& text) {
        out << "  .NET: " << CNameText::Escaped(text) << "\n";
    };
    std::string head = clr.m_optAssembly ? "assembly " + clr.m_optAssembly->Text()
                                         : std::string("module of another assembly");
    if (!clr.m_strRuntimeVersion.empty()) head += ", runtime " + clr.m_strRuntimeVersion;
    if (clr.m_nFlags & ClrInfo::k32BitRequired) head += ", 32-bit required";
    if (clr.m_nFlags & ClrInfo::k32BitPreferred) head += ", 32-bit preferred";
    if (!(clr.m_nFlags & ClrInfo::kIlOnly)) head += ", mixed mode (native code)";
    line(head);
    for (const ClrInfo::AssemblyName& a : clr.m_vecAssemblyRefs)
        line("references assembly " + a.Text());
    for (const ClrInfo::ModuleRef& m : clr.m_vecModuleRefs) {
        std::string text = "P/Invoke " + m.m_strName;
        for (size_t i = 0; i < m.m_vecFunctions.size(); ++i)
            text += (i ? ", " : ": ") + m.m_vecFunctions[i].m_strName;
        line(text);
    }
}

void CAnalysisReport::WriteClrJson(CJsonOut& json, const ClrInfo& clr) {
    json.Key("clr");
    json.StartObject();
    json.Text("runtime_version", clr.m_strRuntimeVersion);
    std::vector<std::string> flags;
    if (clr.m_nFlags & ClrInfo::kIlOnly) flags.push_back("il_only");
    if (clr.m_nFlags & ClrInfo::k32BitRequired) flags.push_back("32bit_required");
    if (clr.m_nFlags & ClrInfo::k32BitPreferred) flags.push_back("32bit_preferred");
    json.TextArray("flags", flags);
    if (clr.m_optAssembly) {
        WriteAssemblyJson(json, "assembly", *clr.m_optAssembly);
    }
    json.Key("assembly_refs");
    json.StartArray();
    for (const ClrInfo::AssemblyName& a : clr.m_vecAssemblyRefs) WriteAssemblyJson(json, {}, a);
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
            json.Text("charset", CharSetWord(f.m_nFlags));
            if (f.m_nFlags & ClrInfo::kNoMangle) json.Bool("exact_spelling", true);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

void CAnalysisReport::WriteSignatureJson(CJsonOut& json, const SignatureInfo& signature) {
    json.Key("signature");
    json.StartObject();
    if (!signature.m_strError.empty()) {
        json.Text("error", signature.m_strError);
    } else {
        json.Text("signer", signature.m_strSigner);
        json.Text("issuer", signature.m_strIssuer);
        json.Text("digest_algorithm", signature.m_strDigestAlgorithm);
        if (!signature.m_strCounterSigned.empty())
            json.Text("counter_signed", signature.m_strCounterSigned);
        json.Text("digest", signature.m_eDigest == SignatureInfo::Digest::Matches ? "matches"
                            : signature.m_eDigest == SignatureInfo::Digest::DoesNotMatch
                                ? "does_not_match"
                                : "not_checked");
        if (signature.m_optTrusted) {
            json.Bool("trusted", *signature.m_optTrusted);
            if (!*signature.m_optTrusted) json.Text("trust_error", signature.m_strTrustError);
        }
    }
    json.EndObject();
}

CAnalysisReport::CAnalysisReport(std::string path, const DependencyTree& tree,
                                 const ModuleInfoMap& modules)
    : m_strPath(std::move(path)), m_tree(tree), m_mapModules(modules) {}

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

void CAnalysisReport::WriteRowsJson(CJsonOut& json, const char* key, const FunctionInfoArray& rows,
                                    bool demangle) {
    json.Key(key);
    json.StartArray();
    std::string_view keys[8] = {"count", "ordinal", "hint", "name", "entry_point"};
    std::string_view texts[8];
    CRowFormatter::Views r;  // one row's texts at a time, as views
    std::string undecorated;
    for (size_t i = 0; i < rows.size(); ++i) {
        CRowFormatter::View(rows, i, r);
        texts[0] = r.m_count;
        texts[1] = r.m_ordinal;
        texts[2] = r.m_hint;
        texts[3] = r.m_name;
        texts[4] = r.m_entryPoint;
        size_t n = 5;
        // "resolved_name" only on an import by ordinal that resolves to a name,
        // "undecorated" only on a decorated name.
        if (!r.m_resolvedName.empty()) {
            keys[n] = "resolved_name";
            texts[n++] = r.m_resolvedName;
        }
        // "forwarded_from" only on a forward edge's row: the export it stands for.
        if (!r.m_forwardedFrom.empty()) {
            keys[n] = "forwarded_from";
            texts[n++] = r.m_forwardedFrom;
        }
        if (demangle && !(undecorated = CDemangler::Undecorate(r.m_name)).empty()) {
            keys[n] = "undecorated";
            texts[n++] = undecorated;
        }
        json.FlatObject(keys, texts, n, "missing", r.m_bMissing, "forward_missing",
                        r.m_bForwardMissing);
    }
    json.EndArray();
}

std::string CAnalysisReport::ReasonNote(const ModuleInfo& info) {
    // Why it is not loadable, unless the status says it all.
    if (!info.m_strPath.empty() || info.m_strReason.empty() || info.m_bApiSet ||
        info.m_bFramework || info.m_strReason == kReasonNotFound)
        return {};
    return " (" + CNameText::Escaped(info.m_strReason) + ")";
}

const DependencyNode* CAnalysisReport::Opened() const {
    const DependencyNode* root = m_tree.GetRoot();
    return root && !root->m_apChildren.empty() ? root->m_apChildren.front().get() : nullptr;
}

std::vector<const DependencyNode*> CAnalysisReport::Suppliers() const {
    std::vector<const DependencyNode*> out;
    if (const DependencyNode* opened = Opened())
        for (const auto& child : opened->m_apChildren) out.push_back(child.get());
    return out;
}

const ModuleInfo* CAnalysisReport::Find(const std::string& name) const {
    auto it = m_mapModules.find(name);
    return it == m_mapModules.end() ? nullptr : &it->second;
}

int CAnalysisReport::StatusOf(const std::string& name) const {
    return FirstLevelStatus(Find(name));
}

void CAnalysisReport::WriteJson(std::ostream& out) const {
    CJsonOut json(out, m_fnJsonRecord != nullptr);
    json.StartObject();
    json.Text("file", m_strPath);
    if (m_fnJsonRecord) m_fnJsonRecord(json);
    const DependencyNode* opened = Opened();
    const std::vector<const DependencyNode*> suppliers = Suppliers();

    json.Key("tree");
    json.StartObject();
    json.Text("name", opened ? opened->m_strName : std::string());
    json.Key("children");
    json.StartArray();
    for (const DependencyNode* node : suppliers) {
        json.StartObject();
        json.Text("name", node->m_strName);
        json.Int("status", StatusOf(node->m_strName));
        json.Key("children");
        json.StartArray();
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();

    // Each module once, in tree order; the opened module has no status.
    json.Key("modules");
    json.StartObject();
    auto writeModule = [&](const std::string& name, bool withStatus) {
        const ModuleInfo* info = Find(name);
        if (!info) return;
        const bool exact = json.NameKey(name);
        json.StartObject();
        // A member name had to change: its exact bytes are kept inside.
        if (!exact) json.Text("name_hex", CNameText::HexBytes(name));
        json.Text("path", info->m_strPath);
        if (withStatus) json.Int("status", GetModuleStatus(*info));
        if (withStatus && GetModuleStatus(*info) == kStatusNotLoadable)
            json.Text("reason", info->m_strReason);
        if (info->m_nMachine) json.Text("machine", CImageView::MachineName(*info->m_nMachine));
        json.TextArray("diagnostics", info->m_vecDiagnostics);
        if (info->m_optVersion) json.Version("version", *info->m_optVersion);
        if (info->m_optClr) WriteClrJson(json, *info->m_optClr);
        if (const auto manifest = CManifest::Of(info->m_strManifest, info->m_strManifestSource))
            WriteManifestJson(json, *manifest);
        if (const auto signature = CAuthenticode::Of(*info, m_bVerifySignatures, m_strTrustFile))
            WriteSignatureJson(json, *signature);
        if (withStatus && info->m_optFoundIn)
            json.Text("found_in", FoundInKey(*info->m_optFoundIn));
        if (!info->m_strFoundInDetail.empty())
            json.Text(FoundInDetailKey(*info), info->m_strFoundInDetail);
        if (!info->m_strHost.empty()) json.Text("host", info->m_strHost);
        if (!info->m_strNote.empty()) json.Text("note", info->m_strNote);
        if (info->m_optSxs) WriteSxsJson(json, "sxs", *info->m_optSxs, info->m_strSxsPath);
        WriteAssembliesJson(json, info->m_vecAssemblies);
        WriteRuntimeJson(json, *info);
        WriteRowsJson(json, "exports", info->m_arrExports, m_bDemangle);
        WriteRowsJson(json, "imports", info->m_arrImports, m_bDemangle);
        json.EndObject();
    };
    if (opened) writeModule(opened->m_strName, false);
    for (const DependencyNode* node : suppliers) writeModule(node->m_strName, true);
    json.EndObject();
    json.EndObject();
}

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
        Pad(line, shownNames[i], nameWidth, false);
        line += "  [" + std::to_string(status) + "] ";
        const std::string path = pathOf(node->m_strName);
        if (path.empty()) {
            line += StatusText(status);
            if (const ModuleInfo* info = Find(node->m_strName)) line += ReasonNote(*info);
        } else {
            Pad(line, StatusText(status), statusWidth, false);
            line += "  " + path;
        }
        line += '\n';
        out << line;
    }

    std::string buffer;
    std::vector<std::string> order{opened->m_strName};
    for (const DependencyNode* node : suppliers) order.push_back(node->m_strName);
    for (const std::string& name : order) {
        const ModuleInfo* found = Find(name);
        if (!found) continue;
        const ModuleInfo& info = *found;
        out << "\nModule " << CNameText::Escaped(name) << "\n  Path: "
            << (info.m_strPath.empty() ? "(not found)" : CNameText::Escaped(info.m_strPath))
            << "\n";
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
            if (GetModuleStatus(info) == kStatusNotLoadable && !info.m_strReason.empty())
                out << "  Reason: " << CNameText::Escaped(info.m_strReason) << "\n";
        }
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
        if (const auto manifest = CManifest::Of(info.m_strManifest, info.m_strManifestSource))
            WriteManifestText(out, *manifest);
        for (const SxsAssembly& a : info.m_vecAssemblies)
            out << "  Side-by-side: assembly " << CNameText::Escaped(a.Identity())
                << (a.Found() ? " at " + CNameText::Escaped(a.m_strFolder)
                              : " " + CNameText::Escaped(a.m_strError))
                << "\n";
        if (const auto signature = CAuthenticode::Of(info, m_bVerifySignatures, m_strTrustFile))
            WriteSignatureText(out, *signature);
        for (const std::string& diagnostic : info.m_vecDiagnostics)
            out << "  Diagnostics: " << CNameText::Escaped(diagnostic) << "\n";
        // The tables are made in one buffer, written out as it fills.
        buffer.clear();
        WriteRows(out, buffer, "Imports", "Import-Ordinal", "Imported-Function Names",
                  info.m_arrImports, true, color, m_bDemangle);
        WriteRows(out, buffer, "Exports", "Export-Ordinal", "Exported-Function Names",
                  info.m_arrExports, false, color, m_bDemangle);
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
}
