#include "analysis/signature/Authenticode.h"

#include "analysis/signature/SignatureBackend.h"

namespace {

// A signature that cannot be read because the backend cannot be loaded.
SignatureInfo Unreadable(const std::string& why) {
    SignatureInfo info;
    info.m_strError = why;
    return info;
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

SignatureSet CAuthenticode::All(const ModuleInfo& module, bool verify,
                                const std::string& trustFile) {
    SignatureSet set;
    if (module.m_vecSignature.empty()) {
        if (const std::optional<SignatureInfo> broken = Of(module, false))
            set.m_vecItems.push_back(*broken);
        return set;
    }
    std::string why;
    const CSignatureBackend* backend = CSignatureBackend::Get(why);
    if (!backend) {
        set.m_vecItems.push_back(Unreadable(why));
        return set;
    }
    set = backend->All(module, trustFile);
    if (verify)
        if (const std::optional<CImageView> image = CImageView::Open(module.m_strPath))
            backend->CheckDigests(set.m_vecItems, *image);
    return set;
}

SignatureInfo CAuthenticode::Parse(const std::vector<uint8_t>& bytes, const std::string& trustFile,
                                   std::vector<std::vector<uint8_t>>* nested) {
    std::string why;
    const CSignatureBackend* backend = CSignatureBackend::Get(why);
    return backend ? backend->Parse(bytes, trustFile, nested) : Unreadable(why);
}

void CAuthenticode::CheckDigest(SignatureInfo& info, const CImageView& image) {
    std::vector<SignatureInfo> one{std::move(info)};
    CheckDigests(one, image);
    info = std::move(one.front());
}

void CAuthenticode::CheckDigests(std::vector<SignatureInfo>& infos, const CImageView& image) {
    std::string why;
    if (const CSignatureBackend* backend = CSignatureBackend::Get(why))
        backend->CheckDigests(infos, image);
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

std::string CAuthenticode::TrustText(const SignatureInfo& info) {
    if (!info.m_optTrusted) return {};
    std::string when;
    if (!info.m_strTrustedAt.empty())
        when = " at the timestamp " + info.m_strTrustedAt;
    else if (!info.m_strTimestampNotUsed.empty())
        when = " now";
    std::string text = *info.m_optTrusted
                           ? "trusted" + when + ": it and its chain verify against the given roots"
                           : "not trusted" + when + ": " + info.m_strTrustError;
    if (!info.m_strTimestampNotUsed.empty())
        text += "; the timestamp is not used: " + info.m_strTimestampNotUsed;
    return text;
}

std::string CAuthenticode::RootsError(const std::string& trustFile) {
    std::string why;
    const CSignatureBackend* backend = CSignatureBackend::Get(why);
    return backend ? backend->RootsError(trustFile) : why;
}

std::string CAuthenticode::PlaceText(const SignatureInfo& info) {
    if (info.m_optNestedIn) return "nested in signature " + std::to_string(*info.m_optNestedIn + 1);
    return "certificate table entry " + std::to_string(info.m_nTableEntry);
}
