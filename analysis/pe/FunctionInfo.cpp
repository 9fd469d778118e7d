#include "analysis/pe/FunctionInfo.h"

#include <algorithm>

// Inline, as the writer: every append makes one.
inline FunctionInfoArray::Storage& FunctionInfoArray::Writable(std::shared_ptr<Storage>& storage) {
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

inline FunctionInfoArray::Writer::Writer(FunctionInfoArray& array)
    : m_s(Writable(array.m_pStorage)), m_array(array) {}

uint32_t FunctionInfoArray::CountOf(size_t i) const {
    const std::vector<CountRun>& runs = m_pStorage->m_vecCounts;
    // The last run that starts at or before row i (the first starts at row 0).
    auto it = std::upper_bound(runs.begin(), runs.end(), i,
                               [](size_t row, const CountRun& run) { return row < run.m_nRow; });
    --it;
    return it->m_nCount + static_cast<uint32_t>(i - it->m_nRow);
}

uint32_t FunctionInfoArray::ForwarderOf(size_t i) const {
    const std::vector<Forwarder>& list = m_pStorage->m_vecForwarders;
    if (list.empty()) return kNone;
    auto it = std::lower_bound(list.begin(), list.end(), i,
                               [](const Forwarder& f, size_t row) { return f.m_nRow < row; });
    return it != list.end() && it->m_nRow == i ? it->m_nText : kNone;
}

FunctionInfoArray::Row FunctionInfoArray::RowAt(size_t i) const {
    const Cell& cell = m_pCells[i];
    Row row;
    row.m_eKind = cell.m_eKind;
    row.m_nCount = CountOf(i);
    row.m_bMissing = (cell.m_nFlags & kMissing) != 0;
    row.m_bForwardMissing = (cell.m_nFlags & kForwardMissing) != 0;
    row.m_bPadded = (cell.m_nFlags & kPadded) != 0;
    switch (cell.m_eKind) {
        case Row::kImportByName:
        case Row::kImportByOrdinal:
            row.m_nNumber = cell.m_nB;
            row.m_nName = cell.m_nA;
            break;
        case Row::kExportNamed:
        case Row::kExportUnnamed:
            row.m_nNumber = m_pWide[i].m_nOrdinal;
            row.m_nRva = m_pWide[i].m_nRva;
            row.m_nNameIndex = m_pWide[i].m_nNameIndex;
            row.m_nForwarder = m_pWide[i].m_nForwarder;
            row.m_nName = cell.m_nA;
            return row;
        case Row::kText:
            row.m_nNumber = cell.m_nA;
            return row;
    }
    row.m_nForwarder = ForwarderOf(i);
    return row;
}

// Inline, as AddText: each is a step of every row a reader appends.
inline void FunctionInfoArray::Put(Storage& s, const Row& row) {
    const auto i = static_cast<uint32_t>(s.m_vecCells.size());
    Cell cell;
    cell.m_eKind = row.m_eKind;
    cell.m_nFlags = static_cast<uint8_t>((row.m_bMissing ? kMissing : 0) |
                                         (row.m_bForwardMissing ? kForwardMissing : 0) |
                                         (row.m_bPadded ? kPadded : 0));
    const bool exported = row.m_eKind == Row::kExportNamed || row.m_eKind == Row::kExportUnnamed;
    if (row.m_eKind == Row::kText) {
        cell.m_nA = row.m_nNumber;
    } else {
        cell.m_nA = row.m_nName;
        // An import's hint or ordinal is 16 bits wide; an export's ordinal is kept beside.
        if (!exported) cell.m_nB = static_cast<uint16_t>(row.m_nNumber);
    }
    s.m_vecCells.push_back(cell);
    if (exported && s.m_vecWide.empty()) {
        s.m_vecWide.reserve(s.m_vecCells.capacity());
        s.m_vecWide.resize(i);
    }
    if (exported || !s.m_vecWide.empty())
        s.m_vecWide.push_back(
            exported ? Wide{row.m_nNumber, row.m_nRva, row.m_nNameIndex, row.m_nForwarder}
                     : Wide{});
    // A new run where the number does not follow on from the row before.
    if (s.m_vecCounts.empty() ||
        s.m_vecCounts.back().m_nCount + (i - s.m_vecCounts.back().m_nRow) != row.m_nCount)
        s.m_vecCounts.push_back({i, row.m_nCount});
    if (!exported && row.m_eKind != Row::kText && row.m_nForwarder != kNone)
        s.m_vecForwarders.push_back({i, row.m_nForwarder});
}

void FunctionInfoArray::SetForwarder(Storage& s, uint32_t i, uint32_t text) {
    auto it = std::lower_bound(s.m_vecForwarders.begin(), s.m_vecForwarders.end(), i,
                               [](const Forwarder& f, uint32_t row) { return f.m_nRow < row; });
    if (it != s.m_vecForwarders.end() && it->m_nRow == i)
        it->m_nText = text;
    else
        s.m_vecForwarders.insert(it, {i, text});
}

void FunctionInfoArray::reserve(size_t n) {
    if (n <= size()) return;
    Writer w(*this);
    w.m_s.m_vecCells.reserve(n);
    if (!w.m_s.m_vecWide.empty()) w.m_s.m_vecWide.reserve(n);
}

void FunctionInfoArray::ReserveText(size_t bytes) {
    if (bytes == 0) return;
    Writer w(*this);
    w.m_s.m_strPool.reserve(w.m_s.m_strPool.size() + bytes);
}

inline uint32_t FunctionInfoArray::AddText(Storage& s, std::string_view text) {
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
    Put(s, row);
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
    Put(s, row);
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

bool FunctionInfoArray::AdoptTexts(std::string&& texts) {
    if (m_pStorage && !m_pStorage->m_strPool.empty()) return false;
    Writer w(*this);
    w.m_s.m_strPool = std::move(texts);
    // Texts read by appending may hold up to twice their size.
    if (w.m_s.m_strPool.capacity() > w.m_s.m_strPool.size() + w.m_s.m_strPool.size() / 8)
        w.m_s.m_strPool.shrink_to_fit();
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
    Put(s, row);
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
    Put(s, row);
}

void FunctionInfoArray::SetMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Cell& cell = s.m_vecCells[i];
    cell.m_nFlags |= kMissing;
    if (cell.m_eKind == Row::kText) s.m_vecTexts[cell.m_nA].m_bMissing = true;
}

void FunctionInfoArray::ClearMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Cell& cell = s.m_vecCells[i];
    cell.m_nFlags &= static_cast<uint8_t>(~kMissing);
    if (cell.m_eKind == Row::kText) s.m_vecTexts[cell.m_nA].m_bMissing = false;
}

