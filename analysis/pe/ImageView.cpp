/*
 * Builds a checked view of a PE image from a descriptor or from bytes in memory, then answers
 * reads by RVA. Open, OpenIn and FromBytes end in Validate, which fills the header fields and the
 * sorted section list that later reads depend on; a view that fails it is dropped. An RVA read
 * asks RunAt which stretch of file bytes or zeros lies there, and FileBytes fetches the file part
 * from memory or from the block cache that SlotFor fills. Even const reads change that cache, so a
 * pointer from FileBytes holds only until a later read reuses its slot.
 */
#include "analysis/pe/ImageView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Overflow-safe: true when [off, off + size) lies inside [0, len).
bool InRange(uint64_t off, uint64_t size, uint64_t len) { return off <= len && size <= len - off; }

}  // namespace

// The switch has no default, so the last return serves only a value outside the enumerators.
std::string CImageView::OpenResult::Describe() const {
    switch (m_eError) {
        case Error::None:
            return "ok";
        case Error::CannotOpen:
            return std::strerror(m_nErrno);
        case Error::NotRegularFile:
            return "not a regular file";
        case Error::NotPe:
            return "not a PE image (" + m_strDetail + ")";
    }
    return "unknown error";
}

// An empty path gets the text for ENOENT without being looked up. Otherwise the file is really
// opened and checked, and the temporary view closes it again before this returns.
std::string CImageView::WhyNot(const std::string& path) {
    if (path.empty()) return std::strerror(ENOENT);
    OpenResult why;
    return Open(path, &why) ? std::string() : why.Describe();
}

std::optional<CImageView> CImageView::Open(const std::string& path, OpenResult* result) {
    OpenResult local;
    OpenResult& res = result ? *result : local;
    // Clears what an earlier call left, so a caller can use one result for many files.
    res = OpenResult{};

    // stat looks the path up without opening it: a FIFO or a device (even
    // through a link named like a module) is refused before any open, since
    // opening some devices has effects of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        res.m_eError = Error::CannotOpen;
        res.m_nErrno = errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        res.m_eError = Error::NotRegularFile;
        return std::nullopt;
    }
    // Set before the open, so that a file which exists but may not be read still counts as being
    // there.
    res.m_bRegularFileThere = true;
    // Non-blocking and without a controlling terminal, in case the path was
    // replaced by something else after the stat; fstat then checks what was
    // really opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        res.m_eError = Error::CannotOpen;
        res.m_nErrno = errno;
        return std::nullopt;
    }
    return FromDescriptor(fd, res);
}

std::optional<CImageView> CImageView::OpenIn(int dirFd, const std::string& folder,
                                             const std::string& name, OpenResult* result) {
    // O_NOFOLLOW: a link (or a link put in the file's place since the
    // listing) fails here and is opened by its path, looked up first.
    const int fd =
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    // Nothing is written to result before this, since Open resets and fills it itself.
    if (fd < 0) return Open(folder + name, result);
    OpenResult local;
    OpenResult& res = result ? *result : local;
    res = OpenResult{};
    // Assumed from the listing; taken back below if fstat finds that the entry is something else.
    res.m_bRegularFileThere = true;
    std::optional<CImageView> view = FromDescriptor(fd, res);
    if (res.m_eError == Error::NotRegularFile) res.m_bRegularFileThere = false;
    return view;
}

// Takes over fd: each return before the view holds it closes it by hand, and from then on the
// view's destructor does.
std::optional<CImageView> CImageView::FromDescriptor(int fd, OpenResult& res) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        res.m_eError = Error::CannotOpen;
        // Saved before close, which may set errno itself.
        res.m_nErrno = errno;
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        res.m_eError = Error::NotRegularFile;
        ::close(fd);
        return std::nullopt;
    }
    if (st.st_size <= 0) {
        res.m_eError = Error::NotPe;
        res.m_strDetail = "empty file";
        ::close(fd);
        return std::nullopt;
    }

    CImageView view;
    view.m_fd = fd;
    // The size at open bounds the reads from here on; a file that grows later gains nothing, and
    // one that shrinks makes reads fail.
    view.m_nFileSize = static_cast<uint64_t>(st.st_size);
    if (!view.Validate(res)) return std::nullopt;  // the view closes the file
    return view;
}

