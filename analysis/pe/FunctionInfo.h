#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One row of a function list, an import or an export, as the panes and the
/// reports show it. Rows are made from what the image says when they are read
/// (see FunctionInfoArray); every text is made by CRowFormatter.
struct FunctionInfo {
    std::string m_strOrdinal;       ///< ordinal text, or "N/A"
    std::string m_strHint;          ///< hint text, or "N/A"
    std::string m_strFunctionName;  ///< name as the image stores it, or "N/A"
    std::string m_strEntryPoint;    ///< "NB", "", a hexadecimal text or a forwarder
    std::string m_strCount;         ///< running number in its list, from 1
    bool m_bMissing = false;        ///< import rows: the supplier does not export it
    /// Imports by ordinal: the name of the export the ordinal resolves to, or empty.
    std::string m_strResolvedName = {};
    /// Import rows: the supplier exports it, but forwards it to a function
    /// (or a module) that is missing, so the loader cannot resolve it.
    bool m_bForwardMissing = false;
    /// Rows of a forward edge: the export of the forwarding module that the
    /// row's function stands for ("HeapAlloc" for NTDLL's RtlAllocateHeap,
    /// or "#12"); empty on other rows.
    std::string m_strForwardedFrom = {};

    bool operator==(const FunctionInfo&) const = default;
};

/// The rows of one list, in list order. A row is kept as the numbers and the
/// name that the image gave, and becomes a FunctionInfo only when it is read;
/// rows given as texts are kept as texts. An import row takes 8 bytes and its
/// name, an export row 24 and its name and forwarder: the running numbers are
/// kept as runs, what only exports have beside the rows, and what the few
/// import rows of forward edges were forwarded from apart.
/// A copy shares the rows with the array it was copied from until one of
/// them is changed (then that one gets rows of its own): the one-level view
/// of a graph and the graph hold one set of rows.
class FunctionInfoArray {
public:
    FunctionInfoArray() = default;
    FunctionInfoArray(const FunctionInfoArray&) = default;
    FunctionInfoArray& operator=(const FunctionInfoArray&) = default;
    /// The array moved from is left empty.
    FunctionInfoArray(FunctionInfoArray&& other) noexcept;
    FunctionInfoArray& operator=(FunctionInfoArray&& other) noexcept;

    /// One row as read (RowAt): what is kept of it, in one piece.
    struct Row {
        enum Kind : uint8_t {
            kImportByName,
            kImportByOrdinal,
            kExportNamed,
            kExportUnnamed,
            kText
        };
        uint32_t m_nCount = 0;      ///< the running number
        uint32_t m_nNumber = 0;     ///< import: hint or ordinal; export: ordinal; text: index
        uint32_t m_nRva = 0;        ///< export: the function's RVA
        int32_t m_nNameIndex = -1;  ///< export: index of its name in the name table
        uint32_t m_nName = kNone;   ///< offset of the name (by ordinal: resolved) in the pool
        /// export: offset of the forwarder in the pool; import: of the name of
        /// the export it was forwarded from, on a forward edge
        uint32_t m_nForwarder = kNone;
        Kind m_eKind = kText;
        bool m_bMissing = false;         ///< import: not exported by its supplier
        bool m_bForwardMissing = false;  ///< import: forwarded to a missing target
        bool m_bPadded = false;          ///< export: its table has names (padded ordinal text)
        bool operator==(const Row&) const = default;
    };
    static constexpr uint32_t kNone = UINT32_MAX;

