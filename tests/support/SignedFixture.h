#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testpe {

/// Signed modules made on the spot with openssl and osslsigncode, offline: a
/// root, a signer it issued that was valid from 2023 to 2025 only, a time
/// stamping authority it issued, and one self-signed that no root vouches
/// for. A timestamp is made by osslsigncode's own authority from those keys,
/// at 2024-05-01 12:00:00 UTC (when the signer was valid).
class CSignedFixture {
public:
    /// Makes the keys and certificates in folder (a path ending in '/').
    explicit CSignedFixture(std::string folder);
    /// Whether every key and certificate could be made.
    bool Ready() const { return m_bReady; }
    /// The root's certificate (PEM), and another root's, which issued none.
    std::string Root() const { return m_strFolder + "root.pem"; }
    std::string OtherRoot() const { return m_strFolder + "other-root.pem"; }

    enum class Stamp { None, ByTheRoot, SelfSigned };
    /// Signs in into out with hash ("sha1", "sha256"); nest: adds the
    /// signature nested in in's own. True when osslsigncode succeeded.
    bool Sign(const std::string& in, const std::string& out, const std::string& hash, Stamp stamp,
              bool nest = false) const;
    /// The signature (PKCS #7 DER) of a signed file.
    std::vector<uint8_t> Signature(const std::string& file) const;
    /// Appends bytes to file's certificate table as a further entry of the
    /// given type (2: a PKCS #7 SignedData); length (when not 0) is the
    /// length the entry's header claims.
    static void AppendEntry(const std::string& file, const std::vector<uint8_t>& bytes,
                            uint16_t type = 2, uint32_t length = 0);
    /// 2024-05-01 12:00:00 UTC, as the timestamps give it.
    static constexpr const char* kStampTime = "May  1 12:00:00 2024 GMT";

private:
    std::string m_strFolder;
    bool m_bReady = false;
};

}  // namespace testpe
