#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ImageView.h"

/// What one of a module's Authenticode signatures says: the signer, its
/// issuer, the digest algorithm, a counter-signature's time and signer, and
/// (when checked) whether the image's digest is the one that was signed.
struct SignatureInfo {
    std::string m_strSigner;           ///< the signer certificate's subject (RFC 2253)
    std::string m_strIssuer;           ///< its issuer
    std::string m_strDigestAlgorithm;  ///< "SHA256", "SHA1", ...
    /// A counter-signature's time (a PKCS #9 counter-signature's signing
    /// time, an RFC 3161 timestamp's genTime), its signer's subject, and
    /// which of the two it is.
    std::string m_strCounterSigned;
    std::string m_strCounterSigner;
    bool m_bRfc3161 = false;
    /// Why a counter-signature that is there cannot be read.
    std::string m_strCounterSignatureError;
    /// Why the signature could not be read (the other texts are then empty).
    std::string m_strError;
    enum class Digest { NotChecked, Matches, DoesNotMatch };
    Digest m_eDigest = Digest::NotChecked;
    /// The digest the signature signs, for the check.
    std::vector<uint8_t> m_vecSignedDigest;
    /// With roots given: whether the signature and its chain verify against
    /// them, and when not, why (the chain's verification's words, with the
    /// failing certificate). The chain is verified at the counter-signature's
    /// time (m_strTrustedAt) when the counter-signature verifies against the
    /// same roots, else now (m_strTimestampNotUsed says why, when there is one).
    std::optional<bool> m_optTrusted;
    std::string m_strTrustError;
    std::string m_strTrustedAt;
    std::string m_strTimestampNotUsed;
    /// Where it is: the certificate table's Authenticode entry (1 for the
    /// first), and the signature it is nested in (an index into the list
    /// CAuthenticode::All gives; none for an entry's own).
    size_t m_nTableEntry = 1;
    std::optional<size_t> m_optNestedIn;
    bool operator==(const SignatureInfo&) const = default;
};

/// Every signature of a module: its certificate table's entries in order,
/// each followed by the signatures nested in it.
struct SignatureSet {
    std::vector<SignatureInfo> m_vecItems;
    /// More than CAuthenticode::kMaxSignatures: the rest are not read.
    bool m_bMore = false;
};

/// Reads the Authenticode signature of an image with OpenSSL: a library of
/// its own, so that the analysis core stays standard C++ only. No trust is
/// decided without roots: the signer is shown as the signature names it.
class CAuthenticode {
public:
    /// Signatures read at most of one module, nested ones included.
    static constexpr size_t kMaxSignatures = 16;

    /// The signature of a module as its record keeps it; none when it has no
    /// certificate table. With verify, the digest of its file is computed
    /// (the whole file is read) and compared with the signed one. With
    /// trustFile (a PEM file of root certificates), the signature and its
    /// chain are verified against those roots, and only those.
    static std::optional<SignatureInfo> Of(const ModuleInfo& module, bool verify,
                                           const std::string& trustFile = {});
    /// All its signatures, checked as Of checks the first (which is the
    /// first of them); empty when it has no certificate table. The file is
    /// read once for all their digests.
    static SignatureSet All(const ModuleInfo& module, bool verify,
                            const std::string& trustFile = {});
    /// What the PKCS #7 SignedData in bytes says (m_strError when it cannot
    /// be read); nested (when given) gets the DER of the signatures nested
    /// in it, at most kMaxSignatures.
    static SignatureInfo Parse(const std::vector<uint8_t>& bytes, const std::string& trustFile = {},
                               std::vector<std::vector<uint8_t>>* nested = nullptr);
    /// Computes image's Authenticode digest and says whether it is the signed one.
    static void CheckDigest(SignatureInfo& info, const CImageView& image);
    /// The same for several signatures, with one reading of the file.
    static void CheckDigests(std::vector<SignatureInfo>& infos, const CImageView& image);
    /// "digest matches", "digest does not match: the file was changed after
    /// signing" or "digest not checked".
    static std::string DigestText(const SignatureInfo& info);
    /// One line for a person: "signed by X; digest matches", "signed by X;
    /// digest does not match: the file was changed after signing", "signed by
    /// X; digest not checked", or why it could not be read.
    static std::string Summary(const SignatureInfo& info);
    /// The verdict of a check against roots (with m_optTrusted): "trusted: it
    /// and its chain verify against the given roots", "trusted at the
    /// timestamp TIME: ...", "not trusted: WHY", ...
    static std::string TrustText(const SignatureInfo& info);
    /// Why trustFile gives no roots to verify against; empty when it does.
    static std::string RootsError(const std::string& trustFile);
    /// Where it is, for a signature after the first: "nested in signature
    /// N", "certificate table entry N".
    static std::string PlaceText(const SignatureInfo& info);
};
