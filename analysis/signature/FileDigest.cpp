#include "analysis/signature/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/search/FileProbe.h"

std::string CFileDigest::Sha256(const std::string& path, std::string& error, struct stat* opened) {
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
