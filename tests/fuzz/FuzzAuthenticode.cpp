// Signature reading and verification on fuzzed bytes: the input's first
// part is a module (its certificate table read as the analysis reads it, the
// signature parsed and its digest checked), the second a PKCS #7 SignedData
// parsed as it stands, the third a PEM file of roots it is verified against.
// Each gives a summary a person can read, or why it cannot.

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
    }
    if (parts.size() > 1) {
        const std::vector<uint8_t> p7(parts[1].begin(), parts[1].end());
        CheckSummary(CAuthenticode::Parse(p7));
        const SignatureInfo trusted = CAuthenticode::Parse(p7, roots);
        CheckSummary(trusted);
        if (trusted.m_optTrusted == false && trusted.m_strTrustError.empty()) __builtin_trap();
    }
    return 0;
}
