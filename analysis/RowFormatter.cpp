#include "RowFormatter.h"

#include "NumberText.h"

FunctionInfo CRowFormatter::ExportRow(const ExportList& list, size_t i) {
    const ExportEntry& e = list.m_vecEntries[i];
    FunctionInfo row;
    row.m_strOrdinal =
        list.m_bHasNames ? PaddedDecimalHexText(e.m_nOrdinal) : DecimalHexText(e.m_nOrdinal);
    row.m_strCount = std::to_string(i + 1);
    if (e.m_nNameIndex < 0) {
        row.m_strHint = "N/A";
        row.m_strFunctionName = "N/A";
    } else {
        row.m_strHint = PaddedDecimalHexText(static_cast<uint32_t>(e.m_nNameIndex));
        row.m_strFunctionName = e.m_strName;
        row.m_strEntryPoint = e.m_strForwarder.empty() ? HexText(e.m_nRva) : e.m_strForwarder;
    }
    return row;
}

void CRowFormatter::AppendExportRows(const ExportList& list, FunctionInfoArray& rows) {
    rows.reserve(rows.size() + list.m_vecEntries.size());
    for (size_t i = 0; i < list.m_vecEntries.size(); ++i) rows.push_back(ExportRow(list, i));
}

FunctionInfo CRowFormatter::ImportRow(const ImportLookup& entry, bool missing) {
    FunctionInfo row;
    row.m_strCount = std::to_string(entry.m_nCount);
    row.m_strEntryPoint = "NB";
    if (entry.m_bByOrdinal) {
        row.m_strOrdinal = DecimalHexText(entry.m_nOrdinal);
        row.m_strHint = "N/A";
        row.m_strFunctionName = "N/A";
    } else {
        row.m_strOrdinal = "N/A";
        row.m_strHint = DecimalHexText(entry.m_nHint);
        row.m_strFunctionName = entry.m_strName;
        row.m_bMissing = missing;
    }
    return row;
}
