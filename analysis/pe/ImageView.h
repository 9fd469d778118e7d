#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/PeFormat.h"

/// A read-only view of a PE image, PE32 or PE32+, laid out from its file by its
/// section table. An RVA range is readable exactly when it lies inside SizeOfImage;
/// bytes of the image that no section's raw data (or the headers) supply read
/// as zero. The file is never mapped: bytes are read with pread into a small
/// cache of file blocks, so a file that another program shrinks while it is
/// read gives failed reads, never a fault. One view is for one thread at a time.
class CImageView {
public:
    /// Why a file did not give an image.
    enum class Error {
        None,
        CannotOpen,      ///< open failed; m_nErrno tells why
        NotRegularFile,  ///< a directory, device, FIFO or socket
        NotPe,           ///< opened, but not a PE image (PE32 or PE32+)
    };

    /// What a module is built for: a module loads only beside modules of its kind.
    struct Kind {
        uint16_t m_nMagic = 0;    ///< 0x10B (PE32) or 0x20B (PE32+)
        uint16_t m_nMachine = 0;  ///< IMAGE_FILE_HEADER.Machine
        bool operator==(const Kind&) const = default;
        /// "a 32-bit x86 image", "a 64-bit x64 image", ...
        std::string Text() const;
    };

    struct OpenResult {
        Error m_eError = Error::None;
        int m_nErrno = 0;
        std::string m_strDetail;  ///< for NotPe: which check failed
        /// The path names a regular file (stat found it): an open that
        /// failed then failed on a file that is there.
        bool m_bRegularFileThere = false;
        /// One line such as "not a PE image (no PE signature)".
        std::string Describe() const;
    };

    /// Opens the regular file at path and validates its headers. Only a path
    /// that stat shows to be a regular file is opened at all. Returns an empty
    /// optional (and says why in result, when given) on failure.
    static std::optional<CImageView> Open(const std::string& path, OpenResult* result = nullptr);
    /// The same for the entry name of the folder open as dirFd (whose path is
    /// folder, ending in '/'), for an entry a listing found to be a regular
    /// file: opened without following a link and checked with fstat, with
    /// nothing looked up before. An entry that does not open so (a link, one
    /// gone or not readable) is opened as Open opens folder + name.
    static std::optional<CImageView> OpenIn(int dirFd, const std::string& folder,
                                            const std::string& name, OpenResult* result = nullptr);
    /// The same view of an image held in memory (one made of a system
    /// profile's records): read with the same checks, never past its bytes.
    static std::optional<CImageView> FromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                               OpenResult* result = nullptr);
    /// Why the file at path gives no image, in one line ("not a PE image (no
    /// MZ signature)", "No such file or directory"); empty when it does.
    static std::string WhyNot(const std::string& path);

    CImageView(CImageView&& other) noexcept;
    CImageView& operator=(CImageView&& other) noexcept;
    CImageView(const CImageView&) = delete;
    CImageView& operator=(const CImageView&) = delete;
    ~CImageView();

    uint64_t ImageBase() const { return m_nImageBase; }
    /// The optional header's magic: 0x10B (PE32) or 0x20B (PE32+).
    uint16_t Magic() const { return m_nMagic; }
    bool Is64Bit() const { return m_nMagic == pe::kOptionalHeader64Magic; }
    /// IMAGE_FILE_HEADER.Machine, such as 0x14C (x86) or 0x8664 (x64).
    uint16_t Machine() const { return m_nMachine; }
    /// "x86", "x64", "arm64", "arm", or "0x" and four hexadecimal digits.
    static std::string MachineName(uint16_t machine);
    Kind GetKind() const { return Kind{m_nMagic, m_nMachine}; }
    uint32_t SizeOfImage() const { return m_nSizeOfImage; }
    uint64_t FileSize() const { return m_nFileSize; }
    /// Where the optional header starts in the file.
    uint64_t OptionalHeaderOffset() const { return m_nOptionalHeaderOffset; }
    /// Copies size bytes at a file offset (for the tables addressed so, the
    /// certificate table); false unless the file holds all of them.
    bool ReadFileBytes(uint64_t offset, void* out, size_t size) const;
    /// Where the file's image data ends: past the headers and the last
    /// byte of any section's raw data. What follows it is no part of the image.
    uint64_t RawDataEnd() const { return m_nRawDataEnd; }
    /// True for a DLL that Wine builds as a builtin: its DOS stub says
    /// "Wine builtin DLL" (such a file runs only under Wine).
    bool IsWineBuiltin() const;
    /// Data directory i; zero when the header lists fewer directories.
    pe::IMAGE_DATA_DIRECTORY Directory(unsigned i) const;

    /// True when [rva, rva + size) lies inside SizeOfImage.
    bool IsReadable(uint32_t rva, uint64_t size) const {
        return rva <= m_nSizeOfImage && size <= m_nSizeOfImage - rva;
    }
    /// Copies size bytes at rva into out; false when unreadable (or when the
    /// file no longer holds bytes it held when opened).
    bool ReadBytes(uint32_t rva, void* out, size_t size) const;

    template <class T>
    std::optional<T> Read(uint32_t rva) const {
        T value;
        if (!ReadBytes(rva, &value, sizeof value)) return std::nullopt;
        return value;
    }

    /// The NUL-terminated string at rva, ending early at the image end or after
    /// maxBytes bytes. Empty optional when the first byte is not readable.
    std::optional<std::string> ReadCString(uint32_t rva, size_t maxBytes) const;
    /// The same string appended to out (without its NUL): no string of its
    /// own is made. Returns how many bytes were appended.
    size_t AppendCString(uint32_t rva, size_t maxBytes, std::string& out) const;
    /// How many bytes AppendCString would append, without copying them.
    size_t CStringLength(uint32_t rva, size_t maxBytes) const;

    /// How many bytes from rva on come from the file without a break (headers or
    /// one section's raw data), within SizeOfImage. A table that a count from the
    /// file describes ends where this ends.
    uint32_t BackedSize(uint32_t rva) const;

