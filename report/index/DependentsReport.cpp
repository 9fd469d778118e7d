#include "report/index/DependentsReport.h"

#include "analysis/text/NameText.h"
#include "index/IndexQuestions.h"
#include "report/JsonOut.h"

void CDependentsReport::WriteText(std::ostream& out) const {
    const auto& rows = m_result.m_vecRows;
    out << "Files of "
        << (m_request.m_strFolder.empty() && !m_strIndex.empty()
                ? "the index " + CNameText::Escaped(m_strIndex)
                : CNameText::Escaped(m_request.m_strFolder))
        << " matching " << CNameText::Escaped(m_request.m_strPattern) << " that depend on "
        << CNameText::Escaped(m_request.m_strFunction.empty()
                                  ? m_request.m_strDllName
                                  : m_request.m_strDllName + "!" + m_request.m_strFunction)
        << ": " << rows.size() << " of " << m_result.m_nFilesTested << "\n";
    if (!rows.empty()) out << "Count  Dependent Modules\n";
    std::string line;
    for (size_t i = 0; i < rows.size(); ++i) {
        line = std::to_string(i);
        line.append(line.size() < 7 ? 7 - line.size() : 1, ' ');
        CNameText::AppendEscaped(line, rows[i]);
        if (i < m_result.m_vecKinds.size()) {
            line += "  (";
            const std::vector<std::string> kinds =
                CIndexQuestions::KindNames(m_result.m_vecKinds[i]);
            for (size_t k = 0; k < kinds.size(); ++k) line += (k ? ", " : "") + kinds[k];
            line += ')';
        }
        line += '\n';
        out << line;
    }
}

void CDependentsReport::WriteJson(std::ostream& out) const {
    CJsonOut json(out);
    json.StartObject();
    json.Text("dll", m_request.m_strDllName);
    if (!m_request.m_strFunction.empty()) json.Text("function", m_request.m_strFunction);
    if (!m_strIndex.empty()) json.Text("index", m_strIndex);
    json.Text("folder", m_request.m_strFolder);
    json.Text("pattern", m_request.m_strPattern);
    json.Uint64("files_tested", m_result.m_nFilesTested);
    json.Key("rows");
    json.StartArray();
    for (size_t i = 0; i < m_result.m_vecRows.size(); ++i) {
        json.StartObject();
        json.Text("count", std::to_string(i));
        json.Text("name", m_result.m_vecRows[i]);
        if (i < m_result.m_vecKinds.size()) {
            json.Key("kind");
            json.StartArray();
            for (const std::string& kind : CIndexQuestions::KindNames(m_result.m_vecKinds[i]))
                json.Element(kind);
            json.EndArray();
        }
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}
