#include "analysis/pe/CertificateTable.h"

#include <algorithm>
#include <cstddef>

#include "analysis/pe/PeFormat.h"

std::vector<CCertificateTable::Certificate> CCertificateTable::Read(
    const CImageView& image, std::vector<std::string>* diagnostics) {
    std::vector<Certificate> out;
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectorySecurity);
    if (dir.VirtualAddress == 0 || dir.Size == 0) return out;
    const uint64_t begin = dir.VirtualAddress;
    const uint64_t end = begin + dir.Size;
    if (end > image.FileSize()) {
        if (diagnostics)
            diagnostics->push_back("certificate table points past the end of the file; not read");
        return out;
    }
    for (uint64_t at = begin; at + 8 <= end && out.size() < kMaxCertificates;) {
        uint32_t length = 0;
        uint16_t revision = 0, type = 0;
        if (!image.ReadFileBytes(at, &length, 4) || !image.ReadFileBytes(at + 4, &revision, 2) ||
            !image.ReadFileBytes(at + 6, &type, 2))
            break;
        if (length < 8 || length > end - at) {
            if (diagnostics)
                diagnostics->push_back("certificate " + std::to_string(out.size() + 1) +
                                       (length < 8 ? ": its length (" + std::to_string(length) +
                                                         ") is shorter than its header"
                                                   : std::string(": its length runs past the "
                                                                 "certificate table")));
            break;
        }
        Certificate certificate{revision, type, {}};
        const uint32_t bytes = std::min(length - 8, kMaxBytes);
        certificate.m_vecBytes.resize(bytes);
        if (!image.ReadFileBytes(at + 8, certificate.m_vecBytes.data(), bytes)) break;
        out.push_back(std::move(certificate));
        at += (uint64_t{length} + 7) & ~uint64_t{7};
    }
    return out;
}

std::vector<std::vector<uint8_t>> CCertificateTable::Signatures(const CImageView& image,
                                                                std::string& error) {
    std::vector<std::string> diagnostics;
    std::vector<Certificate> certificates = Read(image, &diagnostics);
    std::vector<std::vector<uint8_t>> out;
    for (Certificate& c : certificates)
        if (c.m_nType == pe::kCertificateTypePkcsSignedData) out.push_back(std::move(c.m_vecBytes));
    if (out.empty() && !certificates.empty())
        error = "the certificate table holds no Authenticode signature";
    else if (!diagnostics.empty())
        error = diagnostics.front();
    return out;
}

std::vector<uint8_t> CCertificateTable::Signature(const CImageView& image, std::string& error) {
    std::string why;
    std::vector<std::vector<uint8_t>> signatures = Signatures(image, why);
    if (signatures.empty()) {
        error = std::move(why);
        return {};
    }
    return std::move(signatures.front());
}

std::vector<std::pair<uint64_t, uint64_t>> CCertificateTable::DigestRanges(
    const CImageView& image) {
    const uint64_t size = image.FileSize();
    const uint64_t checksum = image.OptionalHeaderOffset() + 64;  // CheckSum, in both widths
    const uint64_t directories =
        image.OptionalHeaderOffset() + (image.Is64Bit()
                                            ? offsetof(pe::IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                            : offsetof(pe::IMAGE_OPTIONAL_HEADER32, DataDirectory));
    const uint64_t entry = directories + 8 * pe::kDirectorySecurity;
    const pe::IMAGE_DATA_DIRECTORY dir = image.Directory(pe::kDirectorySecurity);
    uint64_t tableBegin = size, tableEnd = size;
    if (dir.VirtualAddress != 0 && dir.Size != 0 &&
        uint64_t{dir.VirtualAddress} + dir.Size <= size) {
        tableBegin = dir.VirtualAddress;
        tableEnd = tableBegin + dir.Size;
    }
    // The skipped pieces, in file order; what lies between them is hashed.
    std::vector<std::pair<uint64_t, uint64_t>> skip{
        {checksum, checksum + 4}, {entry, entry + 8}, {tableBegin, tableEnd}};
    std::sort(skip.begin(), skip.end());
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    uint64_t at = 0;
    for (const auto& [from, to] : skip) {
        const uint64_t a = std::min(from, size), b = std::min(to, size);
        if (a > at) ranges.emplace_back(at, a);
        at = std::max(at, b);
    }
    if (at < size) ranges.emplace_back(at, size);
    return ranges;
}
