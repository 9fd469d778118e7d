#include "analysis/signature/openssl/OpenSslBackend.h"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "analysis/pe/CertificateTable.h"
#include "analysis/pe/PeFormat.h"
#include "analysis/search/FileProbe.h"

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

// The roots of a trust file, loaded once for every signature of a module.
struct Roots {
    std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>> m_store;
    std::string m_strError;  ///< why they cannot be read
};

Roots LoadRoots(const std::string& trustFile) {
    Roots roots;
    roots.m_store.reset(X509_STORE_new());
    if (!roots.m_store || X509_STORE_load_file(roots.m_store.get(), trustFile.c_str()) != 1) {
        roots.m_strError = "the roots in " + trustFile + " cannot be read";
        roots.m_store.reset();
        ERR_clear_error();
        return roots;
    }
    // Any purpose: code signing's extended key usage is not what is asked.
    X509_STORE_set_purpose(roots.m_store.get(), X509_PURPOSE_ANY);
    return roots;
}

// OpenSSL's reason for the last error, in words; fallback without one.
std::string LastErrorReason(const char* fallback) {
    const unsigned long error = ERR_peek_last_error();
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    ERR_clear_error();
    return reason ? reason : fallback;
}

// Verifies the chain of cert (with untrusted as the certificates that may
// lie between) against roots, at the time at when given, else now: empty
// when it verifies, else why, with the certificate it fails at.
std::string ChainError(X509_STORE* roots, X509* cert, STACK_OF(X509) * untrusted,
                       std::optional<int64_t> at) {
    std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>> ctx(
        X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), roots, cert, untrusted) != 1) {
        ERR_clear_error();
        return "the chain cannot be built";
    }
    if (at) X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), *at);
    if (X509_verify_cert(ctx.get()) == 1) return {};
    const int error = X509_STORE_CTX_get_error(ctx.get());
    std::string why = X509_verify_cert_error_string(error);
    if (const X509* failing = X509_STORE_CTX_get_current_cert(ctx.get()))
        why += " (depth " + std::to_string(X509_STORE_CTX_get_error_depth(ctx.get())) + ": " +
               NameText(X509_get_subject_name(failing)) + ")";
    ERR_clear_error();
    return why;
}

std::optional<int64_t> Seconds(const ASN1_TIME* time) {
    struct tm tm {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return static_cast<int64_t>(timegm(&tm));
}

// The DER of an attribute value that is a SEQUENCE (a ContentInfo, a SignerInfo).
std::vector<uint8_t> SequenceBytes(const ASN1_TYPE* value) {
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) return {};
    const ASN1_STRING* s = value->value.sequence;
    return std::vector<uint8_t>(s->data, s->data + s->length);
}

// Every value of the unsigned attributes of signerInfo with the OID text
// oid, at most limit.
std::vector<const ASN1_TYPE*> UnsignedValues(PKCS7_SIGNER_INFO* signerInfo, const char* oid,
                                             size_t limit) {
    std::vector<const ASN1_TYPE*> out;
    std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>> object(
        OBJ_txt2obj(oid, 1));
    const STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_attributes(signerInfo);
    if (!object || !attributes) return out;
    for (int at = X509at_get_attr_by_OBJ(attributes, object.get(), -1);
         at >= 0 && out.size() < limit; at = X509at_get_attr_by_OBJ(attributes, object.get(), at))
        if (X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, at))
            for (int i = 0; i < X509_ATTRIBUTE_count(attribute) && out.size() < limit; ++i)
                out.push_back(X509_ATTRIBUTE_get0_type(attribute, i));
    return out;
}

// The digest, by the algorithm algorithm names, of the signature value a
// counter-signature signs.
std::optional<std::vector<uint8_t>> DigestOf(const ASN1_OBJECT* algorithm,
                                             const ASN1_OCTET_STRING* value) {
    const EVP_MD* md = EVP_get_digestbyobj(algorithm);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || !value ||
        !EVP_Digest(value->data, static_cast<size_t>(value->length), digest, &length, md, nullptr))
        return std::nullopt;
    return std::vector<uint8_t>(digest, digest + length);
}

