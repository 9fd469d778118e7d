#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/pe/FunctionInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/pe/ReadBudget.h"

/// One import lookup entry as the image stores it.
struct ImportLookup {
    uint64_t m_nRaw = 0;        ///< the lookup entry, 4 bytes (PE32) or 8 (PE32+)
    bool m_bByOrdinal = false;  ///< an import by ordinal (or an entry whose name cannot be read)
    uint16_t m_nOrdinal = 0;    ///< by ordinal: the entry's low 16 bits
    uint16_t m_nHint = 0;       ///< by name: the hint stored before the name
    std::string m_strName;      ///< by name: the name as stored
    uint32_t m_nCount = 0;      ///< its running number among its module's entries, from 1
};

/// Reads the import directory of an image, PE32 or PE32+.
class CImportTable {
public:
    /// One import descriptor as the walk needs it.
    struct Descriptor {
        std::string m_strName;  ///< supplying module as the image spells it; empty if unreadable
        uint32_t m_nOriginalFirstThunk = 0;  ///< delay-load: the import name table
        uint32_t m_nFirstThunk = 0;          ///< delay-load: the import address table
        /// Old-form delay-load descriptor: its name table holds virtual addresses.
        bool m_bVirtualAddresses = false;
    };

    /// The descriptors a reader gave, and what it could not read, one line
    /// each with where ("import descriptor 3: name RVA 0x1F000 outside the
    /// image"): a broken table gives what it can and says why.
    struct DescriptorList {
        std::vector<Descriptor> m_vecItems;
        std::vector<std::string> m_vecDiagnostics;
        auto begin() { return m_vecItems.begin(); }
        auto end() { return m_vecItems.end(); }
        auto begin() const { return m_vecItems.begin(); }
        auto end() const { return m_vecItems.end(); }
        size_t size() const { return m_vecItems.size(); }
        bool empty() const { return m_vecItems.empty(); }
        const Descriptor& operator[](size_t i) const { return m_vecItems[i]; }
    };

    /// The descriptors in order, up to the first whose FirstThunk is 0 or that
    /// leaves the image. Names are charged to budget.
    static DescriptorList ReadDescriptors(const CImageView& image, ReadBudget& budget);

    /// The delay-load descriptors (directory 13) in the same form, in order, up
    /// to the first without a name or that leaves the image. The old form's
    /// virtual addresses are made RVAs. Names are charged to budget.
    static DescriptorList ReadDelayDescriptors(const CImageView& image, ReadBudget& budget);

    /// Appends one entry per import of descriptor d to entries. count is the
    /// running number of the next entry (it advances for entries that make no
    /// entry too). The lookup list is the OriginalFirstThunk list, or the
    /// FirstThunk list when that is 0 or unreadable; when neither is readable
    /// nothing is appended. Entries are 4 or 8 bytes wide as the image is PE32
    /// or PE32+. Returns false when the budget ran out.
    static bool ReadEntries(const CImageView& image, const Descriptor& d,
                            std::vector<ImportLookup>& entries, uint32_t& count,
                            ReadBudget& budget);
    /// The same entries appended to rows as import rows (none marked
    /// missing yet), with no entry of its own made for each: a module's
    /// imports are most of what the graph holds.
    static bool ReadRows(const CImageView& image, const Descriptor& d, FunctionInfoArray& rows,
                         uint32_t& count, ReadBudget& budget);

    /// Why descriptor d (the index-th of its list, counting from 0; what is
    /// "import" or "delay-load") gives no function at all, when neither of
    /// its lookup lists lies in the image: "import descriptor 2 (lib.dll):
    /// its lookup lists (OriginalFirstThunk RVA 0xFFFFFF00, FirstThunk RVA
    /// 0xFFFFFF00) lie outside the image; no functions read". Empty when one
    /// of them can be read.
    static std::string ListsOutside(const CImageView& image, const Descriptor& d,
                                    const std::string& what, size_t index);

private:
    /// Calls take(count, entry, name) for each entry that makes one (name
    /// empty for an import by ordinal, its ordinal in entry's low 16 bits;
    /// else hint is that of the name), after reserve(n, bytes) with how many
    /// entries the list holds at most and, for a long list, how many bytes
    /// its names take (0 for a short one).
    template <class Traits, class Take, class Reserve>
    static bool Walk(const CImageView& image, const Descriptor& d, uint32_t& count,
                     ReadBudget& budget, Take&& take, Reserve&& reserve);
};
