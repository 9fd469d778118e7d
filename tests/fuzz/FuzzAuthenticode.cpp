// Signature reading and verification on fuzzed bytes: the input's first
// part is a module (every signature of its certificate table read as the
// analysis reads them, the signatures nested in each, their digests
// checked), the second a PKCS #7 SignedData parsed as it stands (its
// counter-signature or timestamp token, its nested signatures), the third a
// PEM file of roots it and its timestamp are verified against. Each gives a
// summary a person can read, or why it cannot.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/pe/CertificateTable.h"
#include "analysis/pe/ImageView.h"
#include "analysis/signature/Authenticode.h"
#include "analysis/text/NameText.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void CheckSummary(const SignatureInfo& info) {
    const std::string summary = CAuthenticode::Summary(info);
    if (summary.empty()) __builtin_trap();
    if (!info.m_strError.empty() && (!info.m_strSigner.empty() || !info.m_vecSignedDigest.empty()))
        __builtin_trap();  // a signature not read says only why
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CScratchFolder& folder = fuzz::CScratchFolder::Get();
    const auto parts = fuzz::Split(data, size, 3);
    const std::string roots = folder.Path() + "roots.pem";
    folder.Write("roots.pem", parts.size() > 2 ? parts[2] : std::span<const uint8_t>());

    const auto bytes =
        std::make_shared<const std::vector<uint8_t>>(parts[0].begin(), parts[0].end());
    if (const auto image = CImageView::FromBytes(bytes)) {
        std::string error;
        const std::vector<uint8_t> signature = CCertificateTable::Signature(*image, error);
        if (signature.size() > CCertificateTable::kMaxBytes) __builtin_trap();
        CCertificateTable::DigestRanges(*image);
        if (!signature.empty()) {
            SignatureInfo info = CAuthenticode::Parse(signature);
            if (info.m_strError.empty()) CAuthenticode::CheckDigest(info, *image);
            CheckSummary(info);
        }
        // Every entry, and what is nested in each, read as CAuthenticode::All
        // reads them, with one reading of the image for all the digests.
        std::vector<std::vector<uint8_t>> pending = CCertificateTable::Signatures(*image, error);
        if (pending.size() > CCertificateTable::kMaxCertificates) __builtin_trap();
        std::vector<SignatureInfo> all;
        while (!pending.empty() && all.size() < CAuthenticode::kMaxSignatures) {
            std::vector<std::vector<uint8_t>> nested;
            all.push_back(CAuthenticode::Parse(pending.back(), {}, &nested));
            pending.pop_back();
            if (nested.size() > CAuthenticode::kMaxSignatures + 1) __builtin_trap();
            for (auto& inner : nested) pending.push_back(std::move(inner));
        }
        CAuthenticode::CheckDigests(all, *image);
        for (const SignatureInfo& info : all) CheckSummary(info);
    }
    if (parts.size() > 1) {
        const std::vector<uint8_t> p7(parts[1].begin(), parts[1].end());
        CheckSummary(CAuthenticode::Parse(p7));
        std::vector<std::vector<uint8_t>> nested;
        const SignatureInfo trusted = CAuthenticode::Parse(p7, roots, &nested);
        CheckSummary(trusted);
        if (trusted.m_optTrusted == false && trusted.m_strTrustError.empty()) __builtin_trap();
        // A timestamp is used only when it verifies, and then it is its time.
        if (!trusted.m_strTrustedAt.empty() &&
            (trusted.m_strTrustedAt != trusted.m_strCounterSigned ||
             !trusted.m_strTimestampNotUsed.empty()))
            __builtin_trap();
        if (!trusted.m_strCounterSignatureError.empty() && !trusted.m_strCounterSigned.empty())
            __builtin_trap();  // a counter-signature not read gives no time
        if (trusted.m_optTrusted) CAuthenticode::TrustText(trusted);
        for (const std::vector<uint8_t>& inner : nested)
            CheckSummary(CAuthenticode::Parse(inner, roots));
    }
    return 0;
}
