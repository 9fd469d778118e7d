#include "index/ProfileImage.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "analysis/pe/PeFormat.h"

namespace {

// RVA and file offset are the same: the section starts where the headers end.
constexpr uint32_t kHeaderBytes = 0x200;
constexpr uint32_t kAlignment = 0x200;
// A function's address: inside the image and outside the export directory,
// so that it reads as exported code, not as a forwarder.
constexpr uint32_t kFunctionRva = 0x100;
// The span of ordinals one export directory takes from a record.
constexpr uint32_t kMaxOrdinalSpan = 65536;

class Section {
public:
    uint32_t Rva() const { return kHeaderBytes + static_cast<uint32_t>(m_bytes.size()); }
    void Align(size_t n) {
        while (m_bytes.size() % n != 0) m_bytes.push_back(0);
    }
    uint32_t Put(const void* data, size_t n) {
        const uint32_t at = Rva();
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + n);
        return at;
    }
    uint32_t Zeros(size_t n) {
        const uint32_t at = Rva();
        m_bytes.resize(m_bytes.size() + n, 0);
        return at;
    }
    uint32_t Text(const std::string& text) { return Put(text.c_str(), text.size() + 1); }
    template <class T>
    void At(uint32_t rva, const T& value) {
        std::memcpy(m_bytes.data() + (rva - kHeaderBytes), &value, sizeof value);
    }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint16_t MachineNumber(const std::string& name) {
    static const std::map<std::string, uint16_t> kMachines = {{"x86", pe::kMachineI386},
                                                              {"x64", pe::kMachineAmd64},
                                                              {"arm64", pe::kMachineArm64},
                                                              {"arm", pe::kMachineArmNt}};
    if (auto it = kMachines.find(name); it != kMachines.end()) return it->second;
    // "0x" and four hexadecimal digits, as MachineName writes any other.
    if (name.size() == 6 && name.rfind("0x", 0) == 0) {
        uint16_t n = 0;
        for (char c : name.substr(2)) {
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return 0;
            n = static_cast<uint16_t>(n * 16 + d);
        }
        return n;
    }
    return 0;
}

// "10.0.19041.1" -> the two halves of a fixed file version.
std::optional<std::pair<uint32_t, uint32_t>> Dotted(const std::string& text) {
    uint32_t parts[4] = {};
    size_t n = 0, at = 0;
    while (n < 4) {
        size_t end = at;
        uint32_t value = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 5)
            value = value * 10 + static_cast<uint32_t>(text[end++] - '0');
        if (end == at || value > 0xFFFF) return std::nullopt;
        parts[n++] = value;
        if (end == text.size()) break;
        if (text[end] != '.') return std::nullopt;
        at = end + 1;
    }
    if (n != 4) return std::nullopt;
    return std::make_pair(parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]);
}

