#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/SecurityReader.h"

/// What ornavue-cli --audit writes of the modules' mitigations: the lines of
/// one module in the one-level report, the table of a whole graph, and the
/// gate of --audit=LIST: which modules outside the Windows system lack a
/// mitigation asked for.
class CAuditReport {
public:
    using Gate = std::vector<SecurityInfo::Mitigation>;

    /// One module to judge or show: its name as reports show it, and its record.
    struct Module {
        std::string_view m_strName;
        const ModuleInfo* m_pInfo;
    };

    /// The module's lines after its others in the one-level report:
    /// "  Security: ASLR yes, ...", "  Subsystem: ...", "  PDB: ...",
    /// "  TLS callbacks: N", "  Overlay: N bytes", "  Strong name: ..."; none
    /// for a module whose file was not read.
    static void WriteModuleText(std::ostream& out, const ModuleInfo& info);
    /// The table of modules, one a row: each mitigation a column ("yes",
    /// "no", "-" where it does not apply), the subsystem and its version,
    /// TLS callbacks, overlay bytes, whether the gate checks it ("own") or
    /// it is the Windows system's ("system"), and the PDB path. A module
    /// whose file was not read says why in place of its columns.
    static void WriteTable(std::ostream& out, const std::vector<Module>& modules);
    /// The graph's modules, in the order met.
    static std::vector<Module> ModulesOf(const CModuleGraph& graph);

    /// True when the gate judges the module: its file was read, and it is
    /// not the Windows system's (not found in a system folder of Wine, a
    /// prefix or a profile, not a Wine builtin, not an API set, a framework
    /// assembly, a global assembly cache's or a shared side-by-side one).
    static bool Judged(const ModuleInfo& info);
    /// The mitigations of gate that the module lacks, by name; empty when it
    /// has them all or is not judged. One that does not apply to its width
    /// is not lacked; an image without exception handlers (NO_SEH) lacks no
    /// SafeSEH.
    static std::vector<std::string> Lacks(const ModuleInfo& info, const Gate& gate);
    /// Writes to err, one line a module ("ornavue-cli: --audit: NAME lacks
    /// cfg, safe_seh"), what each judged module lacks; returns true when any
    /// lacks something.
    static bool WriteGate(std::ostream& err, const std::vector<Module>& modules, const Gate& gate);
};
