#pragma once

#include <string>

/// The SHA-256 of a whole file, by OpenSSL (in the signature library).
class CFileDigest {
public:
    /// The digest of the regular file at path in 64 lower-case hexadecimal
    /// digits; empty, with why in error, when it cannot be read.
    static std::string Sha256(const std::string& path, std::string& error);
};
