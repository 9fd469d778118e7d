#include "ImportTable.h"

std::vector<CImportTable::Descriptor> CImportTable::ReadDescriptors(const CImageView& image,
                                                                    ReadBudget& budget) {
    std::vector<Descriptor> out;
    const uint32_t first = image.Directory(pe::kDirectoryImport).VirtualAddress;
    if (first == 0) return out;
    // The list ends at its terminator or where it leaves the image, whichever
    // comes first; every descriptor read advances 20 bytes, so this is bounded.
    for (uint64_t rva = first; rva <= UINT32_MAX; rva += sizeof(pe::IMAGE_IMPORT_DESCRIPTOR)) {
        const auto d = image.Read<pe::IMAGE_IMPORT_DESCRIPTOR>(static_cast<uint32_t>(rva));
        if (!d || d->FirstThunk == 0) break;
        // Within the file, no two descriptors share bytes; where the image reads
        // as zero fill, FirstThunk is 0 and the list has ended above.
        if (budget.m_nEntries < 5) break;
        budget.m_nEntries -= 5;
        Descriptor desc;
        desc.m_strName =
            image.ReadCString(d->Name, static_cast<size_t>(budget.m_nTextBytes)).value_or("");
        budget.m_nTextBytes -= desc.m_strName.size();
        desc.m_nOriginalFirstThunk = d->OriginalFirstThunk;
        desc.m_nFirstThunk = d->FirstThunk;
        out.push_back(std::move(desc));
    }
    return out;
}

bool CImportTable::ReadEntries(const CImageView& image, const Descriptor& d,
                               std::vector<ImportLookup>& entries, uint32_t& count,
                               ReadBudget& budget) {
    return image.Is64Bit() ? ReadEntriesOf<pe::Pe64Traits>(image, d, entries, count, budget)
                           : ReadEntriesOf<pe::Pe32Traits>(image, d, entries, count, budget);
}

template <class Traits>
bool CImportTable::ReadEntriesOf(const CImageView& image, const Descriptor& d,
                                 std::vector<ImportLookup>& entries, uint32_t& count,
                                 ReadBudget& budget) {
    using Entry = typename Traits::LookupEntry;
    constexpr uint32_t kSize = sizeof(Entry);
    uint32_t list = 0;
    if (d.m_nOriginalFirstThunk != 0 && image.IsReadable(d.m_nOriginalFirstThunk, kSize))
        list = d.m_nOriginalFirstThunk;
    else if (image.IsReadable(d.m_nFirstThunk, kSize))
        list = d.m_nFirstThunk;
    else
        return true;

    for (uint64_t rva = list; rva <= UINT32_MAX; rva += kSize, ++count) {
        const auto value = image.Read<Entry>(static_cast<uint32_t>(rva));
        if (!value || *value == 0) break;
        if (budget.m_nEntries == 0) return false;
        --budget.m_nEntries;
        const Entry e = *value;

        ImportLookup entry;
        entry.m_nRaw = e;
        entry.m_nCount = count;
        // By name, the entry is the RVA of a hint and a name; an entry with
        // bits above 32 set (PE32+) points outside every image.
        std::optional<std::string> name;
        if ((e & Traits::kOrdinalFlag) == 0 && e <= UINT32_MAX - 2)
            name = image.ReadCString(static_cast<uint32_t>(e) + 2,
                                     static_cast<size_t>(budget.m_nTextBytes));
        if (name && !name->empty()) {
            budget.m_nTextBytes -= name->size();
            entry.m_nHint = image.Read<uint16_t>(static_cast<uint32_t>(e)).value_or(0);
            entry.m_strName = std::move(*name);
        } else if ((e & Traits::kOrdinalFlag) != 0 || e > UINT32_MAX ||
                   !image.IsReadable(static_cast<uint32_t>(e), 4)) {
            // An import by ordinal: the ordinal is the low 16 bits.
            entry.m_bByOrdinal = true;
            entry.m_nOrdinal = static_cast<uint16_t>(e & 0xFFFFu);
        } else {
            continue;  // an entry pointing at an empty name: no row, but it is counted
        }
        entries.push_back(std::move(entry));
    }
    return true;
}
