#pragma once
// On-disk layouts of the parts of a Portable Executable image, PE32 (32-bit)
// and PE32+ (64-bit), that the analysis reads. Field names follow the PE/COFF
// format description. These
// structures are only ever filled by memcpy from a bounds-checked view; no
// pointer into a mapped file is ever cast to one of them.

#include <cstddef>
#include <cstdint>

namespace pe {

inline constexpr uint16_t kDosSignature = 0x5A4D;          // "MZ"
inline constexpr uint32_t kNtSignature = 0x00004550;       // "PE\0\0"
inline constexpr uint16_t kOptionalHeader32Magic = 0x10B;  // PE32
inline constexpr uint16_t kOptionalHeader64Magic = 0x20B;  // PE32+
inline constexpr uint32_t kOrdinalFlag32 = 0x80000000u;
inline constexpr uint64_t kOrdinalFlag64 = 0x8000000000000000ull;

// IMAGE_FILE_HEADER.Machine values that have a name of their own here.
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kMachineArm = 0x01C0;
inline constexpr uint16_t kMachineArmNt = 0x01C4;  // Thumb-2, the ARM of Windows
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kMachineArm64 = 0xAA64;
inline constexpr unsigned kDirectoryExport = 0;
inline constexpr unsigned kDirectoryImport = 1;
inline constexpr unsigned kDirectoryResource = 2;
/// The certificate table: its "VirtualAddress" is a file offset.
inline constexpr unsigned kDirectorySecurity = 4;
/// WIN_CERTIFICATE.wCertificateType of an Authenticode PKCS #7 SignedData.
inline constexpr uint16_t kCertificateTypePkcsSignedData = 0x0002;
inline constexpr unsigned kDirectoryBaseReloc = 5;
inline constexpr unsigned kDirectoryDebug = 6;
inline constexpr unsigned kDirectoryTls = 9;
inline constexpr unsigned kDirectoryLoadConfig = 10;
inline constexpr unsigned kDirectoryDelayImport = 13;
/// IMAGE_DELAYLOAD_DESCRIPTOR.Attributes bit 0: the fields are RVAs. Without
/// it (the old form) they are virtual addresses: ImageBase plus the RVA.
inline constexpr uint32_t kDelayRvaBased = 1;

struct IMAGE_DOS_HEADER {
    uint16_t e_magic;
    uint16_t e_cblp;
    uint16_t e_cp;
    uint16_t e_crlc;
    uint16_t e_cparhdr;
    uint16_t e_minalloc;
    uint16_t e_maxalloc;
    uint16_t e_ss;
    uint16_t e_sp;
    uint16_t e_csum;
    uint16_t e_ip;
    uint16_t e_cs;
    uint16_t e_lfarlc;
    uint16_t e_ovno;
    uint16_t e_res[4];
    uint16_t e_oemid;
    uint16_t e_oeminfo;
    uint16_t e_res2[10];
    int32_t e_lfanew;
};
static_assert(sizeof(IMAGE_DOS_HEADER) == 64);

struct IMAGE_FILE_HEADER {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};
static_assert(sizeof(IMAGE_FILE_HEADER) == 20);

struct IMAGE_DATA_DIRECTORY {
    uint32_t VirtualAddress;
    uint32_t Size;
};
static_assert(sizeof(IMAGE_DATA_DIRECTORY) == 8);

inline constexpr unsigned kNumberOfDirectoryEntries = 16;

struct IMAGE_OPTIONAL_HEADER32 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion;
    uint8_t MinorLinkerVersion;
    uint32_t SizeOfCode;
    uint32_t SizeOfInitializedData;
    uint32_t SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint32_t BaseOfData;
    uint32_t ImageBase;
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint16_t MajorOperatingSystemVersion;
    uint16_t MinorOperatingSystemVersion;
    uint16_t MajorImageVersion;
    uint16_t MinorImageVersion;
    uint16_t MajorSubsystemVersion;
    uint16_t MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem;
    uint16_t DllCharacteristics;
    uint32_t SizeOfStackReserve;
    uint32_t SizeOfStackCommit;
    uint32_t SizeOfHeapReserve;
    uint32_t SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[kNumberOfDirectoryEntries];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER32) == 224);
// The data directories start 0x60 bytes into the optional header.
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) == 0x60);

