#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/assembly/Manifest.h"
#include "analysis/module/DependencyTree.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/signature/Authenticode.h"
#include "report/JsonOut.h"

/// The outcome of one analysis as the command-line front end reports it: the
/// tree with each supplier's status, then every module's rows.
class CAnalysisReport {
public:
    /// Reads the results where they are; tree and modules must outlive the report.
    CAnalysisReport(std::string path, const DependencyTree& tree, const ModuleInfoMap& modules);

    /// Writes the report as JSON: {"file", "tree", "modules"}; rows hold the
    /// texts as made. A name that is not UTF-8 is written with U+FFFD for each
    /// bad byte, and its exact bytes in hexadecimal in a "..._hex" member.
    void WriteJson(std::ostream& out) const;
    /// The JSON on one line (a JSON Lines record), with the members record
    /// writes after "file" (a batch's "size", "mtime", ...).
    void SetJsonRecord(JsonRecord record) { m_fnJsonRecord = std::move(record); }
    /// The report as plain text; color draws missing imports in red (ANSI).
    /// Control characters and bytes that are not UTF-8 in names are shown as \xHH.
    void WriteText(std::ostream& out, bool color) const;
    /// With demangle, rows of decorated C++ names also show their undecorated
    /// form: beside the row in the text, as "undecorated" in JSON.
    void SetDemangle(bool demangle) { m_bDemangle = demangle; }
    /// Also computes each signed module's Authenticode digest (reading the
    /// whole file) to say whether it still matches its signature.
    void SetVerifySignatures(bool verify) { m_bVerifySignatures = verify; }
    /// The manifest lines of a module ("Manifest: ...").
    static void WriteManifestText(std::ostream& out, const ManifestInfo& manifest);
    /// A .NET assembly's lines (".NET: ...").
    static void WriteClrText(std::ostream& out, const ClrInfo& clr);
    /// "NAME VERSION (side-by-side)": a dependent assembly where a report
    /// lists it beside modules.
    static std::string AssemblyLabel(const SxsAssembly& assembly);
    /// The run time's name in reports: ".NET run time".
    static constexpr const char* kRuntimeName = ".NET run time";
    /// Verifies each signature and its chain against the roots of trustFile.
    void SetTrustFile(std::string trustFile) { m_strTrustFile = std::move(trustFile); }
    /// With audit, the text gives each module's security lines (see CAuditReport).
    void SetAudit(bool audit) { m_bAudit = audit; }
    /// Its "Signature:" lines (label: "Signature 2" for a further one).
    static void WriteSignatureText(std::ostream& out, const SignatureInfo& signature,
                                   const std::string& label = "Signature");
    /// The lines of every signature of a module: the first's as above, then
    /// each further one's, led by where it is ("Signature 2: nested in
    /// signature 1").
    static void WriteSignaturesText(std::ostream& out, const SignatureSet& signatures);

    /// "found", "function missing", "file not found", "API set, resolved by
    /// Windows" or "framework assembly, not checked" for status 1, 2, 3, 4, 5.
    static const char* StatusText(int status);
    /// " (REASON)" for a module that does not load, when the reason says more
    /// than its status; empty otherwise (not found, an API set, or it loads).
    static std::string ReasonNote(const ModuleInfo& info);

private:
    // The modules in tree order: the opened module, then its suppliers.
    std::vector<const DependencyNode*> Suppliers() const;
    const DependencyNode* Opened() const;
    const ModuleInfo* Find(const std::string& name) const;
    /// The module's status, as the window shows it (FirstLevelStatus).
    int StatusOf(const std::string& name) const;

    std::string m_strPath;
    const DependencyTree& m_tree;
    const ModuleInfoMap& m_mapModules;
    bool m_bDemangle = false;
    JsonRecord m_fnJsonRecord;
    bool m_bVerifySignatures = false;
    std::string m_strTrustFile;
    bool m_bAudit = false;
};