// Shares ownership of the bytes, so they live as long as the view. No descriptor is set: a
// non-null m_pBytes is what sends FileBytes to memory instead of the cache.
std::optional<CImageView> CImageView::FromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                OpenResult* result) {
    OpenResult local;
    OpenResult& res = result ? *result : local;
    res = OpenResult{};
    res.m_bRegularFileThere = true;
    if (!bytes || bytes->empty()) {
        res.m_eError = Error::NotPe;
        res.m_strDetail = "empty file";
        return std::nullopt;
    }
    CImageView view;
    // The size has to be taken before the next line moves the pointer away.
    view.m_nFileSize = bytes->size();
    view.m_pBytes = std::move(bytes);
    if (!view.Validate(res)) return std::nullopt;
    return view;
}

// Inline: these are the steps of every read, and are used only here.
inline const uint8_t* CImageView::FileBytes(uint64_t off, size_t want, size_t& avail) const {
    avail = 0;
    if (off >= m_nFileSize) return nullptr;
    if (m_pBytes) {
        // Memory has no blocks, so one call can give all that is wanted up to the end.
        avail = static_cast<size_t>(std::min<uint64_t>(want, m_nFileSize - off));
        return m_pBytes->data() + off;
    }
    // With blocks of 8192 bytes, offset 20000 is byte 3616 of block 2, so one call gives at most
    // 4576 bytes; callers loop for more.
    const uint64_t block = off / kBlockSize;
    const size_t inBlock = static_cast<size_t>(off % kBlockSize);
    // Most reads fall in the block the last one used; a block is in one slot
    // at most, so that slot is the one the search would find.
    size_t slot = m_nLastSlot;
    if (m_slots[slot].m_nBlock != block) slot = m_nLastSlot = SlotFor(block);
    CacheSlot& s = m_slots[slot];
    // A higher tick means a more recent use; SlotFor reuses the slot with the lowest.
    s.m_nUsed = ++m_nTick;
    // The block came out shorter than the size at open promised, so this byte could not be read.
    if (inBlock >= s.m_nBytes) return nullptr;
    avail = std::min<size_t>(want, s.m_nBytes - inBlock);
    return m_blocks[slot].get() + inBlock;
}

// One pass looks for the block and for the slot to reuse. Slots not yet filled have m_nUsed 0 and
// so are taken before a filled one is given up.
size_t CImageView::SlotFor(uint64_t block) const {
    size_t slot = 0;
    for (size_t i = 0; i < kCacheSlots; ++i) {
        if (m_slots[i].m_nBlock == block) return i;
        if (m_slots[i].m_nUsed < m_slots[slot].m_nUsed) slot = i;
    }
    CacheSlot& s = m_slots[slot];
    // A slot's block is allocated when it is first filled: a small file
    // (or a look at a few tables) never takes the whole cache.
    if (!m_blocks[slot]) m_blocks[slot].reset(new uint8_t[kBlockSize]);
    uint8_t* data = m_blocks[slot].get();
    const uint64_t start = block * kBlockSize;
    // The file's last block is short: a file of 20000 bytes has 3616 in block 2. FileBytes has
    // already refused offsets past the end, so the subtraction cannot wrap.
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlockSize, m_nFileSize - start));
    size_t got = 0;
    while (got < size) {
        // pread may give less than asked for, hence the loop; it also leaves the descriptor's own
        // position alone.
        const ssize_t n = ::pread(m_fd, data + got, size - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file has shrunk, or cannot be read now
        got += static_cast<size_t>(n);
    }
    s.m_nBlock = block;
    // A short count is cached like a full one, so the missing bytes stay unreadable until the slot
    // is reused.
    s.m_nBytes = static_cast<uint32_t>(got);
    return slot;
}

// Checks the whole range first, then copies block by block: 100 bytes at offset 8150 come as 42
// from block 0 and 58 from block 1. If a later block fails, out is left partly written.
inline bool CImageView::FileRead(uint64_t off, void* out, size_t n) const {
    if (!InRange(off, n, m_nFileSize)) return false;
    auto* dst = static_cast<uint8_t*>(out);
    while (n > 0) {
        size_t avail = 0;
        const uint8_t* src = FileBytes(off, n, avail);
        if (!src) return false;
        std::memcpy(dst, src, avail);
        dst += avail;
        off += avail;
        n -= avail;
    }
    return true;
}

bool CImageView::ReadFileBytes(uint64_t offset, void* out, size_t size) const {
    return FileRead(offset, out, size);
}

