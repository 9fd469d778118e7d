#include "analysis/signature/Authenticode.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

#include "analysis/pe/CertificateTable.h"
#include "analysis/pe/PeFormat.h"

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

std::string NameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::string TimeText(const ASN1_TIME* time) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !ASN1_TIME_print(bio.get(), time)) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// One DER element: its tag, and where its contents are.
struct Der {
    uint8_t m_nTag = 0;
    const uint8_t* m_pHeader = nullptr;
    const uint8_t* m_pContents = nullptr;
    size_t m_nLength = 0;
    const uint8_t* End() const { return m_pContents + m_nLength; }
};

// The element at p, inside [p, end); none when it does not fit.
std::optional<Der> ReadDer(const uint8_t* p, const uint8_t* end) {
    if (end - p < 2) return std::nullopt;
    Der der;
    der.m_pHeader = p;
    der.m_nTag = *p++;
    size_t length = *p++;
    if (length & 0x80) {
        const size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 4 || static_cast<size_t>(end - p) < bytes) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | *p++;
    }
    if (length > static_cast<size_t>(end - p)) return std::nullopt;
    der.m_pContents = p;
    der.m_nLength = length;
    return der;
}

// SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo },
// DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING }: the
// algorithm's OID element and the digest.
bool SignedDigest(const ASN1_TYPE* content, std::vector<uint8_t>& oid,
                  std::vector<uint8_t>& digest) {
    if (!content || content->type != V_ASN1_SEQUENCE) return false;
    const uint8_t* data = content->value.sequence->data;
    const uint8_t* end = data + content->value.sequence->length;
    const std::optional<Der> outer = ReadDer(data, end);
    if (!outer || outer->m_nTag != 0x30) return false;
    const std::optional<Der> first = ReadDer(outer->m_pContents, outer->End());
    if (!first) return false;
    const std::optional<Der> info = ReadDer(first->End(), outer->End());
    if (!info || info->m_nTag != 0x30) return false;
    const std::optional<Der> algorithm = ReadDer(info->m_pContents, info->End());
    if (!algorithm || algorithm->m_nTag != 0x30) return false;
    const std::optional<Der> id = ReadDer(algorithm->m_pContents, algorithm->End());
    const std::optional<Der> value = ReadDer(algorithm->End(), info->End());
    if (!id || id->m_nTag != 0x06 || !value || value->m_nTag != 0x04) return false;
    oid.assign(id->m_pHeader, id->End());
    digest.assign(value->m_pContents, value->End());
    return true;
}

// Verifies the signature over its content (SpcIndirectDataContent, without
// its own SEQUENCE header, as Authenticode signs it) and the signer's chain
// against the roots of trustFile alone; any purpose, as code signing's
// extended key usage is not what is asked.
void Trust(PKCS7* p7, const std::string& trustFile, SignatureInfo& info) {
    info.m_optTrusted = false;
    std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), trustFile.c_str()) != 1) {
        info.m_strTrustError = "the roots in " + trustFile + " cannot be read";
        return;
    }
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    const ASN1_TYPE* content = p7->d.sign->contents->d.other;
    const uint8_t* data = content->value.sequence->data;
    const std::optional<Der> outer = ReadDer(data, data + content->value.sequence->length);
    if (!outer) {
        info.m_strTrustError = "the signed content cannot be read";
        return;
    }
    BioPtr signedContent(BIO_new_mem_buf(outer->m_pContents, static_cast<int>(outer->m_nLength)));
    ERR_clear_error();
    if (PKCS7_verify(p7, nullptr, store.get(), signedContent.get(), nullptr, PKCS7_BINARY) == 1) {
        info.m_optTrusted = true;
        return;
    }
    const unsigned long error = ERR_peek_last_error();
    char text[256] = {};
    ERR_error_string_n(error, text, sizeof text);
    info.m_strTrustError = error ? text : "the signature does not verify";
    ERR_clear_error();
}

}  // namespace

std::optional<SignatureInfo> CAuthenticode::Of(const ModuleInfo& module, bool verify,
                                               const std::string& trustFile) {
    if (module.m_vecSignature.empty()) {
        if (module.m_strSignatureError.empty()) return std::nullopt;
        SignatureInfo broken;
        broken.m_strError = module.m_strSignatureError;
        return broken;
    }
    SignatureInfo info = Parse(module.m_vecSignature, trustFile);
    if (verify && info.m_strError.empty())
        if (const std::optional<CImageView> image = CImageView::Open(module.m_strPath))
            CheckDigest(info, *image);
    return info;
}

