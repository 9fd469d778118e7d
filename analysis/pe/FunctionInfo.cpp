#include "analysis/pe/FunctionInfo.h"

FunctionInfoArray::Storage& FunctionInfoArray::Writable(std::shared_ptr<Storage>& storage) {
    if (!storage)
        storage = std::make_shared<Storage>();
    else if (storage.use_count() > 1)
        storage = std::make_shared<Storage>(*storage);
    return *storage;
}

FunctionInfoArray::FunctionInfoArray(FunctionInfoArray&& other) noexcept
    : m_pStorage(std::move(other.m_pStorage)) {
    Seen();
    other.Seen();
}

FunctionInfoArray& FunctionInfoArray::operator=(FunctionInfoArray&& other) noexcept {
    m_pStorage = std::move(other.m_pStorage);
    Seen();
    if (&other != this) other.Seen();
    return *this;
}

FunctionInfoArray::Writer::Writer(FunctionInfoArray& array)
    : m_s(Writable(array.m_pStorage)), m_array(array) {}

void FunctionInfoArray::Seen() {
    if (!m_pStorage) {
        m_pRows = nullptr;
        m_nRows = 0;
        m_pPool = nullptr;
        m_pTexts = nullptr;
        return;
    }
    m_pRows = m_pStorage->m_vecRows.data();
    m_nRows = m_pStorage->m_vecRows.size();
    m_pPool = m_pStorage->m_strPool.c_str();
    m_pTexts = m_pStorage->m_vecTexts.data();
}

void FunctionInfoArray::reserve(size_t n) {
    if (n <= size()) return;
    Writer w(*this);
    w.m_s.m_vecRows.reserve(n);
}

void FunctionInfoArray::ReserveText(size_t bytes) {
    if (bytes == 0) return;
    Writer w(*this);
    w.m_s.m_strPool.reserve(w.m_s.m_strPool.size() + bytes);
}

uint32_t FunctionInfoArray::AddText(Storage& s, std::string_view text) {
    const auto offset = static_cast<uint32_t>(s.m_strPool.size());
    s.m_strPool.append(text);
    s.m_strPool.push_back('\0');
    return offset;
}

void FunctionInfoArray::AppendImportByName(uint32_t count, uint16_t hint, std::string_view name,
                                           bool missing) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row row;
    row.m_eKind = Row::kImportByName;
    row.m_nCount = count;
    row.m_nNumber = hint;
    row.m_nName = AddText(s, name);
    row.m_bMissing = missing;
    s.m_vecRows.push_back(row);
}

void FunctionInfoArray::AppendImportByOrdinal(uint32_t count, uint16_t ordinal, bool missing,
                                              std::string_view resolvedName) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row row;
    row.m_eKind = Row::kImportByOrdinal;
    row.m_nCount = count;
    row.m_nNumber = ordinal;
    row.m_bMissing = missing;
    if (!resolvedName.empty()) row.m_nName = AddText(s, resolvedName);
    s.m_vecRows.push_back(row);
}

void FunctionInfoArray::AppendExport(uint32_t count, uint32_t ordinal, bool padded,
                                     int32_t nameIndex, std::string_view name, uint32_t rva,
                                     std::string_view forwarder) {
    Writer w(*this);
    Storage& s = w.m_s;
    const uint32_t nameOffset = nameIndex >= 0 ? AddText(s, name) : kNone;
    const uint32_t forwarderOffset = forwarder.empty() ? kNone : AddText(s, forwarder);
    AppendExportAt(count, ordinal, padded, nameIndex, nameOffset, rva, forwarderOffset);
}

bool FunctionInfoArray::AdoptTexts(const std::string& texts) {
    if (m_pStorage && !m_pStorage->m_strPool.empty()) return false;
    Writer w(*this);
    w.m_s.m_strPool = texts;
    return true;
}