    /// An import by name; missing marks a name its supplier does not export.
    void AppendImportByName(uint32_t count, uint16_t hint, std::string_view name, bool missing);
    /// An import by ordinal.
    /// missing marks an ordinal its supplier does not export; resolvedName is
    /// the name of the export it does, if it has one.
    void AppendImportByOrdinal(uint32_t count, uint16_t ordinal, bool missing = false,
                               std::string_view resolvedName = {});
    /// An export; nameIndex -1 for one without a name. padded: its table has names.
    void AppendExport(uint32_t count, uint32_t ordinal, bool padded, int32_t nameIndex,
                      std::string_view name, uint32_t rva, std::string_view forwarder);
    /// Export rows of a table whose names and forwarders are all in texts
    /// (NUL-terminated, at the offsets the rows give): the texts are taken
    /// in one piece, as the pool's start, when the array holds no text yet.
    /// False (nothing done) when it already does.
    bool AdoptTexts(const std::string& texts);
    /// The same, with the texts moved in; false (texts left as they were)
    /// when the array already holds text.
    bool AdoptTexts(std::string&& texts);
    /// An export whose name and forwarder are at these offsets of adopted
    /// texts (kNone for none).
    void AppendExportAt(uint32_t count, uint32_t ordinal, bool padded, int32_t nameIndex,
                        uint32_t nameOffset, uint32_t rva, uint32_t forwarderOffset);
    /// A row given as its texts.
    void push_back(FunctionInfo row);

    size_t size() const { return m_nRows; }
    bool empty() const { return size() == 0; }
    void reserve(size_t n);
    /// Room for bytes more of names and forwarders (each with its NUL).
    void ReserveText(size_t bytes);
    void clear();
    /// Exchanges the rows with other's (a swap with an empty array frees them).
    void swap(FunctionInfoArray& other) noexcept {
        m_pStorage.swap(other.m_pStorage);
        Seen();
        other.Seen();
    }
    /// True when this array and other hold the same rows, not copies of them.
    bool SharesRowsWith(const FunctionInfoArray& other) const {
        return m_pStorage && m_pStorage == other.m_pStorage;
    }

    // The rows' texts are made by the row formatter (analysis/text), where
    // the members below that give texts are defined: a reader fills the
    // typed rows, and only what shows a row needs its texts.

    /// Row i's texts (made now).
    FunctionInfo operator[](size_t i) const;
    FunctionInfo at(size_t i) const;
    FunctionInfo front() const { return (*this)[0]; }
    FunctionInfo back() const { return (*this)[size() - 1]; }
    /// Row i's texts written into out, reusing its strings' storage.
    void Get(size_t i, FunctionInfo& out) const;
    /// Row i as kept, and the names it refers to.
    Row RowAt(size_t i) const;
    const char* Text(uint32_t offset) const { return m_pPool + offset; }
    /// The texts of a row given as texts (Row::m_nNumber of a kText row).
    const FunctionInfo& TextRow(uint32_t index) const { return m_pTexts[index]; }
    bool IsMissing(size_t i) const { return (m_pCells[i].m_nFlags & kMissing) != 0; }
    bool IsForwardMissing(size_t i) const { return (m_pCells[i].m_nFlags & kForwardMissing) != 0; }
    // Parts of row i as RowAt gives them, read alone: a check of every
    // import row needs these and not the whole row.
    /// Row i's kind (Row::m_eKind).
    Row::Kind KindAt(size_t i) const { return m_pCells[i].m_eKind; }
    /// Import row i's hint or ordinal (Row::m_nNumber).
    uint32_t ImportNumberAt(size_t i) const { return m_pCells[i].m_nB; }
    /// The pool offset of the name of row i, one not given as texts (Row::m_nName).
    uint32_t NameAt(size_t i) const { return m_pCells[i].m_nA; }
    /// Marks row i missing (a check made after the row was added).
    void SetMissing(size_t i);
    /// Marks row i as not missing again.
    void ClearMissing(size_t i);
    /// Marks row i as forwarded to a missing target.
    void SetForwardMissing(size_t i);
    /// The export of the forwarding module that import row i stands for.
    void SetForwardedFrom(size_t i, std::string_view name);
    /// The name of the export that import-by-ordinal row i resolves to.
    void SetResolvedName(size_t i, std::string_view name);
    /// Appends the rows of other (their texts copied into this array's).
    void Append(const FunctionInfoArray& other);

    /// Iterates the rows' texts, each made when reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = FunctionInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = FunctionInfo;
        const_iterator(const FunctionInfoArray* a, size_t i) : m_pArray(a), m_nIndex(i) {}
        FunctionInfo operator*() const { return (*m_pArray)[m_nIndex]; }
        const_iterator& operator++() {
            ++m_nIndex;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_nIndex == o.m_nIndex; }

