/*
 * Declares the signature backend that works through libcrypto: every operation is a const override
 * and the class adds no fields of its own, so the trust file is handed in with each call that
 * takes one.
 */
#pragma once

#include "analysis/signature/SignatureBackend.h"

/// Signatures and digests by OpenSSL's libcrypto.
class COpenSslBackend final : public CSignatureBackend {
public:
    SignatureInfo Parse(const std::vector<uint8_t>& bytes, const std::string& trustFile,
                        std::vector<std::vector<uint8_t>>* nested) const override;
    SignatureSet All(const ModuleInfo& module, const std::string& trustFile) const override;
    void CheckDigests(std::vector<SignatureInfo>& infos, const CImageView& image) const override;
    std::string RootsError(const std::string& trustFile) const override;
    std::string Sha256(const std::string& path, std::string& error,
                       struct stat* opened) const override;
};
