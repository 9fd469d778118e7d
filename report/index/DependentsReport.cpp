/*
 * Prints which files depend on a DLL, or on one function of it, as a text table or as JSON.
 * WriteText and WriteJson work from a finished result, while WriteTextAsAsked passes callbacks to
 * the scanner and prints rows as they arrive. Both text paths share FirstLine and AppendRow, so
 * their lines have the same form. The object keeps references to the request and result it was
 * made with, so both must outlive it.
 */
#include "report/index/DependentsReport.h"

#include <unordered_map>

#include "analysis/text/NameText.h"
#include "index/IndexQuestions.h"
#include "report/JsonOut.h"

std::string CDependentsReport::FirstLine(const CFolderScanner::Request& request,
                                         const std::string& indexPath, size_t rows, size_t tested) {
    // The index is named only when no folder was asked for. A function is joined to its DLL as
    // DLL!FUNCTION, and with no rows the column titles are left out.
    return "Files of " +
           (request.m_strFolder.empty() && !indexPath.empty()
                ? "the index " + CNameText::Escaped(indexPath)
                : CNameText::Escaped(request.m_strFolder)) +
           " matching " + CNameText::Escaped(request.m_strPattern) + " that depend on " +
           CNameText::Escaped(request.m_strFunction.empty()
                                  ? request.m_strDllName
                                  : request.m_strDllName + "!" + request.m_strFunction) +
           ": " + std::to_string(rows) + " of " + std::to_string(tested) + "\n" +
           (rows ? "Count  Dependent Modules\n" : "");
}

void CDependentsReport::AppendRow(std::string& block, size_t i, const std::string& name,
                                  const std::optional<unsigned>& kinds,
                                  std::unordered_map<unsigned, std::string>& texts) {
    // block may already hold earlier rows, so the number's width is measured from here.
    const size_t start = block.size();
    block += std::to_string(i);
    const size_t width = block.size() - start;
    // Names start at column 7, under the title that follows "Count  ": row 12 gets five blanks. A
    // number of seven digits or more still gets one blank.
    block.append(width < 7 ? 7 - width : 1, ' ');
    CNameText::AppendEscaped(block, name);
    if (!kinds) {
        block += '\n';
        return;
    }
    // A row's kinds are one of a few sets: each set's text is made once.
    auto [it, added] = texts.try_emplace(*kinds);
    // The kept text includes the closing parenthesis and the line end, so a repeated set costs one
    // lookup and one append. This works only while the caller passes the same map for every row.
    if (added) {
        it->second = "  (";
        const std::vector<std::string> names = CIndexQuestions::KindNames(*kinds);
        for (size_t k = 0; k < names.size(); ++k) it->second += (k ? ", " : "") + names[k];
        it->second += ")\n";
    }
    block += it->second;
}

void CDependentsReport::WriteText(std::ostream& out) const {
    const auto& rows = m_result.m_vecRows;
    out << FirstLine(m_request, m_strIndex, rows.size(), m_result.m_nFilesTested);
    std::unordered_map<unsigned, std::string> texts;
    // Lines go out in blocks: one write for many rows.
    std::string block;
    for (size_t i = 0; i < rows.size(); ++i) {
        // m_vecKinds may be shorter than the rows; a row beyond its end is written without kinds.
        AppendRow(block, i, rows[i],
                  i < m_result.m_vecKinds.size() ? std::optional<unsigned>(m_result.m_vecKinds[i])
                                                 : std::nullopt,
                  texts);
        if (block.size() >= 64 * 1024) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

size_t CDependentsReport::WriteTextAsAsked(std::ostream& out, CArchiveIndex& index,
                                           const CFolderScanner::Request& request,
                                           const std::string& folder,
                                           const std::string& indexPath) {
    size_t count = 0, i = 0;
    std::unordered_map<unsigned, std::string> texts;
    std::string block;
    CFolderScanner::Stream stream;
    // The callbacks capture this function's locals by reference, so they must not be called after
    // it returns. The count has to come before the rows, or a full block would be written ahead of
    // the first line. If it never comes, no first line is written and 0 is returned.
    stream.m_fnCounted = [&](size_t rows, size_t tested) {
        count = rows;
        out << FirstLine(request, indexPath, rows, tested) << std::flush;
    };
    stream.m_fnRow = [&](const std::string& name, const std::optional<unsigned>& kinds) {
        AppendRow(block, i++, name, kinds, texts);
        if (block.size() >= 64 * 1024) {
            out << block;
            block.clear();
        }
    };
    CFolderScanner::Ask(index, request, folder, stream);
    // Writes the rows left over since the last full block.
    out << block;
    return count;
}

void CDependentsReport::WriteJson(std::ostream& out) const {
    CJsonOut json(out);
    json.StartObject();
    json.Text("dll", m_request.m_strDllName);
    // The function and index members are left out when empty, while folder is written even when it
    // is empty.
    if (!m_request.m_strFunction.empty()) json.Text("function", m_request.m_strFunction);
    if (!m_strIndex.empty()) json.Text("index", m_strIndex);
    json.Text("folder", m_request.m_strFolder);
    json.Text("pattern", m_request.m_strPattern);
    json.Uint64("files_tested", m_result.m_nFilesTested);
    json.Key("rows");
    json.StartArray();
    for (size_t i = 0; i < m_result.m_vecRows.size(); ++i) {
        json.StartObject();
        // The row number, counted from 0 as in the text table, is written as a string, unlike
        // files_tested.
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
