#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/pe/ImageView.h"

/// The certificate table of an image (data directory 4, addressed by file
/// offset, not RVA): its WIN_CERTIFICATE entries, each 8-byte aligned, and
/// the file ranges an Authenticode digest covers.
class CCertificateTable {
public:
    struct Certificate {
        uint16_t m_nRevision = 0;
        uint16_t m_nType = 0;  ///< 2: PKCS #7 SignedData (Authenticode)
        std::vector<uint8_t> m_vecBytes;
    };
    /// Entries read at most, and the bytes of one at most.
    static constexpr size_t kMaxCertificates = 8;
    static constexpr uint32_t kMaxBytes = 1u << 20;

    /// The entries, in order; diagnostics (when given) get what could not be read.
    static std::vector<Certificate> Read(const CImageView& image,
                                         std::vector<std::string>* diagnostics = nullptr);
    /// The first Authenticode signature's bytes; empty, with why in error,
    /// when the table cannot be read or holds none (both empty: no table).
    static std::vector<uint8_t> Signature(const CImageView& image, std::string& error);
    /// Every Authenticode signature's bytes, in table order. error gets why
    /// the table could not be read to its end (with or without signatures
    /// before that), or that it holds none.
    static std::vector<std::vector<uint8_t>> Signatures(const CImageView& image,
                                                        std::string& error);
    /// The file ranges [begin, end) an Authenticode digest covers, in file
    /// order: the whole file but the checksum field, the certificate
    /// directory entry and the certificate table.
    static std::vector<std::pair<uint64_t, uint64_t>> DigestRanges(const CImageView& image);
};
