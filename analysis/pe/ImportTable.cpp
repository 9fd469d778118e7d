#include "analysis/pe/ImportTable.h"

#include <cstdio>
#include <optional>

namespace {

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Why a list of descriptors ended before its terminator, in the words of
// what ("import" or "delay-load"): the index-th one left the file, or the
// file's budget was spent.
std::string PastTheEnd(const std::string& what, size_t index, uint32_t first) {
    const std::string kind = what == "import" ? std::string() : what + " ";
    if (index == 0)
        return kind + "import directory at RVA " + Hex(first) +
               " points past the end of the file; no " + kind + "imports read";
    return what + " descriptor " + std::to_string(index + 1) + " lies past the end of the file; " +
           std::to_string(index) + " descriptors read";
}
std::string BudgetSpent(const std::string& what, size_t index) {
    return what + " descriptors after " + std::to_string(index) +
           " not read: more than the file's size allows";
}

// The lookup list of descriptor d whose first entry (size bytes) can be
// read: the OriginalFirstThunk list, else the FirstThunk list; none when
// neither lies in the image.
std::optional<uint32_t> LookupList(const CImageView& image, const CImportTable::Descriptor& d,
                                   uint32_t size) {
    if (d.m_nOriginalFirstThunk != 0 && d.m_nOriginalFirstThunk != UINT32_MAX &&
        image.IsReadable(d.m_nOriginalFirstThunk, size))
        return d.m_nOriginalFirstThunk;
    if (image.IsReadable(d.m_nFirstThunk, size)) return d.m_nFirstThunk;
    return std::nullopt;
}

}  // namespace

CImportTable::DescriptorList CImportTable::ReadDescriptors(const CImageView& image,
                                                           ReadBudget& budget) {
    DescriptorList out;
    const uint32_t first = image.Directory(pe::kDirectoryImport).VirtualAddress;
    if (first == 0) return out;
    // The list ends at its terminator or where it leaves the image, whichever
    // comes first; every descriptor read advances 20 bytes, so this is bounded.
    for (uint64_t rva = first; rva <= UINT32_MAX; rva += sizeof(pe::IMAGE_IMPORT_DESCRIPTOR)) {
        const size_t index = out.m_vecItems.size();
        const auto d = image.Read<pe::IMAGE_IMPORT_DESCRIPTOR>(static_cast<uint32_t>(rva));
        if (!d) {
            out.m_vecDiagnostics.push_back(PastTheEnd("import", index, first));
            break;
        }
        if (d->FirstThunk == 0) break;
        // Within the file, no two descriptors share bytes; where the image reads
        // as zero fill, FirstThunk is 0 and the list has ended above.
        if (budget.m_nEntries < 5) {
            out.m_vecDiagnostics.push_back(BudgetSpent("import", index));
            break;
        }
        budget.m_nEntries -= 5;
        Descriptor desc;
        desc.m_strName =
            image.ReadCString(d->Name, static_cast<size_t>(budget.m_nTextBytes)).value_or("");
        if (desc.m_strName.empty())
            out.m_vecDiagnostics.push_back("import descriptor " + std::to_string(index + 1) +
                                           ": name RVA " + Hex(d->Name) + " outside the image");
        budget.m_nTextBytes -= desc.m_strName.size();
        desc.m_nOriginalFirstThunk = d->OriginalFirstThunk;
        desc.m_nFirstThunk = d->FirstThunk;
        out.m_vecItems.push_back(std::move(desc));
    }
    return out;
}

CImportTable::DescriptorList CImportTable::ReadDelayDescriptors(const CImageView& image,
                                                                ReadBudget& budget) {
    DescriptorList out;
    const uint32_t first = image.Directory(pe::kDirectoryDelayImport).VirtualAddress;
    if (first == 0) return out;
    // A virtual address below ImageBase, or past 4 GiB from it, is no RVA.
    auto toRva = [&image](uint32_t value, bool va) -> uint32_t {
        if (!va) return value;
        const uint64_t base = image.ImageBase();
        return value >= base && value - base <= UINT32_MAX ? static_cast<uint32_t>(value - base)
                                                           : UINT32_MAX;
    };
    // Bounded like the import descriptors: each read advances 32 bytes, and
    // the list ends at a descriptor without a name or at the image's end.
    for (uint64_t rva = first; rva <= UINT32_MAX; rva += sizeof(pe::IMAGE_DELAYLOAD_DESCRIPTOR)) {
        const size_t index = out.m_vecItems.size();
        const auto d = image.Read<pe::IMAGE_DELAYLOAD_DESCRIPTOR>(static_cast<uint32_t>(rva));
        if (!d) {
            out.m_vecDiagnostics.push_back(PastTheEnd("delay-load", index, first));
            break;
        }
        if (d->DllNameRVA == 0) break;
        if (budget.m_nEntries < 8) {
            out.m_vecDiagnostics.push_back(BudgetSpent("delay-load", index));
            break;
        }
        budget.m_nEntries -= 8;
        const bool va = (d->Attributes & pe::kDelayRvaBased) == 0;
        Descriptor desc;
        desc.m_strName =
            image.ReadCString(toRva(d->DllNameRVA, va), static_cast<size_t>(budget.m_nTextBytes))
                .value_or("");
        budget.m_nTextBytes -= desc.m_strName.size();
        desc.m_nOriginalFirstThunk = toRva(d->ImportNameTableRVA, va);
        desc.m_nFirstThunk = toRva(d->ImportAddressTableRVA, va);
        desc.m_bVirtualAddresses = va;
        if (desc.m_strName.empty())
            out.m_vecDiagnostics.push_back("delay-load descriptor " + std::to_string(index + 1) +
                                           ": name " + (va ? "address " : "RVA ") +
                                           Hex(d->DllNameRVA) + " outside the image");
        out.m_vecItems.push_back(std::move(desc));
    }
    return out;
}