// What a counter-signature is, as read; with roots, whether it verifies.
struct Counter {
    Pkcs7Ptr m_token;  // an RFC 3161 timestamp token
    std::unique_ptr<PKCS7_SIGNER_INFO, Deleter<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>>
        m_signerInfo;           // a PKCS #9 counter-signature
    X509* m_pSigner = nullptr;  // its certificate (owned by the token or the signature)
    std::optional<int64_t> m_optTime;
};

// An RFC 3161 timestamp: a SignedData whose content is a TSTInfo.
void ReadTimestamp(const ASN1_TYPE* value, SignatureInfo& info, Counter& counter) {
    info.m_bRfc3161 = true;
    const std::vector<uint8_t> bytes = SequenceBytes(value);
    const unsigned char* p = bytes.data();
    counter.m_token.reset(bytes.empty() ? nullptr
                                        : d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (!counter.m_token || !PKCS7_type_is_signed(counter.m_token.get()) ||
        !counter.m_token->d.sign || !counter.m_token->d.sign->contents) {
        info.m_strCounterSignatureError =
            "the RFC 3161 timestamp is not a SignedData that can be read";
        counter.m_token.reset();
        ERR_clear_error();
        return;
    }
    std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>> tst(
        PKCS7_to_TS_TST_INFO(counter.m_token.get()));
    const ASN1_GENERALIZEDTIME* genTime = tst ? TS_TST_INFO_get_time(tst.get()) : nullptr;
    if (!genTime) {
        info.m_strCounterSignatureError =
            "the RFC 3161 timestamp holds no TSTInfo that can be read";
        counter.m_token.reset();
        ERR_clear_error();
        return;
    }
    if (STACK_OF(X509)* signers = PKCS7_get0_signers(counter.m_token.get(), nullptr, 0)) {
        if (sk_X509_num(signers) > 0) counter.m_pSigner = sk_X509_value(signers, 0);
        sk_X509_free(signers);
    }
    ERR_clear_error();
    info.m_strCounterSigned = TimeText(genTime);
    counter.m_optTime = Seconds(genTime);
    if (counter.m_pSigner)
        info.m_strCounterSigner = NameText(X509_get_subject_name(counter.m_pSigner));
}

// A PKCS #9 counter-signature: a SignerInfo over the signature, by a
// certificate the signature holds.
void ReadCounterSignature(PKCS7* p7, const ASN1_TYPE* value, SignatureInfo& info,
                          Counter& counter) {
    const std::vector<uint8_t> bytes = SequenceBytes(value);
    const unsigned char* c = bytes.data();
    counter.m_signerInfo.reset(
        bytes.empty() ? nullptr
                      : d2i_PKCS7_SIGNER_INFO(nullptr, &c, static_cast<long>(bytes.size())));
    if (!counter.m_signerInfo) {
        ERR_clear_error();
        return;
    }
    if (ASN1_TYPE* at =
            PKCS7_get_signed_attribute(counter.m_signerInfo.get(), NID_pkcs9_signingTime);
        at && (at->type == V_ASN1_UTCTIME || at->type == V_ASN1_GENERALIZEDTIME)) {
        info.m_strCounterSigned = TimeText(at->value.utctime);
        counter.m_optTime = Seconds(at->value.utctime);
    }
    const PKCS7_ISSUER_AND_SERIAL* id = counter.m_signerInfo->issuer_and_serial;
    if (id && p7->d.sign->cert)
        counter.m_pSigner =
            X509_find_by_issuer_and_serial(p7->d.sign->cert, id->issuer, id->serial);
    if (counter.m_pSigner)
        info.m_strCounterSigner = NameText(X509_get_subject_name(counter.m_pSigner));
}

// Why the counter-signature of signerInfo cannot date the signature: its own
// signature, what it signs, or its chain (at its own time) against roots.
// Empty: it verifies.
std::string CounterError(PKCS7* p7, PKCS7_SIGNER_INFO* signerInfo, const Counter& counter,
                         X509_STORE* roots) {
    if (!counter.m_optTime) return "it gives no time that can be read";
    if (!counter.m_pSigner) return "it names no signer certificate that it holds";
    if (counter.m_token) {
        // The token's signature over its TSTInfo, then its imprint: the
        // digest of the signature value it stamps.
        if (PKCS7_verify(counter.m_token.get(), nullptr, roots, nullptr, nullptr,
                         PKCS7_NOVERIFY | PKCS7_NOCHAIN) != 1)
            return "its signature does not verify: " + LastErrorReason("no reason given");
        std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO, TS_TST_INFO_free>> tst(
            PKCS7_to_TS_TST_INFO(counter.m_token.get()));
        TS_MSG_IMPRINT* imprint = tst ? TS_TST_INFO_get_msg_imprint(tst.get()) : nullptr;
        const X509_ALGOR* algorithm = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
        const ASN1_OCTET_STRING* hashed = imprint ? TS_MSG_IMPRINT_get_msg(imprint) : nullptr;
        const auto digest =
            algorithm ? DigestOf(algorithm->algorithm, signerInfo->enc_digest) : std::nullopt;
        if (!digest || !hashed || digest->size() != static_cast<size_t>(hashed->length) ||
            !std::equal(digest->begin(), digest->end(), hashed->data))
            return "it is not a timestamp of this signature";
        return ChainError(roots, counter.m_pSigner, counter.m_token->d.sign->cert,
                          counter.m_optTime);
    }
    // The counter-signature's messageDigest is the digest of the signature
    // value; its signature is over its signed attributes.
    BioPtr md(BIO_new(BIO_f_md()));
    const EVP_MD* algorithm = EVP_get_digestbyobj(counter.m_signerInfo->digest_alg->algorithm);
    BIO* sink = BIO_new(BIO_s_null());
    if (!md || !algorithm || !sink || !BIO_set_md(md.get(), algorithm)) {
        BIO_free(sink);
        ERR_clear_error();
        return "its digest algorithm is not known";
    }
    BIO_push(md.get(), sink);
    BIO_write(md.get(), signerInfo->enc_digest->data, signerInfo->enc_digest->length);
    if (PKCS7_signatureVerify(md.get(), p7, counter.m_signerInfo.get(), counter.m_pSigner) != 1)
        return "its signature does not verify: " + LastErrorReason("no reason given");
    return ChainError(roots, counter.m_pSigner, p7->d.sign->cert, counter.m_optTime);
}

// Verifies the signature over its content (SpcIndirectDataContent, without
// its own SEQUENCE header, as Authenticode signs it), then the signer's chain
// against roots alone: at the counter-signature's time when that verifies
// too, else now.
void Trust(PKCS7* p7, PKCS7_SIGNER_INFO* signerInfo, X509* signer, const Counter* counter,
           const Roots& roots, SignatureInfo& info) {
    info.m_optTrusted = false;
    if (!roots.m_store) {
        info.m_strTrustError = roots.m_strError;
        return;
    }
    const ASN1_TYPE* content = p7->d.sign->contents->d.other;
    const uint8_t* data = content->value.sequence->data;
    const std::optional<Der> outer = ReadDer(data, data + content->value.sequence->length);
    if (!outer) {
        info.m_strTrustError = "the signed content cannot be read";
        return;
    }
    // Read through a buffer: given a memory BIO, PKCS7_verify copies it into
    // one of its own, which it does not free when the signature's digest
    // algorithm cannot be set up.
    BioPtr signedContent(
        BIO_push(BIO_new(BIO_f_buffer()),
                 BIO_new_mem_buf(outer->m_pContents, static_cast<int>(outer->m_nLength))));
    ERR_clear_error();
    if (PKCS7_verify(p7, nullptr, roots.m_store.get(), signedContent.get(), nullptr,
                     PKCS7_BINARY | PKCS7_NOVERIFY) != 1) {
        info.m_strTrustError =
            "the signature does not verify: " + LastErrorReason("no reason given");
        return;
    }
    std::optional<int64_t> at;
    if (counter) {
        info.m_strTimestampNotUsed = CounterError(p7, signerInfo, *counter, roots.m_store.get());
        if (info.m_strTimestampNotUsed.empty()) {
            at = counter->m_optTime;
            info.m_strTrustedAt = info.m_strCounterSigned;
        }
    }
    info.m_strTrustError = ChainError(roots.m_store.get(), signer, p7->d.sign->cert, at);
    info.m_optTrusted = info.m_strTrustError.empty();
}

// Parse, with roots loaded once (none: no trust is decided).
SignatureInfo ParseWith(const std::vector<uint8_t>& bytes, const Roots* roots,
                        std::vector<std::vector<uint8_t>>* nested) {
    SignatureInfo info;
    const unsigned char* p = bytes.data();
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign || !p7->d.sign->contents) {
        info.m_strError = "the signature is not a PKCS #7 SignedData that can be read";
        ERR_clear_error();
        return info;
    }
    // The signer: the certificate its signer info names.
    STACK_OF(PKCS7_SIGNER_INFO)* signerInfos = PKCS7_get_signer_info(p7.get());
    PKCS7_SIGNER_INFO* signerInfo = signerInfos && sk_PKCS7_SIGNER_INFO_num(signerInfos) > 0
                                        ? sk_PKCS7_SIGNER_INFO_value(signerInfos, 0)
                                        : nullptr;
    X509* signer = nullptr;
    if (STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0)) {
        if (sk_X509_num(signers) > 0) {
            signer = sk_X509_value(signers, 0);
            info.m_strSigner = NameText(X509_get_subject_name(signer));
            info.m_strIssuer = NameText(X509_get_issuer_name(signer));
        }
        sk_X509_free(signers);
    }
    ERR_clear_error();
    if (info.m_strSigner.empty()) {
        info.m_strError = "the signature names no signer certificate that it holds";
        return info;
    }
    // A counter-signature dates the signature: a PKCS #9 one, else an RFC
    // 3161 timestamp. Then the signatures nested in this one.
    std::optional<Counter> counter;
    if (signerInfo) {
        if (ASN1_TYPE* value = PKCS7_get_attribute(signerInfo, NID_pkcs9_countersignature);
            value && value->type == V_ASN1_SEQUENCE) {
            counter.emplace();
            ReadCounterSignature(p7.get(), value, info, *counter);
            if (info.m_strCounterSigned.empty()) counter.reset();
        }
        if (!counter)
            if (const std::vector<const ASN1_TYPE*> values =
                    UnsignedValues(signerInfo, "1.3.6.1.4.1.311.3.3.1", 1);
                !values.empty()) {
                info.m_strCounterSigned.clear();
                counter.emplace();
                ReadTimestamp(values.front(), info, *counter);
                if (!info.m_strCounterSignatureError.empty()) counter.reset();
            }
        if (nested)
            for (const ASN1_TYPE* value : UnsignedValues(signerInfo, "1.3.6.1.4.1.311.2.4.1",
                                                         CAuthenticode::kMaxSignatures + 1))
                nested->push_back(SequenceBytes(value));
    }
    std::vector<uint8_t> oid;
    if (!SignedDigest(p7->d.sign->contents->d.other, oid, info.m_vecSignedDigest)) {
        info = SignatureInfo{};
        info.m_strError = "the signature's content is not an Authenticode digest";
        return info;
    }
    const unsigned char* o = oid.data();
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &o, static_cast<long>(oid.size()));
    const int nid = object ? OBJ_obj2nid(object) : NID_undef;
    ASN1_OBJECT_free(object);
    ERR_clear_error();
    info.m_strDigestAlgorithm = nid != NID_undef ? OBJ_nid2sn(nid) : "unknown";
    if (roots && signerInfo)
        Trust(p7.get(), signerInfo, signer, counter ? &*counter : nullptr, *roots, info);
    else if (roots)
        info.m_optTrusted = false, info.m_strTrustError = "the signature has no signer info";
    return info;
}

}  // namespace

