#pragma once

#include <ostream>
#include <string>
#include <vector>

/// One report per system profile (--against A.db --against B.db): the
/// form's own report for each, made apart and then put together, so that a
/// packager sees at once on which systems the program loads.
class CSystemsReport {
public:
    struct Section {
        std::string m_strProfile;  ///< the profile's name
        std::string m_strReport;   ///< the form's report against it, as written alone
    };
    /// A section each: "System NAME", the report, a blank line between them.
    static void WriteText(std::ostream& out, const std::vector<Section>& sections);
    /// {"systems": [{"profile": NAME, ...the report's own members...}, ...]}:
    /// each report (one JSON object, indented by two spaces) taken in with
    /// "profile" first and its lines indented to their new depth.
    static void WriteJson(std::ostream& out, const std::vector<Section>& sections);
};