void FunctionInfoArray::AppendExportAt(uint32_t count, uint32_t ordinal, bool padded,
                                       int32_t nameIndex, uint32_t nameOffset, uint32_t rva,
                                       uint32_t forwarderOffset) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row row;
    row.m_eKind = nameIndex < 0 ? Row::kExportUnnamed : Row::kExportNamed;
    row.m_nCount = count;
    row.m_nNumber = ordinal;
    row.m_bPadded = padded;
    row.m_nNameIndex = nameIndex;
    row.m_nRva = rva;
    if (nameIndex >= 0) row.m_nName = nameOffset;
    row.m_nForwarder = forwarderOffset;
    s.m_vecRows.push_back(row);
}

void FunctionInfoArray::push_back(FunctionInfo info) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row row;
    row.m_eKind = Row::kText;
    row.m_nNumber = static_cast<uint32_t>(s.m_vecTexts.size());
    row.m_bMissing = info.m_bMissing;
    row.m_bForwardMissing = info.m_bForwardMissing;
    s.m_vecTexts.push_back(std::move(info));
    s.m_vecRows.push_back(row);
}

void FunctionInfoArray::SetMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row& row = s.m_vecRows[i];
    row.m_bMissing = true;
    if (row.m_eKind == Row::kText) s.m_vecTexts[row.m_nNumber].m_bMissing = true;
}

void FunctionInfoArray::ClearMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row& row = s.m_vecRows[i];
    row.m_bMissing = false;
    if (row.m_eKind == Row::kText) s.m_vecTexts[row.m_nNumber].m_bMissing = false;
}

void FunctionInfoArray::SetForwardMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row& row = s.m_vecRows[i];
    row.m_bForwardMissing = true;
    if (row.m_eKind == Row::kText) s.m_vecTexts[row.m_nNumber].m_bForwardMissing = true;
}

void FunctionInfoArray::SetForwardedFrom(size_t i, std::string_view name) {
    Writer w(*this);
    Storage& s = w.m_s;
    if (s.m_vecRows[i].m_eKind == Row::kText) {
        s.m_vecTexts[s.m_vecRows[i].m_nNumber].m_strForwardedFrom = name;
        return;
    }
    const uint32_t offset = AddText(s, name);
    s.m_vecRows[i].m_nForwarder = offset;
}

void FunctionInfoArray::SetResolvedName(size_t i, std::string_view name) {
    Writer w(*this);
    Storage& s = w.m_s;
    Row& row = s.m_vecRows[i];
    if (row.m_eKind == Row::kText) {
        s.m_vecTexts[row.m_nNumber].m_strResolvedName = name;
        return;
    }
    if (row.m_eKind != Row::kImportByOrdinal) return;
    row.m_nName = name.empty() ? kNone : AddText(s, name);
}

void FunctionInfoArray::Append(const FunctionInfoArray& other) {
    if (other.empty()) return;
    // Held while this array's rows are written, should they be other's too.
    const std::shared_ptr<Storage> from = other.m_pStorage;
    Writer w(*this);
    Storage& s = w.m_s;
    s.m_vecRows.reserve(s.m_vecRows.size() + from->m_vecRows.size());
    for (const Row& kept : from->m_vecRows) {
        Row row = kept;
        if (row.m_eKind == Row::kText) {
            row.m_nNumber = static_cast<uint32_t>(s.m_vecTexts.size());
            s.m_vecTexts.push_back(from->m_vecTexts[kept.m_nNumber]);
        } else {
            if (row.m_nName != kNone)
                row.m_nName = AddText(s, from->m_strPool.c_str() + kept.m_nName);
            if (row.m_nForwarder != kNone)
                row.m_nForwarder = AddText(s, from->m_strPool.c_str() + kept.m_nForwarder);
        }
        s.m_vecRows.push_back(row);
    }
}

void FunctionInfoArray::clear() {
    m_pStorage.reset();
    Seen();
}

size_t FunctionInfoArray::HeapBytes() const {
    if (!m_pStorage) return 0;
    const Storage& s = *m_pStorage;
    return sizeof(Storage) + s.m_vecRows.capacity() * sizeof(Row) + s.m_strPool.capacity() + 1 +
           s.m_vecTexts.capacity() * sizeof(FunctionInfo);
}
