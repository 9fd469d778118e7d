#include "ImportTable.h"

#include "NumberText.h"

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
                               const ExportNameMap& exports, FunctionInfoArray& rows,
                               uint32_t& count, bool& found, ReadBudget& budget) {
    uint32_t list = 0;
    if (d.m_nOriginalFirstThunk != 0 && image.IsReadable(d.m_nOriginalFirstThunk, 4))
        list = d.m_nOriginalFirstThunk;
    else if (image.IsReadable(d.m_nFirstThunk, 4))
        list = d.m_nFirstThunk;
    else
        return true;

    for (uint64_t rva = list; rva <= UINT32_MAX; rva += 4, ++count) {
        const auto entry = image.Read<uint32_t>(static_cast<uint32_t>(rva));
        if (!entry || *entry == 0) break;
        if (budget.m_nEntries == 0) return false;
        --budget.m_nEntries;
        const uint32_t e = *entry;

        FunctionInfo row;
        row.m_strCount = std::to_string(count);
        row.m_strEntryPoint = "NB";
        std::optional<std::string> name;
        if ((e & pe::kOrdinalFlag32) == 0 && e <= UINT32_MAX - 2)
            name = image.ReadCString(e + 2, static_cast<size_t>(budget.m_nTextBytes));
        if (name && !name->empty()) {
            budget.m_nTextBytes -= name->size();
            row.m_strOrdinal = "N/A";
            row.m_strHint = DecimalHexText(image.Read<uint16_t>(e).value_or(0));
            row.m_bMissing = exports.find(*name) == exports.end();
            row.m_strFunctionName = std::move(*name);
            if (row.m_bMissing) found = false;
        } else if ((e & pe::kOrdinalFlag32) != 0 || !image.IsReadable(e, 4)) {
            // An import by ordinal: the ordinal is the low 16 bits.
            row.m_strOrdinal = DecimalHexText(e & 0xFFFFu);
            row.m_strHint = "N/A";
            row.m_strFunctionName = "N/A";
        } else {
            continue;  // an entry pointing at an empty name: no row, but it is counted
        }
        rows.push_back(std::move(row));
    }
    return true;
}
