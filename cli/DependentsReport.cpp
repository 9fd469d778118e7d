#include "DependentsReport.h"

#include "JsonOut.h"
#include "NameText.h"

void CDependentsReport::WriteText(std::ostream& out) const {
    const auto& rows = m_result.m_vecRows;
    out << "Files of " << CNameText::Escaped(m_request.m_strFolder) << " matching "
        << CNameText::Escaped(m_request.m_strPattern) << " that depend on "
        << CNameText::Escaped(m_request.m_strDllName) << ": " << rows.size() << " of "
        << m_result.m_nFilesTested << "\n";
    if (!rows.empty()) out << "Count  Dependent Modules\n";
    std::string line;
    for (size_t i = 0; i < rows.size(); ++i) {
        line = std::to_string(i);
        line.append(line.size() < 7 ? 7 - line.size() : 1, ' ');
        CNameText::AppendEscaped(line, rows[i]);
        line += '\n';
        out << line;
    }
}

void CDependentsReport::WriteJson(std::ostream& out) const {
    CJsonOut json(out);
    json.StartObject();
    json.Text("dll", m_request.m_strDllName);
    json.Text("folder", m_request.m_strFolder);
    json.Text("pattern", m_request.m_strPattern);
    json.Uint64("files_tested", m_result.m_nFilesTested);
    json.Key("rows");
    json.StartArray();
    for (size_t i = 0; i < m_result.m_vecRows.size(); ++i) {
        json.StartObject();
        json.Text("count", std::to_string(i));
        json.Text("name", m_result.m_vecRows[i]);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
