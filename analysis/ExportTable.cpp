#include "ExportTable.h"

#include <algorithm>

#include "NumberText.h"
#include "ReadBudget.h"

void CExportTable::Read(const CImageView& image, FunctionInfoArray& rows, ExportNameMap& names) {
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectoryExport);
    if (dir.VirtualAddress == 0) return;
    const auto ed = image.Read<pe::IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    if (!ed) return;
    ReadBudget budget = ReadBudget::ForFile(image.FileSize());

    // A count taken from the file can be anything: each table ends where the
    // file stops supplying it.
    const uint32_t nFunctions = std::min(
        {ed->NumberOfFunctions, kMaxFunctions, image.BackedSize(ed->AddressOfFunctions) / 4});
    const uint32_t nNames =
        std::min({ed->NumberOfNames, kMaxFunctions, image.BackedSize(ed->AddressOfNames) / 4,
                  image.BackedSize(ed->AddressOfNameOrdinals) / 2});

    // The first name (lowest index in the name table) of every function.
    std::vector<int32_t> nameIndex(nFunctions, -1);
    std::vector<std::string> functionName(nFunctions);
    for (uint32_t j = 0; j < nNames; ++j) {
        const auto nameRva = image.Read<uint32_t>(ed->AddressOfNames + j * 4);
        const auto ordinal = image.Read<uint16_t>(ed->AddressOfNameOrdinals + j * 2);
        if (!nameRva || !ordinal || *ordinal >= nFunctions) continue;
        auto name = image.ReadCString(*nameRva, static_cast<size_t>(budget.m_nTextBytes));
        if (!name || name->empty()) continue;
        budget.m_nTextBytes -= name->size();
        if (nameIndex[*ordinal] < 0) {
            nameIndex[*ordinal] = static_cast<int32_t>(j);
            functionName[*ordinal] = *name;
        }
        names.insert(std::move(*name));
    }

    const bool hasNames = nNames > 0;
    const uint64_t dirEnd = uint64_t{dir.VirtualAddress} + dir.Size;
    rows.reserve(rows.size() + nFunctions);
    for (uint32_t i = 0; i < nFunctions; ++i) {
        FunctionInfo row;
        const uint32_t ordinal = ed->Base + i;  // wraps like the 32-bit field it comes from
        row.m_strOrdinal = hasNames ? PaddedDecimalHexText(ordinal) : DecimalHexText(ordinal);
        row.m_strCount = std::to_string(i + 1);
        if (nameIndex[i] < 0) {
            row.m_strHint = "N/A";
            row.m_strFunctionName = "N/A";
        } else {
            row.m_strHint = PaddedDecimalHexText(static_cast<uint32_t>(nameIndex[i]));
            row.m_strFunctionName = std::move(functionName[i]);
            const uint32_t rva = image.Read<uint32_t>(ed->AddressOfFunctions + i * 4).value_or(0);
            // An address inside the export directory is a forwarder such as
            // "NTDLL.RtlAllocateHeap", not code.
            std::optional<std::string> forwarder;
            if (rva >= dir.VirtualAddress && rva < dirEnd)
                forwarder = image.ReadCString(rva, static_cast<size_t>(budget.m_nTextBytes));
            if (forwarder && !forwarder->empty()) {
                budget.m_nTextBytes -= forwarder->size();
                row.m_strEntryPoint = std::move(*forwarder);
            } else {
                row.m_strEntryPoint = HexText(rva);
            }
        }
        rows.push_back(std::move(row));
    }
}