void Exports(const IndexRecord& record, Section& sec, pe::IMAGE_DATA_DIRECTORY& dir) {
    if (record.m_vecExports.empty()) return;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const IndexRecord::Export& e : record.m_vecExports) {
        lo = std::min(lo, e.m_nOrdinal);
        hi = std::max(hi, e.m_nOrdinal);
    }
    // A span no export directory of a real module has: the lowest ordinals kept.
    if (hi - lo >= kMaxOrdinalSpan) hi = lo + (kMaxOrdinalSpan - 1);
    const uint32_t count = hi - lo + 1;
    // Per ordinal: its forwarder (one per ordinal: the first recorded).
    std::vector<const IndexRecord::Export*> byOrdinal(count, nullptr);
    std::vector<std::pair<std::string, uint32_t>> names;  // name, ordinal index
    for (const IndexRecord::Export& e : record.m_vecExports) {
        if (e.m_nOrdinal < lo || e.m_nOrdinal > hi) continue;
        const uint32_t i = e.m_nOrdinal - lo;
        if (!byOrdinal[i]) byOrdinal[i] = &e;
        if (!e.m_strName.empty()) names.emplace_back(e.m_strName, i);
    }
    // The loader looks names up by binary search: sorted by their bytes.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                names.end());

    sec.Align(4);
    const uint32_t start = sec.Zeros(sizeof(pe::IMAGE_EXPORT_DIRECTORY));
    const uint32_t functions = sec.Zeros(size_t{count} * 4);
    const uint32_t namePointers = sec.Zeros(names.size() * 4);
    const uint32_t ordinals = sec.Zeros(names.size() * 2);
    pe::IMAGE_EXPORT_DIRECTORY ed{};
    ed.Name = sec.Text(FileName(record.m_strPath));
    ed.Base = lo;
    ed.NumberOfFunctions = count;
    ed.NumberOfNames = static_cast<uint32_t>(names.size());
    ed.AddressOfFunctions = functions;
    ed.AddressOfNames = namePointers;
    ed.AddressOfNameOrdinals = ordinals;
    for (uint32_t i = 0; i < count; ++i) {
        if (!byOrdinal[i]) continue;
        const uint32_t rva = byOrdinal[i]->m_strForwarder.empty()
                                 ? kFunctionRva
                                 : sec.Text(byOrdinal[i]->m_strForwarder);
        sec.At(functions + i * 4, rva);
    }
    for (size_t n = 0; n < names.size(); ++n) {
        sec.At(namePointers + static_cast<uint32_t>(n * 4), sec.Text(names[n].first));
        sec.At(ordinals + static_cast<uint32_t>(n * 2), static_cast<uint16_t>(names[n].second));
    }
    sec.At(start, ed);
    dir = {start, sec.Rva() - start};
}

// The lookup table of one module's imports: by name (hint 0) or by ordinal.
uint32_t Thunks(const IndexRecord::Edge& edge, bool wide, Section& sec) {
    const size_t width = wide ? 8 : 4;
    sec.Align(8);
    const uint32_t table = sec.Zeros((edge.m_vecImports.size() + 1) * width);
    for (size_t i = 0; i < edge.m_vecImports.size(); ++i) {
        const IndexRecord::Import& imp = edge.m_vecImports[i];
        uint64_t thunk;
        if (imp.m_optOrdinal) {
            thunk = (*imp.m_optOrdinal & 0xFFFF) | (wide ? pe::kOrdinalFlag64 : pe::kOrdinalFlag32);
        } else {
            sec.Align(2);
            thunk = sec.Zeros(2);  // the hint
            sec.Text(imp.m_strFunction);
        }
        const uint32_t at = table + static_cast<uint32_t>(i * width);
        if (wide)
            sec.At(at, thunk);
        else
            sec.At(at, static_cast<uint32_t>(thunk));
    }
    return table;
}

void Imports(const IndexRecord& record, bool wide, Section& sec, pe::IMAGE_DATA_DIRECTORY& load,
             pe::IMAGE_DATA_DIRECTORY& delay) {
    std::vector<const IndexRecord::Edge*> loads, delays;
    for (const IndexRecord::Edge& edge : record.m_vecEdges) {
        // A side-by-side edge is a load-time import that resolved through a manifest.
        if (edge.m_strKind == "load" || edge.m_strKind == "sxs") loads.push_back(&edge);
        if (edge.m_strKind == "delay") delays.push_back(&edge);
    }
    if (!loads.empty()) {
        sec.Align(4);
        const uint32_t table = sec.Zeros((loads.size() + 1) * sizeof(pe::IMAGE_IMPORT_DESCRIPTOR));
        for (size_t i = 0; i < loads.size(); ++i) {
            pe::IMAGE_IMPORT_DESCRIPTOR d{};
            d.Name = sec.Text(loads[i]->m_strDll);
            d.OriginalFirstThunk = d.FirstThunk = Thunks(*loads[i], wide, sec);
            sec.At(table + static_cast<uint32_t>(i * sizeof d), d);
        }
        load = {table,
                static_cast<uint32_t>((loads.size() + 1) * sizeof(pe::IMAGE_IMPORT_DESCRIPTOR))};
    }
    if (!delays.empty()) {
        sec.Align(4);
        const uint32_t table =
            sec.Zeros((delays.size() + 1) * sizeof(pe::IMAGE_DELAYLOAD_DESCRIPTOR));
        for (size_t i = 0; i < delays.size(); ++i) {
            pe::IMAGE_DELAYLOAD_DESCRIPTOR d{};
            d.Attributes = pe::kDelayRvaBased;
            d.DllNameRVA = sec.Text(delays[i]->m_strDll);
            d.ImportNameTableRVA = d.ImportAddressTableRVA = Thunks(*delays[i], wide, sec);
            sec.At(table + static_cast<uint32_t>(i * sizeof d), d);
        }
        delay = {table, static_cast<uint32_t>((delays.size() + 1) *
                                              sizeof(pe::IMAGE_DELAYLOAD_DESCRIPTOR))};
    }
}