struct IMAGE_OPTIONAL_HEADER64 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion;
    uint8_t MinorLinkerVersion;
    uint32_t SizeOfCode;
    uint32_t SizeOfInitializedData;
    uint32_t SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint64_t ImageBase;
    uint32_t SectionAlignment;
    uint32_t FileAlignment;
    uint16_t MajorOperatingSystemVersion;
    uint16_t MinorOperatingSystemVersion;
    uint16_t MajorImageVersion;
    uint16_t MinorImageVersion;
    uint16_t MajorSubsystemVersion;
    uint16_t MinorSubsystemVersion;
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem;
    uint16_t DllCharacteristics;
    uint64_t SizeOfStackReserve;
    uint64_t SizeOfStackCommit;
    uint64_t SizeOfHeapReserve;
    uint64_t SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    IMAGE_DATA_DIRECTORY DataDirectory[kNumberOfDirectoryEntries];
};
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
// PE32+ has no BaseOfData and 8-byte ImageBase and stack and heap sizes: the
// data directories start 0x70 bytes in.
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 0x18);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 0x38);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 0x6C);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 0x70);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase) == 0x1C);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage) == 0x38);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == 0x5C);

struct IMAGE_NT_HEADERS32 {
    uint32_t Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER32 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS32) == 248);
static_assert(offsetof(IMAGE_NT_HEADERS32, OptionalHeader) == 0x18);

struct IMAGE_NT_HEADERS64 {
    uint32_t Signature;
    IMAGE_FILE_HEADER FileHeader;
    IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);
static_assert(offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 0x18);

// IMAGE_FILE_HEADER.Characteristics: the image holds no base relocations.
inline constexpr uint16_t kFileRelocsStripped = 0x0001;

// IMAGE_OPTIONAL_HEADER.DllCharacteristics.
inline constexpr uint16_t kDllHighEntropyVa = 0x0020;
inline constexpr uint16_t kDllDynamicBase = 0x0040;
inline constexpr uint16_t kDllForceIntegrity = 0x0080;
inline constexpr uint16_t kDllNxCompat = 0x0100;
inline constexpr uint16_t kDllNoSeh = 0x0400;
inline constexpr uint16_t kDllAppContainer = 0x1000;
inline constexpr uint16_t kDllGuardCf = 0x4000;

/// IMAGE_LOAD_CONFIG_DIRECTORY.GuardFlags: the code has control flow guard checks.
inline constexpr uint32_t kGuardCfInstrumented = 0x00000100;

/// The CLR header's Flags: the assembly is strong-name signed.
inline constexpr uint32_t kComImageStrongNameSigned = 0x00000008;

// IMAGE_DEBUG_DIRECTORY.Type values read here.
inline constexpr uint32_t kDebugTypeCodeView = 2;
inline constexpr uint32_t kDebugTypeExDllCharacteristics = 20;
/// The extended DLL characteristics: compatible with hardware shadow stacks.
inline constexpr uint32_t kDllExCetCompat = 0x01;
// The signatures of a CodeView record: "RSDS" (a GUID and age, then the PDB
// path) and the older "NB10" (an offset, a time stamp and age, then the path).
inline constexpr uint32_t kCodeViewRsds = 0x53445352;
inline constexpr uint32_t kCodeViewNb10 = 0x3031424E;

struct IMAGE_DEBUG_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Type;
    uint32_t SizeOfData;
    uint32_t AddressOfRawData;  ///< an RVA; 0 when the data is not mapped
    uint32_t PointerToRawData;  ///< a file offset
};
static_assert(sizeof(IMAGE_DEBUG_DIRECTORY) == 28);

struct IMAGE_TLS_DIRECTORY32 {
    uint32_t StartAddressOfRawData;
    uint32_t EndAddressOfRawData;
    uint32_t AddressOfIndex;
    uint32_t AddressOfCallBacks;  ///< a virtual address: ImageBase plus the RVA
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};
static_assert(sizeof(IMAGE_TLS_DIRECTORY32) == 24);

struct IMAGE_TLS_DIRECTORY64 {
    uint64_t StartAddressOfRawData;
    uint64_t EndAddressOfRawData;
    uint64_t AddressOfIndex;
    uint64_t AddressOfCallBacks;  ///< a virtual address: ImageBase plus the RVA
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};
static_assert(sizeof(IMAGE_TLS_DIRECTORY64) == 40);

// The load configuration directory (data directory 10), its fields up to
// GuardFlags: what is read of it. Its first field says how much of the
// structure the file holds; later linkers add fields at its end.
struct IMAGE_LOAD_CONFIG_DIRECTORY32 {
    uint32_t Size;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint32_t DeCommitFreeBlockThreshold;
    uint32_t DeCommitTotalFreeThreshold;
    uint32_t LockPrefixTable;
    uint32_t MaximumAllocationSize;
    uint32_t VirtualMemoryThreshold;
    uint32_t ProcessHeapFlags;
    uint32_t ProcessAffinityMask;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint32_t EditList;
    uint32_t SecurityCookie;
    uint32_t SEHandlerTable;
    uint32_t SEHandlerCount;
    uint32_t GuardCFCheckFunctionPointer;
    uint32_t GuardCFDispatchFunctionPointer;
    uint32_t GuardCFFunctionTable;
    uint32_t GuardCFFunctionCount;
    uint32_t GuardFlags;
};
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerTable) == 64);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, GuardFlags) == 88);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32) == 92);

