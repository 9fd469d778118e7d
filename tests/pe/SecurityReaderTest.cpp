/*
 * Builds small PE images in memory and checks what CSecurityReader reports about their
 * mitigations, PDB path, TLS callbacks, overlay and subsystem. Each parameterized case sets up a
 * fresh CPeBuilder, often with a table maker that computes its bytes from the address it is given.
 * The finished bytes pass through ReadOf, and one shared test body compares the result with the
 * case's Expect. Fields a case leaves out are still checked, against their defaults, so an
 * unexpected diagnostic or overlay fails it too. The tests after the table cover certificate data,
 * which is patched into the built bytes by hand, and the subsystem and key names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "analysis/pe/ImageView.h"
#include "analysis/pe/PeFormat.h"
#include "analysis/pe/SecurityReader.h"
#include "tests/support/PeBuilder.h"

// The cases name only the values they expect; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace testpe;
using Mitigation = SecurityInfo::Mitigation;

namespace {

// Copies the bytes into shared storage for the view. If the image is refused, the test is marked
// failed but goes on with a default SecurityInfo, so the empty optional is not dereferenced.
SecurityInfo ReadOf(const std::vector<uint8_t>& bytes) {
    std::optional<CImageView> image =
        CImageView::FromBytes(std::make_shared<const std::vector<uint8_t>>(bytes));
    EXPECT_TRUE(image.has_value());
    return image ? CSecurityReader::Read(*image) : SecurityInfo{};
}

// A load configuration whose Size field says size, with a SafeSEH table and
// CFG's instrumentation flag set behind it whatever the size covers.
template <class LoadConfig>
CPeBuilder::TableMaker LoadConfigOf(uint32_t size) {
    // The maker outlives this call, so it must hold size by value.
    return [size](uint32_t rva, uint32_t) {
        LoadConfig config{};
        // Only the Size field varies: the whole structure is written each time, so a reader that
        // ignored Size would still find the later fields and fail the short cases.
        config.Size = size;
        config.SEHandlerTable = rva + 0x100;
        config.SEHandlerCount = 3;
        config.GuardFlags = pe::kGuardCfInstrumented;
        std::vector<uint8_t> bytes;
        Append(bytes, config);
        return bytes;
    };
}

// A debug directory of one entry of type, its data after it: at its file
// offset, or (mapped) at its RVA only; pastEnd moves the file offset past
// the end of any file.
CPeBuilder::TableMaker DebugOf(uint32_t type, std::vector<uint8_t> data, bool mapped,
                               bool pastEnd = false) {
    // Captures by value because the data and flags are parameters that are gone by the time the
    // maker runs.
    return [=](uint32_t rva, uint32_t fileOffset) {
        pe::IMAGE_DEBUG_DIRECTORY entry{};
        entry.Type = type;
        entry.SizeOfData = static_cast<uint32_t>(data.size());
        // The data starts right behind the single entry, so the same distance serves for both its
        // RVA and its file offset.
        const uint32_t at = sizeof entry;
        entry.AddressOfRawData = mapped ? rva + at : 0;
        // pastEnd takes precedence, then mapped, which leaves the offset 0 so that only the RVA
        // leads to the data. Otherwise a table at file offset 0x400 with its 28-byte entry gives
        // 0x41C.
        entry.PointerToRawData = pastEnd ? 0x7FFFFFF0 : mapped ? 0 : fileOffset + at;
        std::vector<uint8_t> bytes(sizeof entry + data.size());
        std::memcpy(bytes.data(), &entry, sizeof entry);
        std::copy(data.begin(), data.end(), bytes.begin() + sizeof entry);
        return bytes;
    };
}

// Lays out a CodeView record: the 4-byte signature, 20 bytes of GUID and age left as filler, then
// the path from byte 24 and its NUL. "m.pdb" makes 24 + 5 + 1 = 30 bytes.
std::vector<uint8_t> Rsds(const std::string& path) {
    std::vector<uint8_t> bytes(24 + path.size() + 1, 0x11);
    const uint32_t signature = pe::kCodeViewRsds;
    std::memcpy(bytes.data(), &signature, 4);
    std::memcpy(bytes.data() + 24, path.data(), path.size());
    bytes.back() = 0;
    return bytes;
}

// A TLS directory of width Tls, its callback list after it: callbacks
// entries (addresses in the image), then a terminator unless toImageEnd,
// where the entries fill the rest of the image's last page.
template <class Tls>
CPeBuilder::TableMaker TlsOf(uint32_t callbacks, bool toImageEnd) {
    return [=](uint32_t rva, uint32_t) {
        using Pointer = decltype(Tls::AddressOfCallBacks);
        Tls tls{};
        const uint32_t list = rva + sizeof tls;
        // The directory holds virtual addresses, not RVAs, so the image base is added before
        // narrowing to the pointer width of Tls.
        tls.AddressOfCallBacks = static_cast<Pointer>(CPeBuilder::kImageBase + list);
        uint32_t count = callbacks;
        // Rounds the list's start up to the next page and fills the gap, ignoring callbacks. A
        // 64-bit list at 0x1038 gets (0x2000 - 0x1038) / 8 = 505 entries.
        if (toImageEnd) count = ((list + 0xFFF) / 0x1000 * 0x1000 - list) / sizeof(Pointer);
        std::vector<uint8_t> bytes;
        Append(bytes, tls);
        for (uint32_t i = 0; i < count; ++i)
            Append(bytes, static_cast<Pointer>(CPeBuilder::kImageBase + 0x1000 + i));
        // A zero pointer ends the list, which is why the entries above must be non-zero.
        if (!toImageEnd) Append(bytes, Pointer{0});
        return bytes;
    };
}

// What a case expects. For ASLR, CFG and CET an unset value is compared as false; the PDB path and
// SafeSEH are compared as optionals, so unset there means that the reader must give no value.
struct Expect {
    std::optional<bool> m_optAslr;
    std::optional<bool> m_optCfg;
    // Three states matter: true, false, and unset for an image where the question does not apply.
    // The 32-bit cases must therefore write false explicitly.
    std::optional<bool> m_optSafeSeh;
    std::optional<bool> m_optCet;
    std::optional<std::string> m_optPdb;
    uint32_t m_nTlsCallbacks = 0;
    uint64_t m_nOverlay = 0;
    std::string m_strDiagnostic;  ///< the start of the one diagnostic; empty: none
};

struct SecurityCase {
    // Also becomes the suffix of the test's name, so it must be unique and hold only characters
    // that GoogleTest accepts there.
    const char* m_szName;
    std::function<void(CPeBuilder&)> m_build;
    Expect m_expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const SecurityCase& c, std::ostream* os) { *os << c.m_szName; }

class SecurityReaderTest : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(SecurityReaderTest, ReadsWhatTheImageHolds) {
    CPeBuilder builder;
    GetParam().m_build(builder);
    const SecurityInfo info = ReadOf(builder.Build());
    const Expect& want = GetParam().m_expect;
    // An empty optional does not equal false, so the reader has to answer ASLR, CFG and CET either
    // way, even when nothing in the image speaks of them.
    EXPECT_EQ(info.Has(Mitigation::Aslr), want.m_optAslr.value_or(false));
    EXPECT_EQ(info.Has(Mitigation::Cfg), want.m_optCfg.value_or(false));
    EXPECT_EQ(info.Has(Mitigation::SafeSeh), want.m_optSafeSeh);
    EXPECT_EQ(info.Has(Mitigation::Cet), want.m_optCet.value_or(false));
    EXPECT_EQ(info.m_optPdb, want.m_optPdb);
    EXPECT_EQ(info.m_nTlsCallbacks, want.m_nTlsCallbacks);
    EXPECT_EQ(info.m_nOverlay, want.m_nOverlay);
    if (want.m_strDiagnostic.empty()) {
        // The streamed message is evaluated only when the check fails, which is just when front()
        // has an element to return.
        EXPECT_TRUE(info.m_vecDiagnostics.empty()) << info.m_vecDiagnostics.front();
    } else {
        // Must be an ASSERT: the next check calls front(), which needs an element.
        ASSERT_EQ(info.m_vecDiagnostics.size(), 1u);
        // rfind from position 0 can match only at the start, so this is a prefix test that leaves
        // the rest of the message free.
        EXPECT_EQ(info.m_vecDiagnostics.front().rfind(want.m_strDiagnostic, 0), 0u)
            << info.m_vecDiagnostics.front();
    }
}

// The cases that use this add no relocations, so they expect ASLR to stay false although its bit
// is set.
constexpr uint16_t kGuardAndBase = pe::kDllGuardCf | pe::kDllDynamicBase;
// Zeros are enough here: the case that expects ASLR passes with them, so the answer does not hang
// on real relocation entries.
const CPeBuilder::TableMaker kRelocs = [](uint32_t, uint32_t) {
    return std::vector<uint8_t>(12, 0);
};

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityReaderTest,
    ::testing::Values(
        // ASLR needs relocations to move the image by.
        SecurityCase{"DynamicBaseWithRelocations",
                     [](CPeBuilder& b) {
                         b.SetDllCharacteristics(pe::kDllDynamicBase)
                             .AddTable(pe::kDirectoryBaseReloc, kRelocs);
                     },
                     {.m_optAslr = true, .m_optSafeSeh = false}},
        SecurityCase{"DynamicBaseWithoutRelocations",
                     [](CPeBuilder& b) { b.SetDllCharacteristics(pe::kDllDynamicBase); },
                     {.m_optAslr = false, .m_optSafeSeh = false}},
        SecurityCase{"DynamicBaseWithRelocationsStripped",
                     [](CPeBuilder& b) {
                         // The table is present here too, so the stripped flag alone must turn the
                         // answer to false.
                         b.SetDllCharacteristics(pe::kDllDynamicBase)
                             .SetCharacteristics(0x2102 | pe::kFileRelocsStripped)
                             .AddTable(pe::kDirectoryBaseReloc, kRelocs);
                     },
                     {.m_optAslr = false, .m_optSafeSeh = false}},
        // The load configuration's own Size says which fields are there.
        SecurityCase{"LoadConfigWhole",
                     [](CPeBuilder& b) {
                         // 92 bytes reach just past the 4-byte GuardFlags at offset 88, the last
                         // field these cases need.
                         b.SetDllCharacteristics(kGuardAndBase)
                             .AddTable(pe::kDirectoryLoadConfig,
                                       LoadConfigOf<pe::IMAGE_LOAD_CONFIG_DIRECTORY32>(92));
                     },
                     {.m_optCfg = true, .m_optSafeSeh = true}},
        SecurityCase{"LoadConfigSizeEndsBeforeTheSehTable",
                     [](CPeBuilder& b) {
                         // SEHandlerTable begins at offset 64, so this size excludes both the
                         // SafeSEH fields and GuardFlags.
                         b.SetDllCharacteristics(kGuardAndBase)
                             .AddTable(pe::kDirectoryLoadConfig,
                                       LoadConfigOf<pe::IMAGE_LOAD_CONFIG_DIRECTORY32>(64));
                     },
                     {.m_optCfg = false, .m_optSafeSeh = false}},
        SecurityCase{"LoadConfigSizeEndsBeforeGuardFlags",
                     [](CPeBuilder& b) {
                         // Ends exactly where GuardFlags begins, after the SafeSEH pair at 64 and
                         // 68, so the two answers differ.
                         b.SetDllCharacteristics(kGuardAndBase)
                             .AddTable(pe::kDirectoryLoadConfig,
                                       LoadConfigOf<pe::IMAGE_LOAD_CONFIG_DIRECTORY32>(88));
                     },
                     {.m_optCfg = false, .m_optSafeSeh = true}},
        // CFG's flag without instrumented code is no CFG.
        SecurityCase{"GuardCfWithoutLoadConfig",
                     [](CPeBuilder& b) { b.SetDllCharacteristics(kGuardAndBase); },
                     {.m_optCfg = false, .m_optSafeSeh = false}},
        // SafeSEH has no meaning for a 64-bit image, whatever its table says.
        SecurityCase{"SafeSehOf64Bit",
                     [](CPeBuilder& b) {
                         // In the 64-bit layout GuardFlags sits at 144, so 148 just covers it. The
                         // handler count of 3 is covered as well and must still give no SafeSEH
                         // answer.
                         b.Set64Bit()
                             .SetDllCharacteristics(kGuardAndBase)
                             .AddTable(pe::kDirectoryLoadConfig,
                                       LoadConfigOf<pe::IMAGE_LOAD_CONFIG_DIRECTORY64>(148));
                     },
                     {.m_optCfg = true, .m_optSafeSeh = std::nullopt}},
        SecurityCase{"CodeViewPathAtItsFileOffset",
                     [](CPeBuilder& b) {
                         b.AddTable(pe::kDirectoryDebug,
                                    DebugOf(pe::kDebugTypeCodeView, Rsds("C:\\b\\x.pdb"), false));
                     },
                     {.m_optSafeSeh = false, .m_optPdb = "C:\\b\\x.pdb"}},
        SecurityCase{"CodeViewPathMappedOnly",
                     [](CPeBuilder& b) {
                         b.AddTable(pe::kDirectoryDebug,
                                    DebugOf(pe::kDebugTypeCodeView, Rsds("m.pdb"), true));
                     },
                     {.m_optSafeSeh = false, .m_optPdb = "m.pdb"}},
        SecurityCase{"CodeViewPastTheEndOfTheFile",
                     [](CPeBuilder& b) {
                         // The entry's RVA is 0, so there is no mapped copy to fall back on and no
                         // path is expected. The message counts entries from 1.
                         b.AddTable(pe::kDirectoryDebug,
                                    DebugOf(pe::kDebugTypeCodeView, Rsds("m.pdb"), false, true));
                     },
                     {.m_optSafeSeh = false,
                      .m_strDiagnostic = "debug directory entry 1: its CodeView data points past "
                                         "the end of the file"}},
        // A directory that claims more entries than the image holds, laid
        // near the image's end (after filler in the reserved directory 15).
        SecurityCase{
            "DebugDirectoryPastTheImage",
            [](CPeBuilder& b) {
                // The size given claims 1000 entries of 28 bytes, but only one is real. Its path
                // must still be found, and the overrun must yield one diagnostic, not one for each
                // missing entry. The expected prefix stops before the entry number, so the layout
                // may shift without breaking the case.
                b.SetSlack(0)
                    .AddTable(15, [](uint32_t, uint32_t) { return std::vector<uint8_t>(0xD80, 0); })
                    .AddTable(pe::kDirectoryDebug,
                              DebugOf(pe::kDebugTypeCodeView, Rsds("m.pdb"), false), 28 * 1000);
            },
            {.m_optSafeSeh = false,
             .m_optPdb = "m.pdb",
             .m_strDiagnostic = "debug directory entry "}},
        SecurityCase{"ShadowStackCompatible",
                     [](CPeBuilder& b) {
                         // The flag is the low byte of a little-endian 32-bit value.
                         b.AddTable(pe::kDirectoryDebug,
                                    DebugOf(pe::kDebugTypeExDllCharacteristics,
                                            {pe::kDllExCetCompat, 0, 0, 0}, false));
                     },
                     {.m_optSafeSeh = false, .m_optCet = true}},
        SecurityCase{"TlsCallbacks",
                     [](CPeBuilder& b) {
                         b.AddTable(pe::kDirectoryTls, TlsOf<pe::IMAGE_TLS_DIRECTORY32>(3, false));
                     },
                     {.m_optSafeSeh = false, .m_nTlsCallbacks = 3}},
        // Without a terminator, the list ends with the image: what was
        // read is counted, and the lack said.
        SecurityCase{"TlsCallbacksWithoutTerminator",
                     [](CPeBuilder& b) {
                         b.SetSlack(0).AddTable(pe::kDirectoryTls,
                                                TlsOf<pe::IMAGE_TLS_DIRECTORY64>(0, true));
                         b.Set64Bit();
                     },
                     // The list starts at 0x1038 (the section's 16 bytes, then
                     // the 40 of the directory); the image ends at 0x2000.
                     {.m_nTlsCallbacks = (0x2000 - 0x1038) / 8,
                      .m_strDiagnostic = "TLS callback list has no terminator inside the image"}},
        SecurityCase{"TlsCallbacksPastTheCap",
                     [](CPeBuilder& b) {
                         // One entry above the cap, with a terminator behind it, so the diagnostic
                         // comes from the cap and the count stops there.
                         b.AddTable(pe::kDirectoryTls,
                                    TlsOf<pe::IMAGE_TLS_DIRECTORY32>(
                                        CSecurityReader::kMaxTlsCallbacks + 1, false));
                     },
                     {.m_optSafeSeh = false,
                      .m_nTlsCallbacks = CSecurityReader::kMaxTlsCallbacks,
                      .m_strDiagnostic = "TLS callback list: more than 4096 callbacks"}},
        SecurityCase{"Overlay",
                     [](CPeBuilder& b) { b.SetOverlay(std::vector<uint8_t>(100, 0xAB)); },
                     {.m_optSafeSeh = false, .m_nOverlay = 100}}),
    [](const ::testing::TestParamInfo<SecurityCase>& param) { return param.param.m_szName; });

// A certificate table after the image's data is no overlay; bytes after
// it are.
TEST(SecurityReaderOverlayTest, CertificateTableAtTheEndIsNoOverlay) {
    for (const uint32_t after : {0u, 24u}) {
        std::vector<uint8_t> bytes = CPeBuilder().Build();
        const uint32_t table = static_cast<uint32_t>(bytes.size());
        bytes.resize(bytes.size() + 16 + after, 0);
        // The certificate entry's leading length field counts its own header, so 16 covers the
        // whole table.
        Put32(bytes, table, 16);
        // The builder's NT headers start at 0x80, and each data directory takes 8 bytes: 0x80 + 24
        // + 96 + 8 * 4 = 0x118.
        const uint32_t directory = 0x80 + offsetof(pe::IMAGE_NT_HEADERS32, OptionalHeader) +
                                   offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                                   8 * pe::kDirectorySecurity;
        // Unlike the other directories, this one holds a file offset, not an RVA, so the old end
        // of the file goes in unconverted.
        Put32(bytes, directory, table);
        Put32(bytes, directory + 4, 16);
        // With 24 bytes appended the overlay is 24, not 40: the table's 16 are left out.
        EXPECT_EQ(ReadOf(bytes).m_nOverlay, after);
    }
}

TEST(SecurityReaderHeadersTest, SubsystemAndItsVersion) {
    const SecurityInfo info = ReadOf(CPeBuilder().SetSubsystem(2, 6, 1).Build());
    EXPECT_STREQ(SecurityInfo::SubsystemName(info.m_nSubsystem), "windows_gui");
    EXPECT_EQ(info.SubsystemVersion(), "6.1");
    EXPECT_EQ(SecurityInfo::SubsystemName(4), nullptr);
    // Every name a key reads back as its mitigation.
    for (size_t i = 0; i < SecurityInfo::kMitigations; ++i) {
        // The cast relies on the enumerators running from 0 to kMitigations - 1 without gaps.
        const auto m = static_cast<Mitigation>(i);
        EXPECT_EQ(SecurityInfo::FromKey(SecurityInfo::Key(m)), m);
    }
    // The upper-case spelling is no key, and a failed lookup gives an empty optional.
    EXPECT_FALSE(SecurityInfo::FromKey("ASLR").has_value());
}

}  // namespace