// A version resource that holds the fixed file information alone.
void Version(const IndexRecord& record, Section& sec, pe::IMAGE_DATA_DIRECTORY& dir) {
    const auto version = Dotted(record.m_strVersion);
    if (!version) return;
    sec.Align(4);
    const uint32_t root = sec.Rva();
    // Three levels (type 16, id 1, language 0x409), one entry each.
    const auto level = [&](uint32_t id, uint32_t next, bool leaf) {
        pe::IMAGE_RESOURCE_DIRECTORY d{};
        d.NumberOfIdEntries = 1;
        sec.Put(&d, sizeof d);
        pe::IMAGE_RESOURCE_DIRECTORY_ENTRY e{id, next | (leaf ? 0u : 0x80000000u)};
        sec.Put(&e, sizeof e);
    };
    constexpr uint32_t kLevel =
        sizeof(pe::IMAGE_RESOURCE_DIRECTORY) + sizeof(pe::IMAGE_RESOURCE_DIRECTORY_ENTRY);
    level(16, kLevel, false);
    level(1, 2 * kLevel, false);
    level(0x409, 3 * kLevel, true);
    const uint32_t entry = sec.Zeros(sizeof(pe::IMAGE_RESOURCE_DATA_ENTRY));
    // VS_VERSIONINFO: its header, L"VS_VERSION_INFO", padding, VS_FIXEDFILEINFO.
    const char16_t key[] = u"VS_VERSION_INFO";
    constexpr uint16_t kKeyBytes = sizeof key;               // with its NUL
    constexpr uint16_t kValueAt = (6 + kKeyBytes + 3) & ~3;  // 40
    constexpr uint16_t kTotal = kValueAt + sizeof(pe::VS_FIXEDFILEINFO);
    const uint32_t info = sec.Zeros(kTotal);
    const uint16_t header[3] = {kTotal, sizeof(pe::VS_FIXEDFILEINFO), 0};
    sec.At(info, header);
    for (size_t i = 0; i < std::size(key); ++i)
        sec.At(info + 6 + static_cast<uint32_t>(i * 2), static_cast<uint16_t>(key[i]));
    pe::VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = pe::kFixedFileInfoSignature;
    fixed.dwStrucVersion = 0x10000;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = version->first;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = version->second;
    fixed.dwFileType = 2;  // a DLL
    sec.At(info + kValueAt, fixed);
    sec.At(entry, pe::IMAGE_RESOURCE_DATA_ENTRY{info, kTotal, 0, 0});
    dir = {root, sec.Rva() - root};
}

}  // namespace