    private:
        const FunctionInfoArray* m_pArray;
        size_t m_nIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    /// Equal when every row has the same texts.
    bool operator==(const FunctionInfoArray& other) const;

    /// The heap the array holds, in bytes (for the benchmarks).
    size_t HeapBytes() const;

private:
    // What every row keeps (8 bytes). m_nA: a name's offset in the pool (by
    // ordinal: the resolved name's; an unnamed export: kNone), a text row's
    // index; m_nB: an import's hint or ordinal.
    struct Cell {
        uint32_t m_nA = kNone;
        uint16_t m_nB = 0;
        Row::Kind m_eKind = Row::kText;
        uint8_t m_nFlags = 0;
    };
    static_assert(sizeof(Cell) == 8);
    enum Flag : uint8_t { kMissing = 1, kForwardMissing = 2, kPadded = 4 };
    // What an export row keeps beside its cell.
    struct Wide {
        uint32_t m_nOrdinal = 0;
        uint32_t m_nRva = 0;
        int32_t m_nNameIndex = -1;
        uint32_t m_nForwarder = kNone;
    };
    // From row m_nRow on, the running numbers go up by one from m_nCount.
    struct CountRun {
        uint32_t m_nRow;
        uint32_t m_nCount;
    };
    // What an import row was forwarded from: its pool offset.
    struct Forwarder {
        uint32_t m_nRow;
        uint32_t m_nText;
    };
    struct Storage {
        std::vector<Cell> m_vecCells;
        // One per row once an export row is in (zero for the rows before it).
        std::vector<Wide> m_vecWide;
        std::vector<CountRun> m_vecCounts;       // in row order, from row 0
        std::vector<Forwarder> m_vecForwarders;  // import rows', in row order
        std::string m_strPool;                   // names and forwarders, each ending in NUL
        std::vector<FunctionInfo> m_vecTexts;    // rows given as texts
    };
    /// The rows to change: made when there are none yet, copied first when
    /// another array shares them. The array sees them as changed when the
    /// writer goes.
    class Writer {
    public:
        explicit Writer(FunctionInfoArray& array);
        ~Writer() { m_array.Seen(); }
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        Storage& m_s;

    private:
        FunctionInfoArray& m_array;
    };
    /// Takes in where the rows are now (after they changed, or were swapped).
    /// Inline: each append ends with it.
    void Seen() {
        if (!m_pStorage) {
            m_pCells = nullptr;
            m_pWide = nullptr;
            m_nRows = 0;
            m_pPool = nullptr;
            m_pTexts = nullptr;
            return;
        }
        m_pCells = m_pStorage->m_vecCells.data();
        m_pWide = m_pStorage->m_vecWide.empty() ? nullptr : m_pStorage->m_vecWide.data();
        m_nRows = m_pStorage->m_vecCells.size();
        m_pPool = m_pStorage->m_strPool.c_str();
        m_pTexts = m_pStorage->m_vecTexts.data();
    }
    static Storage& Writable(std::shared_ptr<Storage>& storage);
    static uint32_t AddText(Storage& s, std::string_view text);
    /// Appends row (its texts already at its offsets of s's pool).
    static void Put(Storage& s, const Row& row);
    /// Sets what import row i was forwarded from (a pool offset).
    static void SetForwarder(Storage& s, uint32_t i, uint32_t text);
    uint32_t CountOf(size_t i) const;
    uint32_t ForwarderOf(size_t i) const;

    std::shared_ptr<Storage> m_pStorage;  // null while there are no rows
    // Where the rows are, kept beside the pointer so that reading a row
    // goes straight to it (a report reads the rows of every module).
    const Cell* m_pCells = nullptr;
    const Wide* m_pWide = nullptr;  // null while no export row is in
    size_t m_nRows = 0;
    const char* m_pPool = nullptr;
    const FunctionInfo* m_pTexts = nullptr;
};
