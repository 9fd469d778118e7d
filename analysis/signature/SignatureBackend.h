#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/module/ModuleInfo.h"
#include "analysis/pe/ImageView.h"
#include "analysis/signature/Authenticode.h"

/// What reading signatures and file digests needs of a cryptography library.
/// The implementation (on OpenSSL) is a module of its own, loaded by the
/// first run that reads a certificate table or hashes a file: the runs that
/// do neither, nearly all of them, never load or relocate the library.
class CSignatureBackend {
public:
    virtual ~CSignatureBackend() = default;

    /// What the PKCS #7 SignedData in bytes says; see CAuthenticode::Parse.
    virtual SignatureInfo Parse(const std::vector<uint8_t>& bytes, const std::string& trustFile,
                                std::vector<std::vector<uint8_t>>* nested) const = 0;
    /// Every signature of a module with a certificate table, nested ones
    /// included, at most CAuthenticode::kMaxSignatures, digests not checked;
    /// the roots of trustFile are read once for all.
    virtual SignatureSet All(const ModuleInfo& module, const std::string& trustFile) const = 0;
    /// Computes image's Authenticode digests, one reading of the file.
    virtual void CheckDigests(std::vector<SignatureInfo>& infos, const CImageView& image) const = 0;
    /// Why trustFile gives no roots; empty when it does.
    virtual std::string RootsError(const std::string& trustFile) const = 0;
    /// See CFileDigest::Sha256.
    virtual std::string Sha256(const std::string& path, std::string& error,
                               struct stat* opened) const = 0;

    /// The backend, loaded at the first call (thread-safe); none, with why
    /// in error, when its module cannot be loaded.
    static const CSignatureBackend* Get(std::string& error);
};
