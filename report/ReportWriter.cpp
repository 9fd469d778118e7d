/*
 * Turns one module's analysis into a report on the given stream and an exit code. Write takes one
 * of two paths: a graph form builds the whole module graph and prints it as JSON, DOT or text,
 * while the other path analyzes the file itself and prints the one-level or compact report. On
 * both, the image and the side-by-side resolver are set before the analysis runs, and an open
 * error is looked at before anything is written. The exit code starts as the analysis's verdict,
 * which the audit gate may then raise.
 */
#include "report/ReportWriter.h"

#include <algorithm>
#include <iostream>

#include "analysis/assembly/SideBySide.h"
#include "analysis/graph/DependencyAnalyzer.h"
#include "analysis/graph/ModuleGraph.h"
#include "analysis/graph/ModuleGraphBuilder.h"
#include "report/AnalysisReport.h"
#include "report/AuditReport.h"
#include "report/CompactRecord.h"
#include "report/DotReport.h"
#include "report/GraphReport.h"

int CReportWriter::Write(std::ostream& out, const std::string& file, const CSearchPath& searchPath,
                         const Options& options) {
    // DOT output is reached only inside this branch, and m_bDot does not count as a graph form: a
    // caller sets m_bRecursive, m_bList or m_bMissing with it.
    if (options.GraphForm()) {
        // The whole graph, every module read once; 1 when anything is missing.
        CModuleGraphBuilder graphBuilder(searchPath);
        graphBuilder.SetExportRows(false);  // the graph forms show none, only their count
        graphBuilder.SetManaged(options.m_bManaged);
        // A DLL a side-by-side assembly supplies is taken from it, as the loader does.
        graphBuilder.SetOpenedImage(options.m_pImage);
        graphBuilder.SetSideBySide(options.m_fnSxs ? options.m_fnSxs : CSideBySide::For(searchPath),
                                   true);
        const CModuleGraph graph = graphBuilder.Build(file, options.m_bDelay);
        // Without m_pOpenError a file that could not be opened still gets a report, and the
        // verdict alone carries the failure.
        if (options.m_pOpenError && !graph.OpenError().empty()) {
            *options.m_pOpenError = graph.OpenError();
            return 1;
        }
        CGraphReport report(graph);
        report.SetDemangle(options.m_bDemangle);
        report.SetVerifySignatures(options.m_bVerifySignature);
        report.SetTrustFile(options.m_strTrustFile);
        report.SetJsonRecord(options.m_fnJsonRecord);
        int rc = graph.Verdict();
        // WriteGate stands before the test of rc so that its lines reach standard error even when
        // the verdict is already nonzero. A verdict of 0 becomes 3, a verdict of 1 stays 1.
        if (!options.m_vecAuditGate.empty() &&
            CAuditReport::WriteGate(std::cerr, CAuditReport::ModulesOf(graph),
                                    options.m_vecAuditGate) &&
            rc == 0)
            rc = kLacksMitigation;
        if (options.m_bJson) {
            // The last argument is true only when m_bMissing is the sole graph form: with m_bList
            // set as well it is false.
            report.WriteJson(out, file,
                             options.m_bMissing && !options.m_bRecursive && !options.m_bList);
            return rc;
        }
        if (options.m_bDot) {
            CDotReport(graph).Write(out, options.m_bReduce);
            return rc;
        }
        if (options.m_bList) {
            if (options.m_bAudit)
                CAuditReport::WriteTable(out, CAuditReport::ModulesOf(graph));
            else
                report.WriteList(out);
        }
        if (options.m_bRecursive) report.WriteTree(out);
        if (options.m_bMissing) report.WriteMissing(out);
        // The tree shows modules: what else is missing is said after it.
        if (options.m_bRecursive && !options.m_bList && !options.m_bMissing)
            report.WriteMissing(out, true);
        // With m_bList the table was already written in place of the list, so it is not written
        // twice.
        if (options.m_bAudit && !options.m_bList) {
            out << "\n";
            CAuditReport::WriteTable(out, CAuditReport::ModulesOf(graph));
        }
        return rc;
    }

    CDependencyAnalyzer analyzer(searchPath);
    analyzer.SetOpenedImage(options.m_pImage);
    analyzer.SetSideBySide(options.m_fnSxs ? options.m_fnSxs : CSideBySide::For(searchPath));
    DependencyTree tree = analyzer.Analyze(file);
    if (options.m_pOpenError && !analyzer.GetOpenError().empty()) {
        *options.m_pOpenError = analyzer.GetOpenError();
        return 1;
    }
    // m_bCompact counts only together with m_bJson; alone it leaves the text report as it is.
    if (options.m_bJson && options.m_bCompact) {
        CCompactRecord record(file, tree, analyzer.GetModules());
        record.SetJsonRecord(options.m_fnJsonRecord);
        record.SetDemangle(options.m_bDemangle);
        record.Write(out, analyzer.Verdict());
        return analyzer.Verdict();
    }
    CAnalysisReport report(file, tree, analyzer.GetModules());
    report.SetDemangle(options.m_bDemangle);
    report.SetVerifySignatures(options.m_bVerifySignature);
    report.SetTrustFile(options.m_strTrustFile);
    report.SetJsonRecord(options.m_fnJsonRecord);
    report.SetAudit(options.m_bAudit);
    if (options.m_bJson)
        report.WriteJson(out);
    else
        report.WriteText(out, options.m_bColor);
    int rc = analyzer.Verdict();
    if (!options.m_vecAuditGate.empty()) {
        // The records by name: the map's order is no order.
        std::vector<CAuditReport::Module> modules;
        // Each entry holds the address of a record, not a copy, so the records must stay in place
        // until WriteGate returns.
        for (const auto& [name, info] : analyzer.GetModules()) modules.push_back({name, &info});
        std::sort(modules.begin(), modules.end(),
                  [](const auto& a, const auto& b) { return a.m_strName < b.m_strName; });
        if (CAuditReport::WriteGate(std::cerr, modules, options.m_vecAuditGate) && rc == 0)
            rc = kLacksMitigation;
    }
    return rc;
}