SignatureInfo COpenSslBackend::Parse(const std::vector<uint8_t>& bytes,
                                     const std::string& trustFile,
                                     std::vector<std::vector<uint8_t>>* nested) const {
    if (trustFile.empty()) return ParseWith(bytes, nullptr, nested);
    const Roots roots = LoadRoots(trustFile);
    return ParseWith(bytes, &roots, nested);
}

SignatureSet COpenSslBackend::All(const ModuleInfo& module, const std::string& trustFile) const {
    SignatureSet set;
    std::optional<Roots> roots;
    if (!trustFile.empty()) roots = LoadRoots(trustFile);
    // Each entry of the table, then the signatures nested in it, depth first,
    // as long as there is room.
    const auto add = [&](const std::vector<uint8_t>& bytes, size_t entry,
                         std::optional<size_t> nestedIn, auto& self) -> void {
        if (set.m_vecItems.size() >= CAuthenticode::kMaxSignatures) {
            set.m_bMore = true;
            return;
        }
        std::vector<std::vector<uint8_t>> nested;
        SignatureInfo info = ParseWith(bytes, roots ? &*roots : nullptr, &nested);
        info.m_nTableEntry = entry;
        info.m_optNestedIn = nestedIn;
        const size_t index = set.m_vecItems.size();
        set.m_vecItems.push_back(std::move(info));
        for (const std::vector<uint8_t>& inner : nested) self(inner, entry, index, self);
    };
    add(module.m_vecSignature, 1, std::nullopt, add);
    for (size_t i = 0; i < module.m_vecMoreSignatures.size(); ++i)
        add(module.m_vecMoreSignatures[i], i + 2, std::nullopt, add);
    if (!module.m_strMoreSignaturesError.empty()) {
        if (set.m_vecItems.size() < CAuthenticode::kMaxSignatures) {
            SignatureInfo broken;
            broken.m_strError = module.m_strMoreSignaturesError;
            broken.m_nTableEntry = module.m_vecMoreSignatures.size() + 2;
            set.m_vecItems.push_back(std::move(broken));
        } else {
            set.m_bMore = true;
        }
    }
    return set;
}