// Checks from the DOS header down to the section table, each step using offsets the one before has
// read. Members may already be set when a check fails, so a view that got false here must not be
// used.
bool CImageView::Validate(OpenResult& res) {
    auto fail = [&](std::string detail) {
        res.m_eError = Error::NotPe;
        res.m_strDetail = std::move(detail);
        return false;
    };
    auto fileRead = [&](uint64_t off, void* out, size_t n) { return FileRead(off, out, n); };

    pe::IMAGE_DOS_HEADER dos;
    if (!fileRead(0, &dos, sizeof dos)) return fail("file too small for a DOS header");
    if (dos.e_magic != pe::kDosSignature) return fail("no MZ signature");
    // The field is signed; a negative value would become a huge offset in the cast below.
    if (dos.e_lfanew < 0) return fail("e_lfanew is negative");
    const auto ntOffset = static_cast<uint64_t>(dos.e_lfanew);

    uint32_t signature = 0;
    pe::IMAGE_FILE_HEADER fileHeader;
    if (!fileRead(ntOffset, &signature, sizeof signature) ||
        !fileRead(ntOffset + 4, &fileHeader, sizeof fileHeader))
        return fail("PE header outside the file");
    if (signature != pe::kNtSignature) return fail("no PE signature");

    const uint64_t optOffset = ntOffset + 4 + sizeof fileHeader;
    m_nOptionalHeaderOffset = optOffset;
    uint16_t magic = 0;
    // Read by itself first, because it decides which of the two layouts the header has.
    if (!fileRead(optOffset, &magic, sizeof magic)) return fail("optional header outside the file");
    if (magic != pe::kOptionalHeader32Magic && magic != pe::kOptionalHeader64Magic)
        return fail("optional header magic is not 0x10B or 0x20B");
    // The two optional headers differ in layout; what is kept of them does not.
    auto take = [&](auto& opt) {
        using Header = std::remove_reference_t<decltype(opt)>;
        constexpr size_t kFixedPart = offsetof(Header, DataDirectory);
        if (fileHeader.SizeOfOptionalHeader < kFixedPart) return fail("optional header too small");
        // The header may state fewer bytes than the struct or more. Bytes it lacks stay zero from
        // the caller's initialisation, and extra ones are not read.
        const size_t optBytes = std::min<size_t>(fileHeader.SizeOfOptionalHeader, sizeof opt);
        if (!fileRead(optOffset, &opt, optBytes)) return fail("optional header outside the file");
        m_nImageBase = opt.ImageBase;
        m_nSizeOfImage = opt.SizeOfImage;
        // Cut to the file's size, so that RunAt never places header bytes past the end of the
        // file.
        m_nSizeOfHeaders =
            static_cast<uint32_t>(std::min<uint64_t>(opt.SizeOfHeaders, m_nFileSize));
        // Only whole directories inside the stated header count: a PE32 header of 120 bytes, 96 of
        // them before the directories, holds (120 - 96) / 8 = 3.
        const uint32_t present =
            static_cast<uint32_t>((optBytes - kFixedPart) / sizeof(pe::IMAGE_DATA_DIRECTORY));
        m_nNumberOfRvaAndSizes =
            std::min({opt.NumberOfRvaAndSizes, present, pe::kNumberOfDirectoryEntries});
        for (uint32_t i = 0; i < m_nNumberOfRvaAndSizes; ++i)
            m_directories[i] = opt.DataDirectory[i];
        return true;
    };
    m_nMagic = magic;
    m_nMachine = fileHeader.Machine;
    if (magic == pe::kOptionalHeader32Magic) {
        pe::IMAGE_OPTIONAL_HEADER32 opt{};
        if (!take(opt)) return false;
    } else {
        pe::IMAGE_OPTIONAL_HEADER64 opt{};
        if (!take(opt)) return false;
    }

    // The table follows the header's stated size, not the size of the struct.
    const uint64_t sectionOffset = optOffset + fileHeader.SizeOfOptionalHeader;
    const uint64_t sectionBytes =
        uint64_t{fileHeader.NumberOfSections} * sizeof(pe::IMAGE_SECTION_HEADER);
    if (!InRange(sectionOffset, sectionBytes, m_nFileSize))
        return fail("section table past the end of the file");

    m_sections.reserve(fileHeader.NumberOfSections);
    m_nRawDataEnd = m_nSizeOfHeaders;
    for (uint32_t i = 0; i < fileHeader.NumberOfSections; ++i) {
        pe::IMAGE_SECTION_HEADER sh;
        if (!fileRead(sectionOffset + i * sizeof sh, &sh, sizeof sh))
            return fail("section table cannot be read");
        // The raw pointer of a section without raw data is not looked at, so its value cannot fail
        // the image.
        if (sh.SizeOfRawData != 0 && !InRange(sh.PointerToRawData, sh.SizeOfRawData, m_nFileSize))
            return fail("section " + std::to_string(i + 1) + " raw data past the end of the file");
        if (sh.SizeOfRawData != 0)
            m_nRawDataEnd =
                std::max(m_nRawDataEnd, uint64_t{sh.PointerToRawData} + sh.SizeOfRawData);
        // A VirtualSize of zero means the raw size is the extent. Raw data beyond the extent is
        // not part of the image, though m_nRawDataEnd above still counts it: with VirtualSize
        // 0x1000 and 0x1200 raw bytes, 0x1000 can be read by RVA.
        const uint32_t extent = sh.VirtualSize != 0 ? sh.VirtualSize : sh.SizeOfRawData;
        if (extent == 0) continue;
        m_sections.push_back(Section{sh.VirtualAddress, extent, std::min(sh.SizeOfRawData, extent),
                                     sh.PointerToRawData});
    }
    // RunAt's binary search needs this order. Being stable, the sort keeps sections at one address
    // in table order, and RunAt then finds the last of them.
    std::stable_sort(m_sections.begin(), m_sections.end(), [](const Section& a, const Section& b) {
        return a.m_nVirtualAddress < b.m_nVirtualAddress;
    });
    return true;
}

