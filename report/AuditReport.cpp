/*
 * Presents the security facts recorded for modules in three forms: lines for one module, a table
 * of many, and a gate that names what is lacking. The table and the gate take the same list of
 * name and record pairs, which ModulesOf builds from a graph. Both ask Judged whether a module
 * counts as the program's own, so the table's "Audit" column agrees with what the gate checks. A
 * module without a security record gets no lines in the first form, a reason in the table, and is
 * passed over by the gate.
 */
#include "report/AuditReport.h"

#include <algorithm>
#include <array>

#include "analysis/text/NameText.h"
#include "analysis/text/SecurityText.h"

namespace {

using Mitigation = SecurityInfo::Mitigation;

// Appends text to line and fills up to width, counted in display columns and not bytes: "yes" at
// width 6 gets three spaces. Text already wider is kept whole, never cut.
void PadTo(std::string& line, std::string_view text, size_t width) {
    line += text;
    const size_t shown = CNameText::DisplayWidth(text);
    if (shown < width) line.append(width - shown, ' ');
}

}  // namespace

void CAuditReport::WriteModuleText(std::ostream& out, const ModuleInfo& info) {
    if (!info.m_optSecurity) return;
    const SecurityInfo& security = *info.m_optSecurity;
    out << "  Security:";
    // The index is cast straight to the enumeration, so the mitigations must be numbered from 0 to
    // kMitigations - 1 without a gap.
    for (size_t i = 0; i < SecurityInfo::kMitigations; ++i) {
        const auto m = static_cast<Mitigation>(i);
        out << (i ? ", " : " ") << CSecurityText::Label(m) << " "
            << CSecurityText::Answer(security.Has(m));
    }
    out << "\n";
    // The rows after the mitigations, as the window's properties show them.
    const auto rows = CSecurityText::Rows(
        security, info.m_optClr ? std::optional<uint32_t>(info.m_optClr->m_nFlags) : std::nullopt);
    // Starts behind the mitigations, which the "Security:" line has already given. This relies on
    // Rows putting exactly kMitigations of them first.
    for (size_t r = SecurityInfo::kMitigations; r < rows.size(); ++r)
        out << "  " << rows[r].first << ": " << rows[r].second << "\n";
}

// The entries hold a view of each name and a pointer to each record, not copies, so the graph must
// outlive the list and stay unchanged while it is used.
std::vector<CAuditReport::Module> CAuditReport::ModulesOf(const CModuleGraph& graph) {
    std::vector<Module> modules;
    modules.reserve(graph.Modules().size());
    for (const CModuleGraph::Module& m : graph.Modules())
        modules.push_back({m.m_strName, &m.m_info});
    return modules;
}