void COpenSslBackend::CheckDigests(std::vector<SignatureInfo>& infos,
                                   const CImageView& image) const {
    // One digest per algorithm the readable signatures name.
    using CtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
    std::vector<std::pair<std::string, CtxPtr>> digests;
    for (const SignatureInfo& info : infos) {
        if (!info.m_strError.empty()) continue;
        const EVP_MD* md = EVP_get_digestbyname(info.m_strDigestAlgorithm.c_str());
        if (!md || std::any_of(digests.begin(), digests.end(),
                               [&](const auto& d) { return d.first == info.m_strDigestAlgorithm; }))
            continue;
        CtxPtr ctx(EVP_MD_CTX_new());
        if (!ctx || !EVP_DigestInit_ex(ctx.get(), md, nullptr)) return;
        digests.emplace_back(info.m_strDigestAlgorithm, std::move(ctx));
    }
    if (digests.empty()) return;
    // The whole file but the checksum, the certificate directory entry and
    // the certificate table, read in pieces.
    std::vector<uint8_t> buffer(1 << 16);
    for (const auto& [from, to] : CCertificateTable::DigestRanges(image))
        for (uint64_t at = from; at < to;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), to - at));
            if (!image.ReadFileBytes(at, buffer.data(), n)) return;
            for (auto& digest : digests) EVP_DigestUpdate(digest.second.get(), buffer.data(), n);
            at += n;
        }
    for (auto& [name, ctx] : digests) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!EVP_DigestFinal_ex(ctx.get(), digest, &length)) continue;
        for (SignatureInfo& info : infos)
            if (info.m_strError.empty() && info.m_strDigestAlgorithm == name)
                info.m_eDigest =
                    length == info.m_vecSignedDigest.size() &&
                            std::equal(digest, digest + length, info.m_vecSignedDigest.begin())
                        ? SignatureInfo::Digest::Matches
                        : SignatureInfo::Digest::DoesNotMatch;
    }
}

