#pragma once

#include <sys/stat.h>

#include <string>

/// The SHA-256 of a whole file, by OpenSSL (in the signature library).
class CFileDigest {
public:
    /// The digest of the regular file at path in 64 lower-case hexadecimal
    /// digits; empty, with why in error, when it cannot be read. Exactly the
    /// size the file has when it is opened is read: a file that grows
    /// meanwhile (or one that never ends, as a /proc file) is hashed as it
    /// was then, one that shrinks is an error. opened (when given) gets the
    /// file's stat as it was opened: the size and time the digest is of.
    static std::string Sha256(const std::string& path, std::string& error,
                              struct stat* opened = nullptr);
};
