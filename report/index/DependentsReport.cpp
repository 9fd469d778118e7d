#include "report/index/DependentsReport.h"

#include <unordered_map>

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
    // A row's kinds are one of a few sets: each set's text is made once.
    std::unordered_map<unsigned, std::string> kindTexts;
    const auto kindText = [&](unsigned bits) -> const std::string& {
        auto [it, added] = kindTexts.try_emplace(bits);
        if (added) {
            it->second = "  (";
            const std::vector<std::string> kinds = CIndexQuestions::KindNames(bits);
            for (size_t k = 0; k < kinds.size(); ++k) it->second += (k ? ", " : "") + kinds[k];
            it->second += ")\n";
        }
        return it->second;
    };
    // Lines go out in blocks: one write for many rows.
    std::string block;
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t start = block.size();
        block += std::to_string(i);
        const size_t width = block.size() - start;
        block.append(width < 7 ? 7 - width : 1, ' ');
        CNameText::AppendEscaped(block, rows[i]);
        if (i < m_result.m_vecKinds.size())
            block += kindText(m_result.m_vecKinds[i]);
        else
            block += '\n';
        if (block.size() >= 64 * 1024) {
            out << block;
            block.clear();
        }
    }
    out << block;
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