std::shared_ptr<const std::vector<uint8_t>> CProfileImage::Build(const IndexRecord& record) {
    const bool wide = record.m_strKind == "PE32+";
    const uint16_t machine = MachineNumber(record.m_strMachine);
    if ((!wide && record.m_strKind != "PE32") || machine == 0 || !record.m_strError.empty())
        return nullptr;
    // What the tables take, bounded before anything is laid out.
    size_t need = record.m_strPath.size() + 4096;
    for (const IndexRecord::Export& e : record.m_vecExports)
        need += 16 + e.m_strName.size() + e.m_strForwarder.size();
    for (const IndexRecord::Edge& edge : record.m_vecEdges) {
        need += 64 + edge.m_strDll.size();
        for (const IndexRecord::Import& imp : edge.m_vecImports)
            need += 16 + imp.m_strFunction.size();
    }
    if (need > kMaxBytes) return nullptr;

    Section sec;
    pe::IMAGE_DATA_DIRECTORY exports{}, imports{}, delay{}, resources{};
    Exports(record, sec, exports);
    Imports(record, wide, sec, imports, delay);
    Version(record, sec, resources);
    sec.Align(kAlignment);
    if (sec.Size() == 0) sec.Zeros(kAlignment);
    const auto sectionBytes = static_cast<uint32_t>(sec.Size());

    auto bytes = std::make_shared<std::vector<uint8_t>>(kHeaderBytes, 0);
    std::vector<uint8_t>& out = *bytes;
    pe::IMAGE_DOS_HEADER dos{};
    dos.e_magic = pe::kDosSignature;
    dos.e_lfanew = sizeof dos;
    std::memcpy(out.data(), &dos, sizeof dos);
    size_t at = sizeof dos;
    std::memcpy(out.data() + at, &pe::kNtSignature, 4);
    at += 4;
    pe::IMAGE_FILE_HEADER fh{};
    fh.Machine = machine;
    fh.NumberOfSections = 1;
    fh.SizeOfOptionalHeader = static_cast<uint16_t>(wide ? sizeof(pe::IMAGE_OPTIONAL_HEADER64)
                                                         : sizeof(pe::IMAGE_OPTIONAL_HEADER32));
    // Executable and a DLL; 32-bit words, or large addresses.
    fh.Characteristics = wide ? 0x2022 : 0x2102;
    std::memcpy(out.data() + at, &fh, sizeof fh);
    at += sizeof fh;
    const auto fill = [&](auto opt) {
        opt.SectionAlignment = opt.FileAlignment = kAlignment;
        opt.SizeOfImage = kHeaderBytes + sectionBytes;
        opt.SizeOfHeaders = kHeaderBytes;
        opt.MajorSubsystemVersion = 6;
        opt.Subsystem = 3;  // console: no window of its own
        opt.NumberOfRvaAndSizes = pe::kNumberOfDirectoryEntries;
        opt.DataDirectory[pe::kDirectoryExport] = exports;
        opt.DataDirectory[pe::kDirectoryImport] = imports;
        opt.DataDirectory[pe::kDirectoryResource] = resources;
        opt.DataDirectory[pe::kDirectoryDelayImport] = delay;
        std::memcpy(out.data() + at, &opt, sizeof opt);
        at += sizeof opt;
    };
    if (wide) {
        pe::IMAGE_OPTIONAL_HEADER64 opt{};
        opt.Magic = pe::kOptionalHeader64Magic;
        opt.ImageBase = 0x180000000ull;
        fill(opt);
    } else {
        pe::IMAGE_OPTIONAL_HEADER32 opt{};
        opt.Magic = pe::kOptionalHeader32Magic;
        opt.ImageBase = 0x10000000u;
        fill(opt);
    }
    pe::IMAGE_SECTION_HEADER sh{};
    std::memcpy(sh.Name, ".rdata", 6);
    sh.VirtualSize = sh.SizeOfRawData = sectionBytes;
    sh.VirtualAddress = sh.PointerToRawData = kHeaderBytes;
    sh.Characteristics = 0x40000040;  // initialised data, readable
    std::memcpy(out.data() + at, &sh, sizeof sh);
    out.insert(out.end(), sec.Bytes().begin(), sec.Bytes().end());
    return bytes;
}
