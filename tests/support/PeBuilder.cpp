#include "tests/support/PeBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "analysis/pe/PeFormat.h"

namespace testpe {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kHeadersSize = 0x400;

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The section's contents, addressed by RVA.
class Blob {
public:
    uint32_t Rva() const { return kSectionRva + static_cast<uint32_t>(m_bytes.size()); }
    uint32_t Reserve(size_t n) {
        const uint32_t rva = Rva();
        m_bytes.resize(m_bytes.size() + n, 0);
        return rva;
    }
    uint32_t String(const std::string& s) {
        const uint32_t rva = Reserve(s.size() + 1);
        std::memcpy(&m_bytes[rva - kSectionRva], s.data(), s.size());
        return rva;
    }
    void Put32(uint32_t rva, uint32_t v) { std::memcpy(&m_bytes[rva - kSectionRva], &v, 4); }
    void Put16(uint32_t rva, uint16_t v) { std::memcpy(&m_bytes[rva - kSectionRva], &v, 2); }
    template <class T>
    void Put(uint32_t rva, const T& v) {
        std::memcpy(&m_bytes[rva - kSectionRva], &v, sizeof v);
    }
    void Align(size_t a) { m_bytes.resize((m_bytes.size() + a - 1) / a * a, 0); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The metadata root, its three streams and the tables of clr: every heap
// index and table index of 2 bytes.
std::vector<uint8_t> ClrMetadata(const ClrSpec& clr) {
    std::vector<uint8_t> strings(1, 0), blobs(1, 0), tables;
    const auto str = [&](const std::string& text) {
        const size_t at = strings.size();
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
        return static_cast<uint16_t>(at);
    };
    const auto blob = [&](const std::vector<uint8_t>& bytes) {
        if (bytes.empty()) return uint16_t{0};
        const size_t at = blobs.size();
        if (bytes.size() < 0x80) {
            blobs.push_back(static_cast<uint8_t>(bytes.size()));
        } else {
            blobs.push_back(static_cast<uint8_t>(0x80 | bytes.size() >> 8));
            blobs.push_back(static_cast<uint8_t>(bytes.size()));
        }
        blobs.insert(blobs.end(), bytes.begin(), bytes.end());
        return static_cast<uint16_t>(at);
    };
    const auto u16 = [&](std::vector<uint8_t>& to, uint32_t v) {
        to.push_back(static_cast<uint8_t>(v));
        to.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto u32 = [&](std::vector<uint8_t>& to, uint32_t v) {
        u16(to, v & 0xFFFF);
        u16(to, v >> 16);
    };
    // The table stream's header: the tables present, then their row counts.
    u32(tables, 0);
    tables.insert(tables.end(), {2, 0, 0, 1});
    const uint64_t valid = 1ull << 0x1A | 1ull << 0x1C | 1ull << 0x20 | 1ull << 0x23;
    u32(tables, static_cast<uint32_t>(valid));
    u32(tables, static_cast<uint32_t>(valid >> 32));
    u32(tables, 0);
    u32(tables, 0);
    for (size_t rows :
         {clr.m_moduleRefs.size(), clr.m_implMaps.size(), size_t{1}, clr.m_assemblyRefs.size()})
        u32(tables, static_cast<uint32_t>(rows));
    for (const std::string& name : clr.m_moduleRefs) u16(tables, str(name));
    for (size_t i = 0; i < clr.m_implMaps.size(); ++i) {
        const ClrSpec::ImplMap& map = clr.m_implMaps[i];
        u16(tables, map.m_nFlags);
        u16(tables, static_cast<uint32_t>((i + 1) << 1 | 1));  // a MethodDef
        u16(tables, str(map.m_strName));
        u16(tables, map.m_nModuleRef);
    }
    u32(tables, 0x8004);  // the Assembly row: SHA-1, version 1.0.0.0, no key
    for (uint32_t v : {1u, 0u, 0u, 0u}) u16(tables, v);
    u32(tables, 0);
    u16(tables, 0);
    u16(tables, str(clr.m_strAssembly));
    u16(tables, 0);
    for (const ClrSpec::AssemblyRef& ref : clr.m_assemblyRefs) {
        for (uint16_t v : ref.m_arrVersion) u16(tables, v);
        u32(tables, ref.m_nFlags);
        u16(tables, blob(ref.m_vecKey));
        u16(tables, str(ref.m_strName));
        u16(tables, 0);
        u16(tables, 0);
    }
    for (auto* heap : {&strings, &blobs, &tables}) heap->resize((heap->size() + 3) & ~size_t{3}, 0);

    std::vector<uint8_t> root;
    u32(root, 0x424A5342);  // "BSJB"
    u16(root, 1);
    u16(root, 1);
    u32(root, 0);
    const std::string version("v4.0.30319\0\0", 12);
    u32(root, static_cast<uint32_t>(version.size()));
    root.insert(root.end(), version.begin(), version.end());
    u16(root, 0);
    u16(root, 3);
    const std::pair<const char*, const std::vector<uint8_t>*> streams[] = {
        {"#~", &tables}, {"#Strings", &strings}, {"#Blob", &blobs}};
    size_t headers = root.size();
    for (const auto& [name, heap] : streams) headers += 8 + ((std::strlen(name) + 4) & ~size_t{3});
    size_t offset = headers;
    for (const auto& [name, heap] : streams) {
        u32(root, static_cast<uint32_t>(offset));
        u32(root, static_cast<uint32_t>(heap->size()));
        const size_t padded = (std::strlen(name) + 4) & ~size_t{3};
        root.insert(root.end(), name, name + std::strlen(name));
        root.resize(root.size() + padded - std::strlen(name), 0);
        offset += heap->size();
    }
    for (const auto& [name, heap] : streams) root.insert(root.end(), heap->begin(), heap->end());
    return root;
}

}  // namespace

CPeBuilder& CPeBuilder::SetClr(ClrSpec clr) {
    m_clr = std::move(clr);
    return *this;
}

CPeBuilder& CPeBuilder::SetExports(ExportSpec spec) {
    m_exports = std::move(spec);
    return *this;
}
CPeBuilder& CPeBuilder::AddImport(ImportSpec spec) {
    m_imports.push_back(std::move(spec));
    return *this;
}
CPeBuilder& CPeBuilder::SetMagic(uint16_t magic) {
    m_nMagic = magic;
    return *this;
}
CPeBuilder& CPeBuilder::AddDelayImport(ImportSpec spec, bool oldForm) {
    m_delayImports.emplace_back(std::move(spec), oldForm);
    return *this;
}
CPeBuilder& CPeBuilder::Set64Bit() {
    m_b64 = true;
    m_nMagic = 0x20B;
    return *this;
}
CPeBuilder& CPeBuilder::SetMachine(uint16_t machine) {
    m_nMachine = machine;
    return *this;
}
CPeBuilder& CPeBuilder::SetImageBase(uint64_t imageBase) {
    m_nImageBase = imageBase;
    return *this;
}
CPeBuilder& CPeBuilder::SetSlack(uint32_t bytes) {
    m_nSlack = bytes;
    return *this;
}
CPeBuilder& CPeBuilder::SetDllCharacteristics(uint16_t flags) {
    m_nDllCharacteristics = flags;
    return *this;
}
CPeBuilder& CPeBuilder::SetCharacteristics(uint16_t flags) {
    m_nCharacteristics = flags;
    return *this;
}
CPeBuilder& CPeBuilder::SetSubsystem(uint16_t subsystem, uint16_t major, uint16_t minor) {
    m_nSubsystem = subsystem;
    m_nSubsystemMajor = major;
    m_nSubsystemMinor = minor;
    return *this;
}
CPeBuilder& CPeBuilder::AddTable(unsigned index, TableMaker make, std::optional<uint32_t> size) {
    m_tables.push_back({index, std::move(make), size});
    return *this;
}
CPeBuilder& CPeBuilder::SetOverlay(std::vector<uint8_t> bytes) {
    m_overlay = std::move(bytes);
    return *this;
}

std::vector<uint8_t> CPeBuilder::Build(Layout* layoutOut) const {
    Layout layout;
    Blob blob;
    blob.Reserve(16);  // nothing useful lives at the section's first bytes

    uint32_t exportRva = 0, exportSize = 0;
    if (m_exports) {
        const ExportSpec& e = *m_exports;
        exportRva = blob.Reserve(sizeof(pe::IMAGE_EXPORT_DIRECTORY));
        const uint32_t functions = blob.Reserve(4 * e.m_functions.size());
        const uint32_t names = blob.Reserve(4 * e.m_names.size());
        const uint32_t ordinals = blob.Reserve(2 * e.m_names.size());
        const uint32_t moduleName = blob.String(e.m_strModuleName);
        for (size_t j = 0; j < e.m_names.size(); ++j) {
            blob.Put32(names + static_cast<uint32_t>(4 * j), blob.String(e.m_names[j].m_strName));
            blob.Put16(ordinals + static_cast<uint32_t>(2 * j), e.m_names[j].m_nOrdinalIndex);
        }
        for (size_t i = 0; i < e.m_functions.size(); ++i) {
            const ExportedFunction& f = e.m_functions[i];
            blob.Put32(functions + static_cast<uint32_t>(4 * i),
                       f.m_strForwarder ? blob.String(*f.m_strForwarder) : f.m_nRva);
        }
        exportSize = blob.Rva() - exportRva;
        pe::IMAGE_EXPORT_DIRECTORY dir{};
        dir.Name = moduleName;
        dir.Base = e.m_nBase;
        dir.NumberOfFunctions = static_cast<uint32_t>(e.m_functions.size());
        dir.NumberOfNames = static_cast<uint32_t>(e.m_names.size());
        dir.AddressOfFunctions = functions;
        dir.AddressOfNames = names;
        dir.AddressOfNameOrdinals = ordinals;
        blob.Put(exportRva, dir);
        blob.Align(4);
    }

    // One import lookup list (and its address table) of spec; va: entries by
    // name are virtual addresses (old-form delay-load). Returns the list's RVA
    // and the table's.
    const uint32_t entrySize = m_b64 ? 8 : 4;
    auto lookupList = [&](const ImportSpec& imp, bool va) {
        const uint32_t listBytes = static_cast<uint32_t>(entrySize * (imp.m_entries.size() + 1));
        const uint32_t lookup = blob.Reserve(listBytes);
        const uint32_t iat = blob.Reserve(listBytes);
        for (size_t i = 0; i < imp.m_entries.size(); ++i) {
            const ImportEntry& entry = imp.m_entries[i];
            uint64_t value = entry.m_nRawValue;
            if (!entry.m_strName.empty()) {
                blob.Align(2);
                value = blob.Reserve(2);
                blob.Put16(static_cast<uint32_t>(value), entry.m_nHint);
                blob.String(entry.m_strName);
                if (va) value += m_nImageBase;
            }
            const uint32_t at = static_cast<uint32_t>(entrySize * i);
            if (m_b64) {
                blob.Put(lookup + at, value);
                blob.Put(iat + at, value);
            } else {
                blob.Put32(lookup + at, static_cast<uint32_t>(value));
                blob.Put32(iat + at, static_cast<uint32_t>(value));
            }
        }
        return std::make_pair(lookup, iat);
    };

    uint32_t importRva = 0, importSize = 0;
    if (!m_imports.empty()) {
        importRva = blob.Reserve(sizeof(pe::IMAGE_IMPORT_DESCRIPTOR) * (m_imports.size() + 1));
        importSize = blob.Rva() - importRva;
        for (size_t k = 0; k < m_imports.size(); ++k) {
            const ImportSpec& imp = m_imports[k];
            const auto [lookup, iat] = lookupList(imp, false);
            pe::IMAGE_IMPORT_DESCRIPTOR d{};
            d.OriginalFirstThunk = imp.m_bNoOriginalFirstThunk ? 0 : lookup;
            d.Name = blob.String(imp.m_strDll);
            d.FirstThunk = iat;
            blob.Put(importRva + static_cast<uint32_t>(k * sizeof d), d);
            blob.Align(4);
            layout.m_vecImportLookupRva.push_back(lookup);
        }
    }
    uint32_t delayRva = 0, delaySize = 0;
    if (!m_delayImports.empty()) {
        delayRva =
            blob.Reserve(sizeof(pe::IMAGE_DELAYLOAD_DESCRIPTOR) * (m_delayImports.size() + 1));
        delaySize = blob.Rva() - delayRva;
        for (size_t k = 0; k < m_delayImports.size(); ++k) {
            const auto& [imp, oldForm] = m_delayImports[k];
            const auto [names, iat] = lookupList(imp, oldForm);
            const uint32_t va = oldForm ? static_cast<uint32_t>(m_nImageBase) : 0;
            pe::IMAGE_DELAYLOAD_DESCRIPTOR d{};
            d.Attributes = oldForm ? 0 : pe::kDelayRvaBased;
            d.DllNameRVA = blob.String(imp.m_strDll) + va;
            d.ImportAddressTableRVA = iat + va;
            d.ImportNameTableRVA = names + va;
            blob.Put(delayRva + static_cast<uint32_t>(k * sizeof d), d);
            blob.Align(4);
        }
    }
    uint32_t clrRva = 0;
    if (m_clr) {
        const std::vector<uint8_t> metadata = ClrMetadata(*m_clr);
        blob.Align(4);
        clrRva = blob.Reserve(72);
        const uint32_t metadataRva = blob.Reserve(metadata.size());
        std::memcpy(&blob.Bytes()[metadataRva - kSectionRva], metadata.data(), metadata.size());
        blob.Put32(clrRva, 72);
        blob.Put16(clrRva + 4, 2);
        blob.Put16(clrRva + 6, 5);
        blob.Put32(clrRva + 8, metadataRva);
        blob.Put32(clrRva + 12, static_cast<uint32_t>(metadata.size()));
        blob.Put32(clrRva + 16, m_clr->m_bMixedMode ? 0 : 1);
    }
    std::vector<pe::IMAGE_DATA_DIRECTORY> tables(pe::kNumberOfDirectoryEntries, {0, 0});
    for (const Table& table : m_tables) {
        blob.Align(8);
        const uint32_t rva = blob.Rva();
        const std::vector<uint8_t> bytes = table.m_make(rva, rva - kSectionRva + kHeadersSize);
        blob.Reserve(bytes.size());
        std::memcpy(&blob.Bytes()[rva - kSectionRva], bytes.data(), bytes.size());
        tables[table.m_nIndex] = {rva,
                                  table.m_optSize.value_or(static_cast<uint32_t>(bytes.size()))};
    }
    blob.Reserve(m_nSlack);

    std::vector<uint8_t>& data = blob.Bytes();
    const uint32_t rawSize = AlignUp(static_cast<uint32_t>(data.size()), kFileAlignment);
    const uint32_t virtualSize = static_cast<uint32_t>(data.size());

    std::vector<uint8_t> file(kHeadersSize + rawSize, 0);
    pe::IMAGE_DOS_HEADER dos{};
    dos.e_magic = pe::kDosSignature;
    dos.e_lfanew = 0x80;
    std::memcpy(file.data(), &dos, sizeof dos);

    // The headers of either width, filled alike.
    auto fill = [&](auto& nt) {
        nt.Signature = pe::kNtSignature;
        nt.FileHeader.Machine = m_nMachine.value_or(m_b64 ? pe::kMachineAmd64 : pe::kMachineI386);
        nt.FileHeader.NumberOfSections = 1;
        nt.FileHeader.SizeOfOptionalHeader = sizeof(nt.OptionalHeader);
        nt.FileHeader.Characteristics = m_nCharacteristics;
        auto& opt = nt.OptionalHeader;
        opt.Magic = m_nMagic;
        opt.ImageBase = static_cast<decltype(opt.ImageBase)>(m_nImageBase);
        opt.SectionAlignment = kSectionAlignment;
        opt.FileAlignment = kFileAlignment;
        opt.SizeOfImage = kSectionRva + AlignUp(virtualSize, kSectionAlignment);
        opt.SizeOfHeaders = kHeadersSize;
        opt.NumberOfRvaAndSizes = pe::kNumberOfDirectoryEntries;
        opt.DataDirectory[pe::kDirectoryExport] = {exportRva, exportSize};
        opt.DataDirectory[pe::kDirectoryImport] = {importRva, importSize};
        opt.DataDirectory[pe::kDirectoryDelayImport] = {delayRva, delaySize};
        if (clrRva) opt.DataDirectory[14] = {clrRva, 72};
        opt.DllCharacteristics = m_nDllCharacteristics;
        opt.Subsystem = m_nSubsystem;
        opt.MajorSubsystemVersion = m_nSubsystemMajor;
        opt.MinorSubsystemVersion = m_nSubsystemMinor;
        for (unsigned i = 0; i < pe::kNumberOfDirectoryEntries; ++i)
            if (tables[i].VirtualAddress != 0) opt.DataDirectory[i] = tables[i];
        std::memcpy(file.data() + dos.e_lfanew, &nt, sizeof nt);
        return static_cast<uint32_t>(dos.e_lfanew) + static_cast<uint32_t>(sizeof nt);
    };
    uint32_t sectionTable = 0;
    if (m_b64) {
        pe::IMAGE_NT_HEADERS64 nt{};
        sectionTable = fill(nt);
    } else {
        pe::IMAGE_NT_HEADERS32 nt{};
        sectionTable = fill(nt);
    }

    pe::IMAGE_SECTION_HEADER sh{};
    std::memcpy(sh.Name, ".data", 5);
    sh.VirtualSize = virtualSize;
    sh.VirtualAddress = kSectionRva;
    sh.SizeOfRawData = rawSize;
    sh.PointerToRawData = kHeadersSize;
    sh.Characteristics = 0xC0000040;
    std::memcpy(file.data() + sectionTable, &sh, sizeof sh);
    std::memcpy(file.data() + kHeadersSize, data.data(), data.size());
    file.insert(file.end(), m_overlay.begin(), m_overlay.end());

    layout.m_nNtOffset = static_cast<uint32_t>(dos.e_lfanew);
    layout.m_nOptionalHeaderOffset =
        layout.m_nNtOffset +
        static_cast<uint32_t>(offsetof(pe::IMAGE_NT_HEADERS32, OptionalHeader));
    layout.m_nSectionTableOffset = sectionTable;
    layout.m_nSectionRva = kSectionRva;
    layout.m_nSectionFileOffset = kHeadersSize;
    layout.m_nExportDirRva = exportRva;
    layout.m_nImportDirRva = importRva;
    if (layoutOut) *layoutOut = std::move(layout);
    return file;
}

std::vector<uint8_t> CPeBuilder::Module(const std::string& moduleName,
                                        const std::vector<std::string>& imports,
                                        const std::vector<std::string>& exports, bool is64) {
    CPeBuilder builder;
    if (is64) builder.Set64Bit();
    ExportSpec spec{moduleName, 1, {}, {}};
    for (size_t i = 0; i < exports.size(); ++i) {
        spec.m_functions.push_back({static_cast<uint32_t>(0x40000000 + 16 * i), std::nullopt});
        spec.m_names.push_back({exports[i], static_cast<uint16_t>(i)});
    }
    if (!exports.empty()) builder.SetExports(std::move(spec));
    for (const std::string& imp : imports) builder.AddImport({imp, {{"F", 0, 0}}, false});
    return builder.Build();
}

std::vector<uint8_t> CPeBuilder::SimpleDll(const std::string& moduleName,
                                           const std::vector<std::string>& names, bool is64) {
    ExportSpec spec;
    spec.m_strModuleName = moduleName;
    for (size_t i = 0; i < names.size(); ++i) {
        spec.m_functions.push_back({static_cast<uint32_t>(0x2000 + 16 * i), std::nullopt});
        spec.m_names.push_back({names[i], static_cast<uint16_t>(i)});
    }
    CPeBuilder builder;
    if (is64) builder.Set64Bit();
    return builder.SetExports(std::move(spec)).Build();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testpe