private:
    struct Section {
        uint32_t m_nVirtualAddress;
        uint32_t m_nVirtualSize;  // extent in the image
        uint32_t m_nRawSize;      // bytes supplied by the file, <= extent
        uint32_t m_nRawOffset;
    };
    // A run of image bytes starting at some RVA: either file bytes or zero fill.
    struct Run {
        bool m_bFile;            // false for zero fill
        uint64_t m_nFileOffset;  // where the run's bytes start in the file
        uint64_t m_nSize;        // bytes in the run from the RVA asked for
    };
    // One block of the file as last read.
    struct CacheSlot {
        uint64_t m_nBlock = UINT64_MAX;  // block number; UINT64_MAX: empty
        uint32_t m_nBytes = 0;           // bytes the read gave (less at the file's end)
        uint64_t m_nUsed = 0;            // for choosing the slot to reuse
    };
    static constexpr size_t kBlockSize = 8192;
    static constexpr size_t kCacheSlots = 8;

    CImageView() = default;
    bool Validate(OpenResult& result);
    // The view of the file open as fd (closed on failure), once fstat says it
    // is a regular file.
    static std::optional<CImageView> FromDescriptor(int fd, OpenResult& result);
    Run RunAt(uint32_t rva) const;
    /// The NUL-terminated string at rva: its length, appended to out when given.
    size_t ScanCString(uint32_t rva, size_t maxBytes, std::string* out) const;
    /// The cached file bytes at off and how many follow in the same block
    /// (at most want); null when the file does not hold off now.
    const uint8_t* FileBytes(uint64_t off, size_t want, size_t& avail) const;
    /// The slot holding block, filled (reusing the least recently used
    /// one) when none does.
    size_t SlotFor(uint64_t block) const;
    /// Copies n file bytes at off into out; false unless all of them were read.
    bool FileRead(uint64_t off, void* out, size_t n) const;
    void Release();

    int m_fd = -1;
    std::shared_ptr<const std::vector<uint8_t>> m_pBytes;  // FromBytes: the image's bytes
    uint64_t m_nFileSize = 0;                              // at open; no read goes past it
    uint64_t m_nOptionalHeaderOffset = 0;
    // The slots' blocks, never zero-filled: a slot is read before it is used.
    mutable std::unique_ptr<uint8_t[]> m_blocks[kCacheSlots];
    mutable CacheSlot m_slots[kCacheSlots] = {};
    mutable uint64_t m_nTick = 0;
    mutable size_t m_nLastSlot = 0;  // the slot the last file read used
    uint64_t m_nImageBase = 0;
    uint16_t m_nMagic = 0;
    uint16_t m_nMachine = 0;
    uint32_t m_nSizeOfImage = 0;
    uint32_t m_nSizeOfHeaders = 0;
    uint32_t m_nNumberOfRvaAndSizes = 0;
    pe::IMAGE_DATA_DIRECTORY m_directories[pe::kNumberOfDirectoryEntries] = {};
    std::vector<Section> m_sections;  // sorted by VirtualAddress
    uint64_t m_nRawDataEnd = 0;
};
