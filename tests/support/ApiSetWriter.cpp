#include "tests/support/ApiSetWriter.h"

#include <cstring>

#include "analysis/pe/PeFormat.h"

namespace testapiset {

std::vector<uint8_t> SchemaDll(const std::vector<uint8_t>& section, bool is64) {
    constexpr uint32_t kRaw = 0x200, kRva = 0x1000;
    const auto rawSize = static_cast<uint32_t>((section.size() + 0x1FF) & ~size_t{0x1FF});
    std::vector<uint8_t> out(kRaw + rawSize, 0);
    pe::IMAGE_DOS_HEADER dos{};
    dos.e_magic = pe::kDosSignature;
    dos.e_lfanew = 0x40;
    std::memcpy(out.data(), &dos, sizeof dos);
    std::memcpy(&out[0x40], &pe::kNtSignature, 4);
    pe::IMAGE_FILE_HEADER fh{};
    fh.Machine = is64 ? pe::kMachineAmd64 : pe::kMachineI386;
    fh.NumberOfSections = 1;
    fh.SizeOfOptionalHeader = static_cast<uint16_t>(is64 ? sizeof(pe::IMAGE_OPTIONAL_HEADER64)
                                                         : sizeof(pe::IMAGE_OPTIONAL_HEADER32));
    fh.Characteristics = 0x2002;
    std::memcpy(&out[0x44], &fh, sizeof fh);
    const size_t opt = 0x44 + sizeof fh;
    const uint32_t image = kRva + ((rawSize + 0xFFF) & ~0xFFFu);
    // The two optional headers differ in layout, not in what is set here.
    const auto fill = [&](auto o, uint16_t magic) {
        o.Magic = magic;
        o.SectionAlignment = 0x1000;
        o.FileAlignment = 0x200;
        o.SizeOfImage = image;
        o.SizeOfHeaders = kRaw;
        o.NumberOfRvaAndSizes = pe::kNumberOfDirectoryEntries;
        std::memcpy(&out[opt], &o, sizeof o);
    };
    if (is64)
        fill(pe::IMAGE_OPTIONAL_HEADER64{}, pe::kOptionalHeader64Magic);
    else
        fill(pe::IMAGE_OPTIONAL_HEADER32{}, pe::kOptionalHeader32Magic);
    pe::IMAGE_SECTION_HEADER sh{};
    std::memcpy(sh.Name, ".apiset", 7);
    sh.VirtualSize = static_cast<uint32_t>(section.size());
    sh.VirtualAddress = kRva;
    sh.SizeOfRawData = rawSize;
    sh.PointerToRawData = kRaw;
    sh.Characteristics = 0x40000040;
    std::memcpy(&out[opt + fh.SizeOfOptionalHeader], &sh, sizeof sh);
    std::memcpy(&out[kRaw], section.data(), section.size());
    return out;
}

}  // namespace testapiset