std::string COpenSslBackend::RootsError(const std::string& trustFile) const {
    return LoadRoots(trustFile).m_strError;
}

std::string COpenSslBackend::Sha256(const std::string& path, std::string& error,
                                    struct stat* opened) const {
    error = CFileProbe::OpenForReadingError(path);
    if (!error.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return {};
    }
    // The size it has now is what is hashed, and no more.
    struct stat st {};
    if (const bool statted = ::fstat(fd, &st) == 0; !statted || !S_ISREG(st.st_mode)) {
        error = statted ? "not a regular file" : std::strerror(errno);
        ::close(fd);
        return {};
    }
    if (opened) *opened = st;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t at = 0;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) {
        ::close(fd);
        error = "no SHA-256";
        return {};
    }
    std::vector<unsigned char> buffer(1 << 16);
    while (at < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::string(std::strerror(errno))
                          : "the file changed while it was read (" + std::to_string(at) + " of " +
                                std::to_string(size) + " bytes)";
            ::close(fd);
            return {};
        }
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
        at += static_cast<uint64_t>(n);
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), digest, &length)) {
        error = "no SHA-256";
        return {};
    }
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

extern "C" __attribute__((visibility("default"))) const CSignatureBackend*
ornavue_signature_backend() {
    static const COpenSslBackend backend;
    return &backend;
}
