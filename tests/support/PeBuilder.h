#pragma once
// Writes small synthetic PE32 and PE32+ images for the tests: headers, one
// section that holds an export directory and import descriptors, and the
// offsets of every structure so that a test can break exactly one field.

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/PeFormat.h"

namespace testpe {

struct ExportedFunction {
    uint32_t m_nRva = 0x1000;
    std::optional<std::string> m_strForwarder;  ///< written inside the export directory
};

struct ExportName {
    std::string m_strName;
    uint16_t m_nOrdinalIndex = 0;  ///< index into the function table
};

struct ExportSpec {
    std::string m_strModuleName = "SYNTH.DLL";
    uint32_t m_nBase = 1;
    std::vector<ExportedFunction> m_functions;
    std::vector<ExportName> m_names;  ///< in name-table order
};

struct ImportEntry {
    std::string m_strName;  ///< empty: the entry is m_nRawValue as it stands
    uint16_t m_nHint = 0;
    /// For imports by ordinal: 0x80000000 | ordinal (PE32+: 0x8000000000000000 | ordinal).
    uint64_t m_nRawValue = 0;
};

struct ImportSpec {
    std::string m_strDll;
    std::vector<ImportEntry> m_entries;
    bool m_bNoOriginalFirstThunk = false;  ///< OriginalFirstThunk 0, entries only at FirstThunk
};

/// CLR metadata for a .NET image: an Assembly row, and the AssemblyRef,
/// ModuleRef and ImplMap rows given, with a string and a blob heap. Flags
/// of the CLR header: 0x1 (IL only) unless mixed mode.
struct ClrSpec {
    struct AssemblyRef {
        std::string m_strName;
        uint16_t m_arrVersion[4] = {1, 0, 0, 0};
        uint32_t m_nFlags = 0;          ///< 0x1: m_vecKey is a whole public key
        std::vector<uint8_t> m_vecKey;  ///< a token (8 bytes) or a key
    };
    struct ImplMap {
        uint16_t m_nFlags = 0x0100;  ///< PInvokeAttributes
        std::string m_strName;
        uint16_t m_nModuleRef = 1;  ///< 1-based
    };
    std::string m_strAssembly = "synth";
    std::vector<AssemblyRef> m_assemblyRefs;
    std::vector<std::string> m_moduleRefs;
    std::vector<ImplMap> m_implMaps;
    bool m_bMixedMode = false;
};

/// Where things ended up in the file, for tests that break one field.
struct Layout {
    uint32_t m_nNtOffset = 0;
    uint32_t m_nOptionalHeaderOffset = 0;
    uint32_t m_nSectionTableOffset = 0;
    uint32_t m_nSectionRva = 0;
    uint32_t m_nSectionFileOffset = 0;
    uint32_t m_nExportDirRva = 0;
    uint32_t m_nImportDirRva = 0;
    std::vector<uint32_t> m_vecImportLookupRva;  ///< per descriptor
    /// File offset of the byte at rva, inside the one section.
    uint32_t Offset(uint32_t rva) const { return rva - m_nSectionRva + m_nSectionFileOffset; }
};

class CPeBuilder {
public:
    static constexpr uint32_t kImageBase = 0x10000000;

    CPeBuilder& SetExports(ExportSpec spec);
    CPeBuilder& AddImport(ImportSpec spec);
    /// A delay-load import: in the RVA form, or (oldForm) with virtual addresses.
    CPeBuilder& AddDelayImport(ImportSpec spec, bool oldForm = false);
    CPeBuilder& SetMagic(uint16_t magic);
    /// A PE32+ image (magic 0x20B, 8-byte lookup entries, machine x64 unless set).
    CPeBuilder& Set64Bit();
    CPeBuilder& SetMachine(uint16_t machine);
    CPeBuilder& SetImageBase(uint64_t imageBase);
    /// A CLR header (data directory 14) and the metadata clr describes.
    CPeBuilder& SetClr(ClrSpec clr);
    /// Room left after the tables, inside the section's raw data.
    CPeBuilder& SetSlack(uint32_t bytes);
    CPeBuilder& SetDllCharacteristics(uint16_t flags);
    /// IMAGE_FILE_HEADER.Characteristics (0x2102 unless set).
    CPeBuilder& SetCharacteristics(uint16_t flags);
    CPeBuilder& SetSubsystem(uint16_t subsystem, uint16_t major, uint16_t minor);
    /// The bytes a table is made of, knowing the RVA and the file offset
    /// they are laid at (for the fields that point into them).
    using TableMaker = std::function<std::vector<uint8_t>(uint32_t rva, uint32_t fileOffset)>;
    /// A table laid after the others in the section, and data directory
    /// index pointing at it: with size, or else the bytes' size.
    CPeBuilder& AddTable(unsigned index, TableMaker make, std::optional<uint32_t> size = {});
    /// Bytes appended to the file after the section's raw data.
    CPeBuilder& SetOverlay(std::vector<uint8_t> bytes);

    /// The image file's bytes; layout (when given) tells where things are.
    std::vector<uint8_t> Build(Layout* layout = nullptr) const;

    /// A module named moduleName that imports F from each of imports and
    /// exports the names given (code addresses past its tables); PE32+ when is64.
    static std::vector<uint8_t> Module(const std::string& moduleName,
                                       const std::vector<std::string>& imports,
                                       const std::vector<std::string>& exports, bool is64 = false);
    /// A DLL named moduleName that exports names (ordinals in name order, sorted
    /// as given); PE32+ for x64 when is64.
    static std::vector<uint8_t> SimpleDll(const std::string& moduleName,
                                          const std::vector<std::string>& names, bool is64 = false);

private:
    std::optional<ExportSpec> m_exports;
    std::vector<ImportSpec> m_imports;
    std::vector<std::pair<ImportSpec, bool>> m_delayImports;
    uint16_t m_nMagic = 0x10B;
    bool m_b64 = false;
    std::optional<uint16_t> m_nMachine;
    uint64_t m_nImageBase = kImageBase;
    uint32_t m_nSlack = 64;
    std::optional<ClrSpec> m_clr;
    uint16_t m_nDllCharacteristics = 0;
    uint16_t m_nCharacteristics = 0x2102;
    uint16_t m_nSubsystem = 0;
    uint16_t m_nSubsystemMajor = 0;
    uint16_t m_nSubsystemMinor = 0;
    struct Table {
        unsigned m_nIndex;
        TableMaker m_make;
        std::optional<uint32_t> m_optSize;
    };
    std::vector<Table> m_tables;
    std::vector<uint8_t> m_overlay;
};

/// Appends the bytes of value to bytes (for a TableMaker).
template <class T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

inline void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}
inline void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    std::memcpy(bytes.data() + offset, &value, 2);
}
inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

/// Writes bytes to path, replacing any file there.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
/// Reads a whole file.
std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace testpe
