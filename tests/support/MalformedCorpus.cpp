#include "tests/support/MalformedCorpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/PeBuilder.h"

namespace testpe {

namespace {

// bad.dll as it should be: exports F and G (ordinals 1 and 2), imports H from
// other.dll. The mutation breaks one thing of it.
using Mutation = std::function<void(std::vector<uint8_t>&, const Layout&)>;

std::function<void(const std::string&)> Broken(Mutation mutate, bool is64) {
    return [mutate, is64](const std::string& dir) {
        Layout layout;
        CPeBuilder builder;
        if (is64) builder.Set64Bit();
        std::vector<uint8_t> bytes =
            builder.SetExports({"bad.dll", 1, {{0x1100, {}}, {0x1200, {}}}, {{"F", 0}, {"G", 1}}})
                .AddImport({"other.dll", {{"H", 0, 0}}, false})
                .SetSlack(2048)
                .Build(&layout);
        mutate(bytes, layout);
        WriteFile(dir + "bad.dll", bytes);
    };
}

uint32_t ExportField(const Layout& l, uint32_t offset) {
    return l.Offset(l.m_nExportDirRva) + offset;
}
uint32_t SizeOfImageField(const Layout& l) {
    return l.m_nOptionalHeaderOffset + offsetof(pe::IMAGE_OPTIONAL_HEADER32, SizeOfImage);
}
constexpr uint32_t kLfanew = offsetof(pe::IMAGE_DOS_HEADER, e_lfanew);
constexpr uint32_t kNumberOfSections = offsetof(pe::IMAGE_NT_HEADERS32, FileHeader) +
                                       offsetof(pe::IMAGE_FILE_HEADER, NumberOfSections);
constexpr uint32_t kNumberOfFunctions = offsetof(pe::IMAGE_EXPORT_DIRECTORY, NumberOfFunctions);
constexpr uint32_t kNumberOfNames = offsetof(pe::IMAGE_EXPORT_DIRECTORY, NumberOfNames);
constexpr uint32_t kAddressOfNames = offsetof(pe::IMAGE_EXPORT_DIRECTORY, AddressOfNames);

}  // namespace

void WriteImporter(const std::string& dir, bool is64) {
    CPeBuilder builder;
    if (is64) builder.Set64Bit();
    WriteFile(dir + "app.exe",
              builder.AddImport({"bad.dll", {{"F", 0, 0}, {"G", 1, 0}}, false}).Build());
}

std::vector<MalformedCase> MalformedCorpus(bool is64) {
    const bool root = ::geteuid() == 0;
    auto Broken = [is64](Mutation mutate) { return testpe::Broken(std::move(mutate), is64); };
    return {
        {"LfanewOutsideTheFile",
         Broken([](auto& b, auto&) { Put32(b, kLfanew, static_cast<uint32_t>(b.size()) + 64); }), 3,
         kNoImage},
        {"LfanewNegative", Broken([](auto& b, auto&) { Put32(b, kLfanew, 0xFFFFFFF0u); }), 3,
         kNoImage},
        {"SectionTablePastTheEnd",
         Broken([](auto& b, auto& l) { Put16(b, l.m_nNtOffset + kNumberOfSections, 0xFFFF); }), 3,
         kNoImage},
        {"SizeOfImageZero", Broken([](auto& b, auto& l) { Put32(b, SizeOfImageField(l), 0); }), 2,
         0},
        {"SizeOfImageAllOnes",
         Broken([](auto& b, auto& l) { Put32(b, SizeOfImageField(l), 0xFFFFFFFFu); }), 1, 2},
        {"SectionRawDataPastTheFileEnd", Broken([](auto& b, auto& l) {
             Put32(b, l.m_nSectionTableOffset + offsetof(pe::IMAGE_SECTION_HEADER, SizeOfRawData),
                   static_cast<uint32_t>(b.size()));
         }),
         3, kNoImage},
        {"NumberOfFunctionsAllOnes", Broken([](auto& b, auto& l) {
             Put32(b, ExportField(l, kNumberOfFunctions), 0xFFFFFFFFu);
         }),
         1, kSomeRows},
        {"NumberOfNamesAboveNumberOfFunctions",
         Broken([](auto& b, auto& l) { Put32(b, ExportField(l, kNumberOfNames), 0xFFFFFFFFu); }), 1,
         2},
        {"NamePointersOutsideTheImage", Broken([](auto& b, auto& l) {
             const uint32_t names = l.Offset(Get32(b, ExportField(l, kAddressOfNames)));
             Put32(b, names, 0xFFFFFF00u);
             Put32(b, names + 4, 0x7FFFFF00u);
         }),
         2, 2},
        {"UnterminatedNameAtTheImageEnd", Broken([](auto& b, auto& l) {
             // The image ends just after the "G" of the last name, before its NUL.
             const uint32_t names = l.Offset(Get32(b, ExportField(l, kAddressOfNames)));
             Put32(b, SizeOfImageField(l), Get32(b, names + 4) + 1);
         }),
         1, 2},
        {"ImportDescriptorsWithoutTerminator", Broken([](auto& b, auto& l) {
             std::fill(
                 b.begin() + l.Offset(l.m_nImportDirRva) + sizeof(pe::IMAGE_IMPORT_DESCRIPTOR),
                 b.end(), uint8_t{0x01});
         }),
         1, 2},
        {"ImportLookupListToTheImageEnd", Broken([](auto& b, auto& l) {
             for (size_t off = l.Offset(l.m_vecImportLookupRva[0]); off + 4 <= b.size(); off += 4)
                 Put32(b, off, 0x7FFF0001u);
         }),
         1, 2},
        {"DescriptorNameOutsideTheImage", Broken([](auto& b, auto& l) {
             Put32(b, l.Offset(l.m_nImportDirRva) + offsetof(pe::IMAGE_IMPORT_DESCRIPTOR, Name),
                   0xFFFFFF00u);
         }),
         1, 2},
        {"ExportDirectoryPointsIntoItself", Broken([](auto& b, auto& l) {
             Put32(b, ExportField(l, kAddressOfNames), l.m_nExportDirRva);
         }),
         2, 2},
        {"EmptyFile", [](const std::string& dir) { WriteFile(dir + "bad.dll", {}); }, 3, kNoImage},
        {"SparseFileOf4GiB",
         [is64](const std::string& dir) {
             WriteFile(dir + "bad.dll", CPeBuilder::SimpleDll("bad.dll", {"F", "G"}, is64));
             if (::truncate((dir + "bad.dll").c_str(), 4LL << 30) != 0)
                 throw std::runtime_error("truncate failed");
         },
         1, 2},
        {"DirectoryNamedLikeADll",
         [](const std::string& dir) { std::filesystem::create_directory(dir + "bad.dll"); }, 3,
         kNoImage},
        {"FifoNamedLikeADll",
         [](const std::string& dir) { ::mkfifo((dir + "bad.dll").c_str(), 0644); }, 3, kNoImage},
        {"SymlinkLoop",
         [](const std::string& dir) {
             if (::symlink("bad.dll", (dir + "bad.dll").c_str()) != 0)
                 throw std::runtime_error("symlink failed");
         },
         3, kNoImage},
        {"NoReadPermission",
         [is64](const std::string& dir) {
             WriteFile(dir + "bad.dll", CPeBuilder::SimpleDll("bad.dll", {"F", "G"}, is64));
             ::chmod((dir + "bad.dll").c_str(), 0);
         },
         // Root reads every file.
         root ? 1 : 3, root ? 2 : kNoImage},
    };
}

}  // namespace testpe