struct IMAGE_LOAD_CONFIG_DIRECTORY64 {
    uint32_t Size;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint64_t DeCommitFreeBlockThreshold;
    uint64_t DeCommitTotalFreeThreshold;
    uint64_t LockPrefixTable;
    uint64_t MaximumAllocationSize;
    uint64_t VirtualMemoryThreshold;
    uint64_t ProcessAffinityMask;
    uint32_t ProcessHeapFlags;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint64_t EditList;
    uint64_t SecurityCookie;
    uint64_t SEHandlerTable;
    uint64_t SEHandlerCount;
    uint64_t GuardCFCheckFunctionPointer;
    uint64_t GuardCFDispatchFunctionPointer;
    uint64_t GuardCFFunctionTable;
    uint64_t GuardCFFunctionCount;
    uint32_t GuardFlags;
};
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, SEHandlerTable) == 96);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, GuardFlags) == 144);

/// What the two widths differ in for the readers: the import lookup entry,
/// the optional header, and the tables laid out with pointers.
/// One reader serves both, templated on these.
struct Pe32Traits {
    using LookupEntry = uint32_t;
    using OptionalHeader = IMAGE_OPTIONAL_HEADER32;
    using TlsDirectory = IMAGE_TLS_DIRECTORY32;
    using LoadConfig = IMAGE_LOAD_CONFIG_DIRECTORY32;
    static constexpr LookupEntry kOrdinalFlag = kOrdinalFlag32;
    static constexpr uint16_t kMagic = kOptionalHeader32Magic;
};
struct Pe64Traits {
    using LookupEntry = uint64_t;
    using OptionalHeader = IMAGE_OPTIONAL_HEADER64;
    using TlsDirectory = IMAGE_TLS_DIRECTORY64;
    using LoadConfig = IMAGE_LOAD_CONFIG_DIRECTORY64;
    static constexpr LookupEntry kOrdinalFlag = kOrdinalFlag64;
    static constexpr uint16_t kMagic = kOptionalHeader64Magic;
};

struct IMAGE_SECTION_HEADER {
    uint8_t Name[8];
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations;
    uint32_t PointerToLinenumbers;
    uint16_t NumberOfRelocations;
    uint16_t NumberOfLinenumbers;
    uint32_t Characteristics;
};
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);

struct IMAGE_EXPORT_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t Name;
    uint32_t Base;
    uint32_t NumberOfFunctions;
    uint32_t NumberOfNames;
    uint32_t AddressOfFunctions;
    uint32_t AddressOfNames;
    uint32_t AddressOfNameOrdinals;
};
static_assert(sizeof(IMAGE_EXPORT_DIRECTORY) == 40);

struct IMAGE_DELAYLOAD_DESCRIPTOR {
    uint32_t Attributes;
    uint32_t DllNameRVA;
    uint32_t ModuleHandleRVA;
    uint32_t ImportAddressTableRVA;
    uint32_t ImportNameTableRVA;
    uint32_t BoundImportAddressTableRVA;
    uint32_t UnloadInformationTableRVA;
    uint32_t TimeDateStamp;
};
static_assert(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);

struct IMAGE_IMPORT_DESCRIPTOR {
    uint32_t OriginalFirstThunk;
    uint32_t TimeDateStamp;
    uint32_t ForwarderChain;
    uint32_t Name;
    uint32_t FirstThunk;
};
static_assert(sizeof(IMAGE_IMPORT_DESCRIPTOR) == 20);

// The resource directory (data directory 2): three levels of directories
// (type, name, language), each a header and its entries, then data entries.
struct IMAGE_RESOURCE_DIRECTORY {
    uint32_t Characteristics;
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint16_t NumberOfNamedEntries;
    uint16_t NumberOfIdEntries;
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);

struct IMAGE_RESOURCE_DIRECTORY_ENTRY {
    uint32_t Name;          ///< high bit: offset of a name; else an id
    uint32_t OffsetToData;  ///< high bit: offset of a directory; else of a data entry
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);

struct IMAGE_RESOURCE_DATA_ENTRY {
    uint32_t OffsetToData;  ///< an RVA
    uint32_t Size;
    uint32_t CodePage;
    uint32_t Reserved;
};
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);

/// VS_FIXEDFILEINFO.dwSignature.
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
struct VS_FIXEDFILEINFO {
    uint32_t dwSignature;
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

}  // namespace pe