SignatureInfo CAuthenticode::Parse(const std::vector<uint8_t>& bytes,
                                   const std::string& trustFile) {
    SignatureInfo info;
    const unsigned char* p = bytes.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
        info.m_strError = "the signature is not a PKCS #7 SignedData that can be read";
        return info;
    }
    // The signer: the certificate its signer info names.
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7.get());
    PKCS7_SIGNER_INFO* signerInfo = signerInfos && sk_PKCS7_SIGNER_INFO_num(signerInfos) > 0
                                        ? sk_PKCS7_SIGNER_INFO_value(signerInfos, 0)
                                        : nullptr;
    if (STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0)) {
        if (sk_X509_num(signers) > 0) {
            X509* signer = sk_X509_value(signers, 0);
            info.m_strSigner = NameText(X509_get_subject_name(signer));
            info.m_strIssuer = NameText(X509_get_issuer_name(signer));
        }
        sk_X509_free(signers);
    }
    if (info.m_strSigner.empty()) {
        info.m_strError = "the signature names no signer certificate that it holds";
        return info;
    }
    // A counter-signature (PKCS #9) carries the time of signing; an RFC 3161
    // timestamp is said to be there.
    if (signerInfo) {
        if (ASN1_TYPE* counter = PKCS7_get_attribute(signerInfo, NID_pkcs9_countersignature);
            counter && counter->type == V_ASN1_SEQUENCE) {
            const unsigned char* c = counter->value.sequence->data;
            if (PKCS7_SIGNER_INFO* csi =
                    d2i_PKCS7_SIGNER_INFO(nullptr, &c, counter->value.sequence->length)) {
                if (ASN1_TYPE* at = PKCS7_get_signed_attribute(csi, NID_pkcs9_signingTime);
                    at && (at->type == V_ASN1_UTCTIME || at->type == V_ASN1_GENERALIZEDTIME))
                    info.m_strCounterSigned = TimeText(at->value.utctime);
                PKCS7_SIGNER_INFO_free(csi);
            }
        }
        if (info.m_strCounterSigned.empty()) {
            ASN1_OBJECT* rfc3161 = OBJ_txt2obj("1.3.6.1.4.1.311.3.3.1", 1);
            if (rfc3161 && PKCS7_get_attribute(signerInfo, OBJ_obj2nid(rfc3161)))
                info.m_strCounterSigned = "RFC 3161 timestamp";
            ASN1_OBJECT_free(rfc3161);
        }
    }
    std::vector<uint8_t> oid;
    if (!SignedDigest(p7->d.sign->contents->d.other, oid, info.m_vecSignedDigest)) {
        info.m_strError = "the signature's content is not an Authenticode digest";
        return info;
    }
    const unsigned char* o = oid.data();
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &o, static_cast<long>(oid.size()));
    const int nid = object ? OBJ_obj2nid(object) : NID_undef;
    ASN1_OBJECT_free(object);
    info.m_strDigestAlgorithm = nid != NID_undef ? OBJ_nid2sn(nid) : "unknown";
    if (!trustFile.empty()) Trust(p7.get(), trustFile, info);
    return info;
}

void CAuthenticode::CheckDigest(SignatureInfo& info, const CImageView& image) {
    const EVP_MD* md = EVP_get_digestbyname(info.m_strDigestAlgorithm.c_str());
    if (!md) return;
    // The whole file but the checksum, the certificate directory entry and
    // the certificate table, read in pieces.
    std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) return;
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& [from, to] : CCertificateTable::DigestRanges(image))
        for (uint64_t at = from; at < to;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            if (!image.ReadFileBytes(at, buffer.data(), n)) return;
            EVP_DigestUpdate(ctx.get(), buffer.data(), n);
            at += n;
        }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), digest, &length)) return;
    info.m_eDigest = length == info.m_vecSignedDigest.size() &&
                             std::equal(digest, digest + length, info.m_vecSignedDigest.begin())
                         ? SignatureInfo::Digest::Matches
                         : SignatureInfo::Digest::DoesNotMatch;
}

std::string CAuthenticode::DigestText(const SignatureInfo& info) {
    switch (info.m_eDigest) {
        case SignatureInfo::Digest::Matches:
            return "digest matches";
        case SignatureInfo::Digest::DoesNotMatch:
            return "digest does not match: the file was changed after signing";
        case SignatureInfo::Digest::NotChecked:
            break;
    }
    return "digest not checked";
}

std::string CAuthenticode::Summary(const SignatureInfo& info) {
    if (!info.m_strError.empty()) return "unreadable: " + info.m_strError;
    return "signed by " + info.m_strSigner + "; " + DigestText(info);
}