bool CImportTable::ReadEntries(const CImageView& image, const Descriptor& d,
                               std::vector<ImportLookup>& entries, uint32_t& count,
                               ReadBudget& budget) {
    const auto take = [&](uint32_t n, uint64_t raw, uint16_t hint, std::string_view name) {
        ImportLookup entry;
        entry.m_nRaw = raw;
        entry.m_nCount = n;
        if (name.empty()) {
            entry.m_bByOrdinal = true;
            entry.m_nOrdinal = static_cast<uint16_t>(raw & 0xFFFFu);
        } else {
            entry.m_nHint = hint;
            entry.m_strName = name;
        }
        entries.push_back(std::move(entry));
    };
    const auto reserve = [&](size_t n, size_t) { entries.reserve(entries.size() + n); };
    return image.Is64Bit() ? Walk<pe::Pe64Traits>(image, d, count, budget, take, reserve)
                           : Walk<pe::Pe32Traits>(image, d, count, budget, take, reserve);
}

std::string CImportTable::ListsOutside(const CImageView& image, const Descriptor& d,
                                       const std::string& what, size_t index) {
    if (LookupList(image, d, image.Is64Bit() ? 8 : 4)) return {};
    return what + " descriptor " + std::to_string(index + 1) + " (" + d.m_strName +
           "): its lookup lists (OriginalFirstThunk RVA " + Hex(d.m_nOriginalFirstThunk) +
           ", FirstThunk RVA " + Hex(d.m_nFirstThunk) +
           ") lie outside the image; no functions read";
}

bool CImportTable::ReadRows(const CImageView& image, const Descriptor& d, FunctionInfoArray& rows,
                            uint32_t& count, ReadBudget& budget) {
    const auto take = [&](uint32_t n, uint64_t raw, uint16_t hint, std::string_view name) {
        if (name.empty())
            rows.AppendImportByOrdinal(n, static_cast<uint16_t>(raw & 0xFFFFu));
        else
            rows.AppendImportByName(n, hint, name, false);
    };
    const auto reserve = [&](size_t n, size_t nameBytes) {
        rows.reserve(rows.size() + n);
        rows.ReserveText(nameBytes);
    };
    return image.Is64Bit() ? Walk<pe::Pe64Traits>(image, d, count, budget, take, reserve)
                           : Walk<pe::Pe32Traits>(image, d, count, budget, take, reserve);
}

template <class Traits, class Take, class Reserve>
bool CImportTable::Walk(const CImageView& image, const Descriptor& d, uint32_t& count,
                        ReadBudget& budget, Take&& take, Reserve&& reserve) {
    using Entry = typename Traits::LookupEntry;
    constexpr uint32_t kSize = sizeof(Entry);
    const std::optional<uint32_t> chosen = LookupList(image, d, kSize);
    if (!chosen) return true;
    const uint32_t list = *chosen;

    // An old-form delay-load name table points at names by virtual address.
    const auto asRva = [&](Entry e) {
        if (d.m_bVirtualAddresses && (e & Traits::kOrdinalFlag) == 0)
            e = e >= image.ImageBase() ? static_cast<Entry>(e - image.ImageBase()) : Entry{~0u};
        return e;
    };
    // How many entries there are, up to the budget, and for a long list how
    // long its names are: room for them is made at once, not by growing.
    constexpr size_t kLongList = 4096;
    size_t entries = 0, nameBytes = 0;
    for (uint64_t rva = list; rva <= UINT32_MAX && entries < budget.m_nEntries; rva += kSize) {
        const auto value = image.Read<Entry>(static_cast<uint32_t>(rva));
        if (!value || *value == 0) break;
        ++entries;
    }
    if (entries > kLongList)
        for (uint64_t rva = list, k = 0; k < entries; rva += kSize, ++k) {
            const Entry e = asRva(image.Read<Entry>(static_cast<uint32_t>(rva)).value_or(0));
            if ((e & Traits::kOrdinalFlag) == 0 && e <= UINT32_MAX - 2)
                nameBytes += image.CStringLength(static_cast<uint32_t>(e) + 2,
                                                 static_cast<size_t>(budget.m_nTextBytes)) +
                             1;
            if (nameBytes > budget.m_nTextBytes) break;
        }
    reserve(entries, std::min<size_t>(nameBytes, static_cast<size_t>(budget.m_nTextBytes)));

    std::string name;  // each name read into the same storage
    for (uint64_t rva = list; rva <= UINT32_MAX; rva += kSize, ++count) {
        const auto value = image.Read<Entry>(static_cast<uint32_t>(rva));
        if (!value || *value == 0) break;
        if (budget.m_nEntries == 0) return false;
        --budget.m_nEntries;
        const Entry e = asRva(*value);

        // By name, the entry is the RVA of a hint and a name; an entry with
        // bits above 32 set (PE32+) points outside every image.
        name.clear();
        if ((e & Traits::kOrdinalFlag) == 0 && e <= UINT32_MAX - 2)
            image.AppendCString(static_cast<uint32_t>(e) + 2,
                                static_cast<size_t>(budget.m_nTextBytes), name);
        if (!name.empty()) {
            budget.m_nTextBytes -= name.size();
            take(count, e, image.Read<uint16_t>(static_cast<uint32_t>(e)).value_or(0), name);
        } else if ((e & Traits::kOrdinalFlag) != 0 || e > UINT32_MAX ||
                   !image.IsReadable(static_cast<uint32_t>(e), 4)) {
            // An import by ordinal: the ordinal is the low 16 bits.
            take(count, e, 0, std::string_view());
        } else {
            continue;  // an entry pointing at an empty name: no row, but it is counted
        }
    }
    return true;
}
