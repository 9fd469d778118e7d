#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis/assembly/SxsAssembly.h"
#include "analysis/pe/SecurityReader.h"
#include "analysis/search/SearchPath.h"
#include "report/JsonOut.h"

class CImageView;

/// The report of one module as ornavue-cli writes it, for every caller that
/// must write the same bytes: the command line and the window's File >
/// Export items. The forms are ornavue-cli's: the one-level report, or with
/// a graph form the whole graph as a tree, a list, what is missing, or DOT.
class CReportWriter {
public:
    struct Options {
        bool m_bJson = false;
        bool m_bColor = false;  ///< the one-level text report only
        bool m_bRecursive = false;
        bool m_bList = false;
        bool m_bMissing = false;
        bool m_bDelay = false;
        bool m_bManaged = false;  ///< the graph forms: .NET references too
        /// With m_bJson: one line, with these members after "file" (a batch).
        JsonRecord m_fnJsonRecord;
        /// With m_bJson, the one-level report is its compact record
        /// (CCompactRecord): the file's own rows and how each supplier resolved.
        bool m_bCompact = false;
        /// When given, a file that gives no image writes nothing: why it
        /// does not goes here (and Write returns 1).
        std::string* m_pOpenError = nullptr;
        /// Resolves side-by-side assemblies; empty: one made for this report.
        SxsResolver m_fnSxs;
        bool m_bDemangle = false;
        bool m_bDot = false;
        bool m_bReduce = false;
        bool m_bVerifySignature = false;
        std::string m_strTrustFile;  ///< roots to verify signatures against (--trust)
        /// The file, open already: read through this view, not opened again.
        const CImageView* m_pImage = nullptr;
        /// --audit: the one-level text report's modules get their security
        /// lines; a graph form's text gets the table of every module (in
        /// place of the list, with m_bList).
        bool m_bAudit = false;
        /// --audit=LIST: the mitigations each module outside the Windows
        /// system must have; what one lacks is said on standard error, and
        /// Write returns kLacksMitigation when nothing else is missing.
        std::vector<SecurityInfo::Mitigation> m_vecAuditGate;
        /// One of the graph forms: the whole graph is built.
        bool GraphForm() const { return m_bRecursive || m_bList || m_bMissing; }
    };

    /// Writes the report of the module at file (searched by searchPath after
    /// its folder) to out; returns 0 when nothing the program needs is
    /// missing, else 1 (or the one-level report's own code).
    static int Write(std::ostream& out, const std::string& file, const CSearchPath& searchPath,
                     const Options& options);
    /// What Write returns when only a mitigation of the audit's gate is lacked.
    static constexpr int kLacksMitigation = 3;
};
