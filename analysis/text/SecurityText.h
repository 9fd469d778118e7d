#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/pe/SecurityReader.h"

/// The texts of a module's security facts, the same in the text reports and
/// the window: the mitigations' names and answers, the subsystem, and the
/// facts as name and value rows.
class CSecurityText {
public:
    /// "ASLR", "high-entropy VA", "DEP", "CFG", "SafeSEH", "force
    /// integrity", "no SEH", "CET", "relocations", "AppContainer".
    static const char* Label(SecurityInfo::Mitigation m);
    /// "ASLR", "HiVA", "DEP", "CFG", "SafeSEH", "Integrity", "NoSEH", "CET",
    /// "Reloc", "AppCont": a column's heading.
    static const char* Heading(SecurityInfo::Mitigation m);
    /// "yes", "no", or notApplicable where it does not apply.
    static const char* Answer(std::optional<bool> has, const char* notApplicable = "n/a");
    /// "windows_cui 6.0": the subsystem's name (or number) and version.
    static std::string Subsystem(const SecurityInfo& security);
    /// The facts as rows: each mitigation ("ASLR", "yes"), then "Subsystem",
    /// "PDB" (when there is one; escaped), "TLS Callbacks", "Overlay" ("N
    /// bytes"), "Strong Name" (when clrFlags, a .NET assembly's, are given),
    /// and each diagnostic ("Security Diagnostics", escaped).
    static std::vector<std::pair<std::string, std::string>> Rows(const SecurityInfo& security,
                                                                 std::optional<uint32_t> clrFlags);
};