// Works in two passes: the first fills all cells and finds the widths, the second writes. A
// further fact column needs the count, a heading and a cell changed together, and the last column
// is the one left unpadded.
void CAuditReport::WriteTable(std::ostream& out, const std::vector<Module>& modules) {
    // The columns after the name: the mitigations, then the facts.
    constexpr size_t kColumns = SecurityInfo::kMitigations + 5;
    std::array<std::string, kColumns> headings;
    for (size_t i = 0; i < SecurityInfo::kMitigations; ++i)
        headings[i] = CSecurityText::Heading(static_cast<Mitigation>(i));
    headings[SecurityInfo::kMitigations + 0] = "Subsystem";
    headings[SecurityInfo::kMitigations + 1] = "TLS";
    headings[SecurityInfo::kMitigations + 2] = "Overlay";
    headings[SecurityInfo::kMitigations + 3] = "Audit";
    headings[SecurityInfo::kMitigations + 4] = "PDB";

    std::vector<std::string> names;
    std::vector<std::array<std::string, kColumns>> cells(modules.size());
    size_t nameWidth = CNameText::DisplayWidth("Module");
    std::array<size_t, kColumns> widths{};
    // Widths start at the headings, so a column is never narrower than its title.
    for (size_t c = 0; c < kColumns; ++c) widths[c] = headings[c].size();
    for (size_t r = 0; r < modules.size(); ++r) {
        // The name is stored and measured before the test below, so names and cells keep the same
        // index and modules without data still count for the name column.
        names.push_back(CNameText::Escaped(modules[r].m_strName));
        nameWidth = std::max(nameWidth, CNameText::DisplayWidth(names.back()));
        const ModuleInfo& info = *modules[r].m_pInfo;
        if (!info.m_optSecurity) continue;
        const SecurityInfo& security = *info.m_optSecurity;
        auto& row = cells[r];
        for (size_t i = 0; i < SecurityInfo::kMitigations; ++i)
            row[i] = CSecurityText::Answer(security.Has(static_cast<Mitigation>(i)), "-");
        row[SecurityInfo::kMitigations + 0] = CSecurityText::Subsystem(security);
        row[SecurityInfo::kMitigations + 1] = std::to_string(security.m_nTlsCallbacks);
        row[SecurityInfo::kMitigations + 2] = std::to_string(security.m_nOverlay);
        row[SecurityInfo::kMitigations + 3] = Judged(info) ? "own" : "system";
        row[SecurityInfo::kMitigations + 4] =
            security.m_optPdb ? CNameText::Escaped(*security.m_optPdb) : "-";
        for (size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], CNameText::DisplayWidth(row[c]));
    }
    std::string line;
    const auto writeRow = [&](const std::string& name,
                              const std::array<std::string, kColumns>& row) {
        line.clear();
        PadTo(line, name, nameWidth);
        // Stops before the last column, the PDB path, which is added without padding so that rows
        // don't end in a run of spaces.
        for (size_t c = 0; c + 1 < kColumns; ++c) {
            line += "  ";
            PadTo(line, row[c], widths[c]);
        }
        line += "  " + row[kColumns - 1] + "\n";
        out << line;
    };
    writeRow("Module", headings);
    for (size_t r = 0; r < modules.size(); ++r) {
        const ModuleInfo& info = *modules[r].m_pInfo;
        if (info.m_optSecurity) {
            writeRow(names[r], cells[r]);
            continue;
        }
        line.clear();
        PadTo(line, names[r], nameWidth);
        line += "  (not read: ";
        // The order decides which cause is named: an API set or framework assembly is called that
        // even if it has a path. Only a module with none of these falls back to its own reason, or
        // to the not-found text when that is empty.
        if (info.m_bApiSet)
            line += "an API set";
        else if (info.m_bFramework)
            line += "a framework assembly";
        else if (!info.m_strPath.empty())
            line += "a system profile's record";
        else
            line +=
                info.m_strReason.empty() ? kReasonNotFound : CNameText::Escaped(info.m_strReason);
        line += ")\n";
        out << line;
    }
}

bool CAuditReport::Judged(const ModuleInfo& info) {
    // What the program brings along, not what the system it runs on supplies.
    return info.m_optSecurity && !IsSystemModule(info);
}

// Keeps the order of gate. The Judged test comes first because it also ensures that there is a
// security record to dereference.
std::vector<std::string> CAuditReport::Lacks(const ModuleInfo& info, const Gate& gate) {
    std::vector<std::string> lacks;
    if (!Judged(info)) return lacks;
    const SecurityInfo& security = *info.m_optSecurity;
    for (Mitigation m : gate) {
        // Only a definite yes for NoSeh excuses a missing SafeSeh; an unknown answer counts as no.
        if (m == Mitigation::SafeSeh && security.Has(Mitigation::NoSeh).value_or(false)) continue;
        // Matches a definite no only. An empty answer, for a mitigation that does not apply, is
        // not lacked: with no for CFG and empty for SafeSeh, a gate of both yields one entry.
        if (security.Has(m) == std::optional<bool>(false)) lacks.emplace_back(SecurityInfo::Key(m));
    }
    return lacks;
}

// Goes on after the first module that lacks something, so one run names them all. True therefore
// means that the gate failed.
bool CAuditReport::WriteGate(std::ostream& err, const std::vector<Module>& modules,
                             const Gate& gate) {
    bool any = false;
    for (const Module& module : modules) {
        const std::vector<std::string> lacks = Lacks(*module.m_pInfo, gate);
        if (lacks.empty()) continue;
        any = true;
        err << "ornavue-cli: --audit: " << CNameText::Escaped(module.m_strName) << " lacks";
        for (size_t i = 0; i < lacks.size(); ++i) err << (i ? ", " : " ") << lacks[i];
        err << "\n";
    }
    return any;
}
