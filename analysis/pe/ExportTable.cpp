#include "analysis/pe/ExportTable.h"

#include <algorithm>
#include <cstring>

#include "analysis/pe/ReadBudget.h"

void ExportList::IndexNames() {
    // strcmp orders as the lookups do (bytes as unsigned chars), without
    // measuring each text first.
    const char* texts = m_strTexts.c_str();
    const auto byName = [texts](const auto& a, const auto& b) {
        return std::strcmp(texts + a.first, texts + b.first) < 0;
    };
    if (!std::is_sorted(m_vecNames.begin(), m_vecNames.end(), byName))
        std::stable_sort(m_vecNames.begin(), m_vecNames.end(), byName);
    m_vecNameHeads.resize(m_vecNames.size());
    for (size_t i = 0; i < m_vecNames.size(); ++i)
        m_vecNameHeads[i] =
            Head(texts + m_vecNames[i].first, m_strTexts.size() - m_vecNames[i].first);
}

namespace {

// Compares the NUL-terminated text at stored (with avail bytes of the pool
// from there on, which ends in a NUL) with name, as unsigned bytes, without
// measuring the text first: < 0, 0 or > 0. name holds no NUL, so the two
// differ by the stored text's NUL at the latest.
int Compare(const char* stored, size_t avail, std::string_view name) {
    const int c = std::memcmp(stored, name.data(), std::min(name.size(), avail));
    if (c != 0) return c;
    return stored[name.size()] == '\0' ? 0 : 1;
}

}  // namespace

const ExportEntry* ExportList::ByName(std::string_view name) const {
    // A name holding a NUL is no export name: every stored one ends at its first.
    if (name.find('\0') != std::string_view::npos) return nullptr;
    const char* texts = m_strTexts.c_str();
    const size_t size = m_strTexts.size();
    // The heads are made with the name order (IndexNames); a list without them has no names.
    if (m_vecNameHeads.size() != m_vecNames.size()) return nullptr;
    // Ordered by head, then by the whole text where the heads are equal.
    const uint64_t head = Head(name.data(), name.size());
    size_t lo = 0, hi = m_vecNames.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const uint64_t h = m_vecNameHeads[mid];
        const bool less = h != head ? h < head
                                    : Compare(texts + m_vecNames[mid].first,
                                              size - m_vecNames[mid].first, name) < 0;
        if (less)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_vecNames.size() && m_vecNameHeads[lo] == head &&
                   Compare(texts + m_vecNames[lo].first, size - m_vecNames[lo].first, name) == 0
               ? &m_vecEntries[m_vecNames[lo].second]
               : nullptr;
}

