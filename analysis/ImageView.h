#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "PeFormat.h"

/// A read-only view of a 32-bit PE image mapped from its file by its section
/// table. An RVA range is readable exactly when it lies inside SizeOfImage;
/// bytes of the image that no section's raw data (or the headers) supply read
/// as zero. Nothing is copied: sections are read in place from the mapped file.
class CImageView {
public:
    /// Why a file did not give an image.
    enum class Error {
        None,
        CannotOpen,      ///< open failed; m_nErrno tells why
        NotRegularFile,  ///< a directory, device, FIFO or socket
        NotPe32,         ///< opened, but not a 32-bit PE image
    };

    struct OpenResult {
        Error m_eError = Error::None;
        int m_nErrno = 0;
        std::string m_strDetail;  ///< for NotPe32: which check failed
        /// One line such as "not a 32-bit PE image (no PE signature)".
        std::string Describe() const;
    };

    /// Maps the regular file at path and validates its headers. Returns an
    /// empty optional (and says why in result, when given) on failure.
    static std::optional<CImageView> Open(const std::string& path, OpenResult* result = nullptr);

    CImageView(CImageView&& other) noexcept;
    CImageView& operator=(CImageView&& other) noexcept;
    CImageView(const CImageView&) = delete;
    CImageView& operator=(const CImageView&) = delete;
    ~CImageView();

    uint32_t ImageBase() const { return m_nImageBase; }
    uint32_t SizeOfImage() const { return m_nSizeOfImage; }
    uint64_t FileSize() const { return m_nFileSize; }
    /// Data directory i; zero when the header lists fewer directories.
    pe::IMAGE_DATA_DIRECTORY Directory(unsigned i) const;

    /// True when [rva, rva + size) lies inside SizeOfImage.
    bool IsReadable(uint32_t rva, uint64_t size) const {
        return rva <= m_nSizeOfImage && size <= m_nSizeOfImage - rva;
    }
    /// Copies size bytes at rva into out; false (out untouched) when unreadable.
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
        const uint8_t* m_pData;  // null for zero fill
        uint64_t m_nSize;        // bytes in the run from the RVA asked for
    };

    CImageView() = default;
    bool Validate(OpenResult& result);
    Run RunAt(uint32_t rva) const;
    void Release();

    const uint8_t* m_pFile = nullptr;
    uint64_t m_nFileSize = 0;
    uint32_t m_nImageBase = 0;
    uint32_t m_nSizeOfImage = 0;
    uint32_t m_nSizeOfHeaders = 0;
    uint32_t m_nNumberOfRvaAndSizes = 0;
    pe::IMAGE_DATA_DIRECTORY m_directories[pe::kNumberOfDirectoryEntries] = {};
    std::vector<Section> m_sections;  // sorted by VirtualAddress
};