// The member initialisers have set m_fd to -1 by now, so the Release in the assignment has nothing
// to close.
CImageView::CImageView(CImageView&& other) noexcept { *this = std::move(other); }

CImageView& CImageView::operator=(CImageView&& other) noexcept {
    if (this != &other) {
        Release();
        m_fd = std::exchange(other.m_fd, -1);
        // With size zero the moved-from view can give no file bytes, which matters because its
        // slots still name blocks whose buffers are gone.
        m_nFileSize = std::exchange(other.m_nFileSize, 0);
        m_nOptionalHeaderOffset = other.m_nOptionalHeaderOffset;
        for (size_t i = 0; i < kCacheSlots; ++i) m_blocks[i] = std::move(other.m_blocks[i]);
        m_pBytes = std::move(other.m_pBytes);
        // A slot describes the buffer of the same index, so the two arrays have to move together.
        std::memcpy(m_slots, other.m_slots, sizeof m_slots);
        m_nTick = other.m_nTick;
        m_nLastSlot = other.m_nLastSlot;
        m_nImageBase = other.m_nImageBase;
        m_nMagic = other.m_nMagic;
        m_nMachine = other.m_nMachine;
        m_nSizeOfImage = other.m_nSizeOfImage;
        m_nSizeOfHeaders = other.m_nSizeOfHeaders;
        m_nNumberOfRvaAndSizes = other.m_nNumberOfRvaAndSizes;
        std::memcpy(m_directories, other.m_directories, sizeof m_directories);
        m_sections = std::move(other.m_sections);
        m_nRawDataEnd = other.m_nRawDataEnd;
    }
    return *this;
}

CImageView::~CImageView() { Release(); }

// Resetting m_fd makes a second call do nothing. The cache is left as it is; a move assignment
// overwrites it.
void CImageView::Release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// Validate caps the count at the array's length, so this one test also keeps i inside the array.
pe::IMAGE_DATA_DIRECTORY CImageView::Directory(unsigned i) const {
    return i < m_nNumberOfRvaAndSizes ? m_directories[i] : pe::IMAGE_DATA_DIRECTORY{0, 0};
}

// Tries the nearest section starting at or before rva, then the headers, then falls back to zero
// fill. The run is never empty, which is what lets the loops of the callers advance.
CImageView::Run CImageView::RunAt(uint32_t rva) const {
    // Caller guarantees rva < SizeOfImage.
    const uint64_t imageLeft = uint64_t{m_nSizeOfImage} - rva;
    auto next =
        std::upper_bound(m_sections.begin(), m_sections.end(), rva,
                         [](uint32_t r, const Section& s) { return r < s.m_nVirtualAddress; });
    // Stops header bytes and zero fill where the next section begins.
    const uint64_t toNext =
        next == m_sections.end() ? imageLeft : uint64_t{next->m_nVirtualAddress} - rva;
    if (next != m_sections.begin()) {
        const Section& s = *std::prev(next);
        const uint64_t off = uint64_t{rva} - s.m_nVirtualAddress;
        if (off < s.m_nVirtualSize) {
            // For a section at 0x1000 with extent 0x1000 and 0x200 raw bytes at file offset 0x400,
            // RVA 0x1100 gives 0x100 bytes at offset 0x500, and RVA 0x1300 gives up to 0xD00
            // zeros.
            if (off < s.m_nRawSize)
                return Run{true, uint64_t{s.m_nRawOffset} + off,
                           std::min(uint64_t{s.m_nRawSize} - off, imageLeft)};
            return Run{false, 0, std::min({uint64_t{s.m_nVirtualSize} - off, imageLeft, toNext})};
        }
    }
    // Headers lie in the image as they do in the file, so the RVA is the file offset.
    if (rva < m_nSizeOfHeaders)
        return Run{true, rva, std::min({uint64_t{m_nSizeOfHeaders} - rva, imageLeft, toNext})};
    return Run{false, 0, std::min(imageLeft, toNext)};
}