ExportList CExportTable::ReadEntries(const CImageView& image) {
    ExportList list;
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectoryExport);
    if (dir.VirtualAddress == 0) return list;
    const auto ed = image.Read<pe::IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    if (!ed) {
        list.m_vecDiagnostics.push_back(
            "export directory points past the end of the file; 0 exports read");
        return list;
    }
    ReadBudget budget = ReadBudget::ForFile(image.FileSize());

    // A count taken from the file can be anything: each table ends where the
    // file stops supplying it.
    const uint32_t nFunctions = std::min(
        {ed->NumberOfFunctions, kMaxFunctions, image.BackedSize(ed->AddressOfFunctions) / 4});
    const uint32_t nNames =
        std::min({ed->NumberOfNames, kMaxFunctions, image.BackedSize(ed->AddressOfNames) / 4,
                  image.BackedSize(ed->AddressOfNameOrdinals) / 2});

    if (nFunctions < ed->NumberOfFunctions)
        list.m_vecDiagnostics.push_back(
            "export address table: " + std::to_string(ed->NumberOfFunctions) +
            " functions declared, " + std::to_string(nFunctions) + " read" +
            (nFunctions == kMaxFunctions ? " (at most 65536)" : " (the file ends first)"));
    if (nNames < ed->NumberOfNames)
        list.m_vecDiagnostics.push_back(
            "export name table: " + std::to_string(ed->NumberOfNames) + " names declared, " +
            std::to_string(nNames) + " read" +
            (nNames == kMaxFunctions ? " (at most 65536)" : " (the file ends first)"));
    list.m_bHasNames = nNames > 0;
    list.m_nBase = ed->Base;
    list.m_vecEntries.resize(nFunctions);
    // The three tables are read whole: the counts above keep each inside the
    // bytes the file supplies for it.
    std::vector<uint32_t> nameRvas(nNames), functionRvas(nFunctions);
    std::vector<uint16_t> ordinals(nNames);
    if (!image.ReadBytes(ed->AddressOfNames, nameRvas.data(), nNames * sizeof(uint32_t)) ||
        !image.ReadBytes(ed->AddressOfNameOrdinals, ordinals.data(), nNames * sizeof(uint16_t)))
        nameRvas.clear();
    if (!image.ReadBytes(ed->AddressOfFunctions, functionRvas.data(),
                         nFunctions * sizeof(uint32_t)))
        std::fill(functionRvas.begin(), functionRvas.end(), 0u);
    list.m_vecNames.reserve(nameRvas.size());
    // A linker lays the names out one after the other: the span they take
    // is about the bytes they need, which are reserved at once rather than
    // doubled into (a list of 50 KB of names held 100 KB). Names scattered
    // wider than any real table are left to grow as they are read.
    if (!nameRvas.empty()) {
        const auto [lo, hi] = std::minmax_element(nameRvas.begin(), nameRvas.end());
        const uint64_t span = uint64_t{*hi} - *lo + 256;
        if (span <= uint64_t{nNames} * 256 && span <= budget.m_nTextBytes)
            list.m_strTexts.reserve(static_cast<size_t>(span + span / 8));
    }

    // The first name (lowest index in the name table) of every function.
    uint32_t pastTable = 0, unreadable = 0;
    for (uint32_t j = 0; j < nameRvas.size(); ++j) {
        const uint16_t ordinal = ordinals[j];
        if (ordinal >= nFunctions) {
            ++pastTable;
            continue;
        }
        // Read straight into the list's texts.
        const auto text = static_cast<uint32_t>(list.m_strTexts.size());
        const size_t length = image.AppendCString(
            nameRvas[j], static_cast<size_t>(budget.m_nTextBytes), list.m_strTexts);
        if (length == 0) {
            ++unreadable;
            continue;
        }
        list.m_strTexts.push_back('\0');
        budget.m_nTextBytes -= length;
        ExportEntry& entry = list.m_vecEntries[ordinal];
        if (entry.m_nNameIndex < 0) {
            entry.m_nNameIndex = static_cast<int32_t>(j);
            entry.m_nName = text;
        }
        // Every name is an export, the second name of a function too.
        list.m_vecNames.emplace_back(text, ordinal);
    }
    if (pastTable > 0)
        list.m_vecDiagnostics.push_back(std::to_string(pastTable) +
                                        " export names point past the address table; skipped");
    if (unreadable > 0)
        list.m_vecDiagnostics.push_back(std::to_string(unreadable) +
                                        " export names lie outside the image; skipped");
    list.IndexNames();

    const uint64_t dirEnd = uint64_t{dir.VirtualAddress} + dir.Size;
    for (uint32_t i = 0; i < nFunctions; ++i) {
        ExportEntry& entry = list.m_vecEntries[i];
        entry.m_nOrdinal = ed->Base + i;
        entry.m_nRva = functionRvas[i];
        // Only a named function may be shown as a forwarder.
        if (entry.m_nNameIndex < 0) continue;
        // An address inside the export directory is a forwarder such as
        // "NTDLL.RtlAllocateHeap", not code.
        if (entry.m_nRva >= dir.VirtualAddress && entry.m_nRva < dirEnd) {
            const auto text = static_cast<uint32_t>(list.m_strTexts.size());
            const size_t length = image.AppendCString(
                entry.m_nRva, static_cast<size_t>(budget.m_nTextBytes), list.m_strTexts);
            if (length != 0) {
                list.m_strTexts.push_back('\0');
                budget.m_nTextBytes -= length;
                entry.m_nForwarder = text;
            }
        }
    }
    return list;
}