void FunctionInfoArray::SetForwardMissing(size_t i) {
    Writer w(*this);
    Storage& s = w.m_s;
    Cell& cell = s.m_vecCells[i];
    cell.m_nFlags |= kForwardMissing;
    if (cell.m_eKind == Row::kText) s.m_vecTexts[cell.m_nA].m_bForwardMissing = true;
}

void FunctionInfoArray::SetForwardedFrom(size_t i, std::string_view name) {
    Writer w(*this);
    Storage& s = w.m_s;
    const Cell& cell = s.m_vecCells[i];
    if (cell.m_eKind == Row::kText) {
        s.m_vecTexts[cell.m_nA].m_strForwardedFrom = name;
        return;
    }
    const uint32_t text = AddText(s, name);
    if (cell.m_eKind == Row::kExportNamed || cell.m_eKind == Row::kExportUnnamed)
        s.m_vecWide[i].m_nForwarder = text;
    else
        SetForwarder(s, static_cast<uint32_t>(i), text);
}

void FunctionInfoArray::SetResolvedName(size_t i, std::string_view name) {
    Writer w(*this);
    Storage& s = w.m_s;
    Cell& cell = s.m_vecCells[i];
    if (cell.m_eKind == Row::kText) {
        s.m_vecTexts[cell.m_nA].m_strResolvedName = name;
        return;
    }
    if (cell.m_eKind != Row::kImportByOrdinal) return;
    cell.m_nA = name.empty() ? kNone : AddText(s, name);
}

void FunctionInfoArray::Append(const FunctionInfoArray& other) {
    if (other.empty()) return;
    // Held while this array's rows are written, should they be other's too.
    const FunctionInfoArray from = other;
    Writer w(*this);
    Storage& s = w.m_s;
    s.m_vecCells.reserve(s.m_vecCells.size() + from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        Row row = from.RowAt(i);
        if (row.m_eKind == Row::kText) {
            row.m_nNumber = static_cast<uint32_t>(s.m_vecTexts.size());
            s.m_vecTexts.push_back(from.m_pTexts[from.m_pCells[i].m_nA]);
        } else {
            if (row.m_nName != kNone) row.m_nName = AddText(s, from.Text(row.m_nName));
            if (row.m_nForwarder != kNone)
                row.m_nForwarder = AddText(s, from.Text(row.m_nForwarder));
        }
        Put(s, row);
    }
}

void FunctionInfoArray::clear() {
    m_pStorage.reset();
    Seen();
}

size_t FunctionInfoArray::HeapBytes() const {
    if (!m_pStorage) return 0;
    const Storage& s = *m_pStorage;
    return sizeof(Storage) + s.m_vecCells.capacity() * sizeof(Cell) +
           s.m_vecWide.capacity() * sizeof(Wide) + s.m_vecCounts.capacity() * sizeof(CountRun) +
           s.m_vecForwarders.capacity() * sizeof(Forwarder) + s.m_strPool.capacity() + 1 +
           s.m_vecTexts.capacity() * sizeof(FunctionInfo);
}
