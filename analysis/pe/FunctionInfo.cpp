#include "analysis/pe/FunctionInfo.h"

uint32_t FunctionInfoArray::AddText(std::string_view text) {
    const auto offset = static_cast<uint32_t>(m_strPool.size());
    m_strPool.append(text);
    m_strPool.push_back('\0');
    return offset;
}

void FunctionInfoArray::AppendImportByName(uint32_t count, uint16_t hint, std::string_view name,
                                           bool missing) {
    Row row;
    row.m_eKind = Row::kImportByName;
    row.m_nCount = count;
    row.m_nNumber = hint;
    row.m_nName = AddText(name);
    row.m_bMissing = missing;
    m_vecRows.push_back(row);
}

void FunctionInfoArray::AppendImportByOrdinal(uint32_t count, uint16_t ordinal, bool missing,
                                              std::string_view resolvedName) {
    Row row;
    row.m_eKind = Row::kImportByOrdinal;
    row.m_nCount = count;
    row.m_nNumber = ordinal;
    row.m_bMissing = missing;
    if (!resolvedName.empty()) row.m_nName = AddText(resolvedName);
    m_vecRows.push_back(row);
}

void FunctionInfoArray::AppendExport(uint32_t count, uint32_t ordinal, bool padded,
                                     int32_t nameIndex, std::string_view name, uint32_t rva,
                                     std::string_view forwarder) {
    const uint32_t nameOffset = nameIndex >= 0 ? AddText(name) : kNone;
    const uint32_t forwarderOffset = forwarder.empty() ? kNone : AddText(forwarder);
    AppendExportAt(count, ordinal, padded, nameIndex, nameOffset, rva, forwarderOffset);
}

bool FunctionInfoArray::AdoptTexts(const std::string& texts) {
    if (!m_strPool.empty()) return false;
    m_strPool = texts;
    return true;
}

void FunctionInfoArray::AppendExportAt(uint32_t count, uint32_t ordinal, bool padded,
                                       int32_t nameIndex, uint32_t nameOffset, uint32_t rva,
                                       uint32_t forwarderOffset) {
    Row row;
    row.m_eKind = nameIndex < 0 ? Row::kExportUnnamed : Row::kExportNamed;
    row.m_nCount = count;
    row.m_nNumber = ordinal;
    row.m_bPadded = padded;
    row.m_nNameIndex = nameIndex;
    row.m_nRva = rva;
    if (nameIndex >= 0) row.m_nName = nameOffset;
    row.m_nForwarder = forwarderOffset;
    m_vecRows.push_back(row);
}

void FunctionInfoArray::push_back(FunctionInfo info) {
    Row row;
    row.m_eKind = Row::kText;
    row.m_nNumber = static_cast<uint32_t>(m_vecTexts.size());
    row.m_bMissing = info.m_bMissing;
    row.m_bForwardMissing = info.m_bForwardMissing;
    m_vecTexts.push_back(std::move(info));
    m_vecRows.push_back(row);
}

void FunctionInfoArray::SetMissing(size_t i) {
    Row& row = m_vecRows[i];
    row.m_bMissing = true;
    if (row.m_eKind == Row::kText) m_vecTexts[row.m_nNumber].m_bMissing = true;
}

void FunctionInfoArray::ClearMissing(size_t i) {
    Row& row = m_vecRows[i];
    row.m_bMissing = false;
    if (row.m_eKind == Row::kText) m_vecTexts[row.m_nNumber].m_bMissing = false;
}

void FunctionInfoArray::SetForwardMissing(size_t i) {
    Row& row = m_vecRows[i];
    row.m_bForwardMissing = true;
    if (row.m_eKind == Row::kText) m_vecTexts[row.m_nNumber].m_bForwardMissing = true;
}

void FunctionInfoArray::SetForwardedFrom(size_t i, std::string_view name) {
    if (m_vecRows[i].m_eKind == Row::kText) {
        m_vecTexts[m_vecRows[i].m_nNumber].m_strForwardedFrom = name;
        return;
    }
    const uint32_t offset = AddText(name);
    m_vecRows[i].m_nForwarder = offset;
}

void FunctionInfoArray::SetResolvedName(size_t i, std::string_view name) {
    Row& row = m_vecRows[i];
    if (row.m_eKind == Row::kText) {
        m_vecTexts[row.m_nNumber].m_strResolvedName = name;
        return;
    }
    if (row.m_eKind != Row::kImportByOrdinal) return;
    row.m_nName = name.empty() ? kNone : AddText(name);
}

void FunctionInfoArray::Append(const FunctionInfoArray& other) {
    reserve(size() + other.size());
    for (const Row& from : other.m_vecRows) {
        Row row = from;
        if (row.m_eKind == Row::kText) {
            row.m_nNumber = static_cast<uint32_t>(m_vecTexts.size());
            m_vecTexts.push_back(other.m_vecTexts[from.m_nNumber]);
        } else {
            if (row.m_nName != kNone) row.m_nName = AddText(other.Text(from.m_nName));
            if (row.m_nForwarder != kNone)
                row.m_nForwarder = AddText(other.Text(from.m_nForwarder));
        }
        m_vecRows.push_back(row);
    }
}

void FunctionInfoArray::clear() {
    m_vecRows.clear();
    m_strPool.clear();
    m_vecTexts.clear();
}

size_t FunctionInfoArray::HeapBytes() const {
    size_t bytes = m_vecRows.capacity() * sizeof(Row) + m_strPool.capacity() + 1 +
                   m_vecTexts.capacity() * sizeof(FunctionInfo);
    return bytes;
}
