#include "analysis/signature/FileDigest.h"

#include "analysis/signature/SignatureBackend.h"

std::string CFileDigest::Sha256(const std::string& path, std::string& error, struct stat* opened) {
    const CSignatureBackend* backend = CSignatureBackend::Get(error);
    return backend ? backend->Sha256(path, error, opened) : std::string();
}