bool CImageView::ReadBytes(uint32_t rva, void* out, size_t size) const {
    // Also secures what RunAt requires: while bytes remain to be copied, rva stays below
    // SizeOfImage. A read of size 0 succeeds even at the image's very end.
    if (!IsReadable(rva, size)) return false;
    auto* dst = static_cast<uint8_t*>(out);
    while (size > 0) {
        const Run run = RunAt(rva);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(run.m_nSize, size));
        if (run.m_bFile) {
            if (!FileRead(run.m_nFileOffset, dst, n)) return false;
        } else {
            std::memset(dst, 0, n);
        }
        dst += n;
        size -= n;
        rva += static_cast<uint32_t>(n);
    }
    return true;
}

std::optional<std::string> CImageView::ReadCString(uint32_t rva, size_t maxBytes) const {
    // Only an RVA outside the image gives no string; one in zero fill gives an empty string.
    if (rva >= m_nSizeOfImage) return std::nullopt;
    std::string text;
    AppendCString(rva, maxBytes, text);
    return text;
}

size_t CImageView::AppendCString(uint32_t rva, size_t maxBytes, std::string& out) const {
    return ScanCString(rva, maxBytes, &out);
}

size_t CImageView::CStringLength(uint32_t rva, size_t maxBytes) const {
    return ScanCString(rva, maxBytes, nullptr);
}

// Goes on from block to block and from run to run, so a string may cross either border. A length
// equal to maxBytes means that no NUL was met within the limit.
size_t CImageView::ScanCString(uint32_t rva, size_t maxBytes, std::string* out) const {
    size_t length = 0;
    while (length < maxBytes && rva < m_nSizeOfImage) {
        const Run run = RunAt(rva);
        if (!run.m_bFile) break;  // zero fill: the terminator
        const size_t want = static_cast<size_t>(std::min<uint64_t>(run.m_nSize, maxBytes - length));
        size_t n = 0;
        const uint8_t* data = FileBytes(run.m_nFileOffset, want, n);
        if (!data) break;  // the file no longer holds these bytes: the string ends here
        const void* nul = std::memchr(data, 0, n);
        const size_t part = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : n;
        // Copied now, since the next FileBytes call may refill the block that data points into.
        if (out) out->append(reinterpret_cast<const char*>(data), part);
        length += part;
        if (nul) break;
        rva += static_cast<uint32_t>(n);
    }
    return length;
}

uint32_t CImageView::BackedSize(uint32_t rva) const {
    if (rva >= m_nSizeOfImage) return 0;
    const Run run = RunAt(rva);
    // The cast loses nothing, as RunAt keeps the run within the 32-bit SizeOfImage.
    return run.m_bFile ? static_cast<uint32_t>(run.m_nSize) : 0;
}

std::string CImageView::MachineName(uint16_t machine) {
    switch (machine) {
        case pe::kMachineI386:
            return "x86";
        case pe::kMachineAmd64:
            return "x64";
        case pe::kMachineArm64:
            return "arm64";
        case pe::kMachineArm:
        case pe::kMachineArmNt:
            return "arm";
        default: {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            std::string text = "0x";
            // Takes four bits at a time from the top and keeps leading zeros: 0x0200 becomes
            // "0x0200".
            for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(machine >> shift) & 0xF];
            return text;
        }
    }
}

// Any magic other than PE32+ reads as 32-bit, including the 0 of a default Kind.
std::string CImageView::Kind::Text() const {
    return std::string(m_nMagic == pe::kOptionalHeader64Magic ? "a 64-bit " : "a 32-bit ") +
           MachineName(m_nMachine) + " image";
}

bool CImageView::IsWineBuiltin() const {
    static constexpr char kStub[] = "Wine builtin DLL";
    // Room for the 16 characters without a NUL, hence memcmp and not a string compare.
    char text[sizeof kStub - 1] = {};
    // 0x40 is the first byte after the 64-byte DOS header. An image too small to hold the text
    // there gives false.
    return ReadBytes(0x40, text, sizeof text) && std::memcmp(text, kStub, sizeof text) == 0;
}
