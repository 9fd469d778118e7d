#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ImageView.h"

/// What a module's Authenticode signature says: the signer, its issuer, the
/// digest algorithm, a counter-signature's time, and (when checked) whether
/// the image's digest is the one that was signed.
struct SignatureInfo {
    std::string m_strSigner;           ///< the signer certificate's subject (RFC 2253)
    std::string m_strIssuer;           ///< its issuer
    std::string m_strDigestAlgorithm;  ///< "SHA256", "SHA1", ...
    std::string m_strCounterSigned;    ///< a counter-signature's time, or "RFC 3161 timestamp"
    /// Why the signature could not be read (the other texts are then empty).
    std::string m_strError;
    enum class Digest { NotChecked, Matches, DoesNotMatch };
    Digest m_eDigest = Digest::NotChecked;
    /// The digest the signature signs, for the check.
    std::vector<uint8_t> m_vecSignedDigest;
    /// With roots given: whether the signature and its chain verify against
    /// them, and when not, why (OpenSSL's words).
    std::optional<bool> m_optTrusted;
    std::string m_strTrustError;
    bool operator==(const SignatureInfo&) const = default;
};

/// Reads the Authenticode signature of an image with OpenSSL: a library of
/// its own, so that the analysis core stays standard C++ only. No trust is
/// decided: the signer is shown as the signature names it.
class CAuthenticode {
public:
    /// The signature of a module as its record keeps it; none when it has no
    /// certificate table. With verify, the digest of its file is computed
    /// (the whole file is read) and compared with the signed one. With
    /// trustFile (a PEM file of root certificates), the signature and its
    /// chain are verified against those roots, and only those.
    static std::optional<SignatureInfo> Of(const ModuleInfo& module, bool verify,
                                           const std::string& trustFile = {});
    /// What the PKCS #7 SignedData in bytes says (m_strError when it cannot be read).
    static SignatureInfo Parse(const std::vector<uint8_t>& bytes,
                               const std::string& trustFile = {});
    /// Computes image's Authenticode digest and says whether it is the signed one.
    static void CheckDigest(SignatureInfo& info, const CImageView& image);
    /// "digest matches", "digest does not match: the file was changed after
    /// signing" or "digest not checked".
    static std::string DigestText(const SignatureInfo& info);
    /// One line for a person: "signed by X; digest matches", "signed by X;
    /// digest does not match: the file was changed after signing", "signed by
    /// X; digest not checked", or why it could not be read.
    static std::string Summary(const SignatureInfo& info);
};
