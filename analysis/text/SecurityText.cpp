#include "analysis/text/SecurityText.h"

#include <array>

#include "analysis/pe/PeFormat.h"
#include "analysis/text/NameText.h"

namespace {

constexpr std::array<const char*, SecurityInfo::kMitigations> kLabels = {
    "ASLR", "high-entropy VA", "DEP",         "CFG", "SafeSEH", "force integrity", "no SEH",
    "CET",  "relocations",     "AppContainer"};
constexpr std::array<const char*, SecurityInfo::kMitigations> kHeadings = {
    "ASLR", "HiVA", "DEP", "CFG", "SafeSEH", "Integrity", "NoSEH", "CET", "Reloc", "AppCont"};

}  // namespace

const char* CSecurityText::Label(SecurityInfo::Mitigation m) {
    return kLabels[static_cast<size_t>(m)];
}

const char* CSecurityText::Heading(SecurityInfo::Mitigation m) {
    return kHeadings[static_cast<size_t>(m)];
}

const char* CSecurityText::Answer(std::optional<bool> has, const char* notApplicable) {
    return !has ? notApplicable : *has ? "yes" : "no";
}

std::string CSecurityText::Subsystem(const SecurityInfo& security) {
    const char* name = SecurityInfo::SubsystemName(security.m_nSubsystem);
    return (name ? std::string(name) : std::to_string(security.m_nSubsystem)) + " " +
           security.SubsystemVersion();
}

std::vector<std::pair<std::string, std::string>> CSecurityText::Rows(
    const SecurityInfo& security, std::optional<uint32_t> clrFlags) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (size_t i = 0; i < SecurityInfo::kMitigations; ++i) {
        const auto m = static_cast<SecurityInfo::Mitigation>(i);
        rows.emplace_back(Label(m), Answer(security.Has(m)));
    }
    rows.emplace_back("Subsystem", Subsystem(security));
    if (security.m_optPdb) rows.emplace_back("PDB", CNameText::Escaped(*security.m_optPdb));
    rows.emplace_back("TLS Callbacks", std::to_string(security.m_nTlsCallbacks));
    rows.emplace_back("Overlay", std::to_string(security.m_nOverlay) + " bytes");
    if (clrFlags)
        rows.emplace_back("Strong Name",
                          (*clrFlags & pe::kComImageStrongNameSigned) ? "signed" : "not signed");
    for (const std::string& diagnostic : security.m_vecDiagnostics)
        rows.emplace_back("Security Diagnostics", CNameText::Escaped(diagnostic));
    return rows;
}
