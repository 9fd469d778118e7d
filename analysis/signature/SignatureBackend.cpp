#include "analysis/signature/SignatureBackend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <climits>

extern "C" {
/// The entry point of the backend module; also linked in directly when the
/// build puts the backend in the program itself.
const CSignatureBackend* ornavue_signature_backend();
}

namespace {

struct Loaded {
    const CSignatureBackend* m_pBackend = nullptr;
    std::string m_strError;
};

#ifndef ORNAVUE_SIGNATURE_STATIC
// The folder the running program is in.
std::string ProgramFolder() {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#endif

Loaded Load() {
    Loaded loaded;
#ifdef ORNAVUE_SIGNATURE_STATIC
    loaded.m_pBackend = ornavue_signature_backend();
#else
    // Beside the program as it is installed (bin/ and lib/.../ornavue/ share a
    // parent) and in the build tree, whose programs are one folder down;
    // then where the build installs it.
    std::vector<std::string> candidates;
    if (const std::string folder = ProgramFolder(); !folder.empty())
        candidates.push_back(folder + "/" ORNAVUE_SIGNATURE_RELATIVE "/" ORNAVUE_SIGNATURE_FILE);
    candidates.push_back(ORNAVUE_SIGNATURE_INSTALLED "/" ORNAVUE_SIGNATURE_FILE);
    std::string why;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), R_OK) != 0) continue;
        void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = ::dlerror();
            why = candidate + ": " + (error ? error : "it cannot be loaded");
            continue;
        }
        using Entry = const CSignatureBackend* (*)();
        if (const auto entry =
                reinterpret_cast<Entry>(::dlsym(handle, "ornavue_signature_backend"))) {
            loaded.m_pBackend = entry();
            return loaded;
        }
        why = candidate + ": it is not the signature module of this build";
    }
    loaded.m_strError =
        "signatures cannot be read: " +
        (why.empty() ? std::string(ORNAVUE_SIGNATURE_FILE " is not installed (looked for it in ") +
                           ORNAVUE_SIGNATURE_INSTALLED ")"
                     : why);
#endif
    return loaded;
}

}  // namespace

const CSignatureBackend* CSignatureBackend::Get(std::string& error) {
    static const Loaded loaded = Load();
    if (!loaded.m_pBackend) error = loaded.m_strError;
    return loaded.m_pBackend;
}
