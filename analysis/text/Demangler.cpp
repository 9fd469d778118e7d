/*
 * Picks a demangler by the first characters of the name, a question mark for MSVC and _Z or __Z
 * for Itanium, and turns each refusal or failure into an empty string.
 */
#include "analysis/text/Demangler.h"

#include <llvm/Demangle/Demangle.h>

#include <cstdlib>
#include <memory>

namespace {

// LLVM's demanglers return a malloc'ed buffer, so it has to be released with free, not delete.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

std::string CDemangler::Undecorate(std::string_view name) {
    if (name.size() < 3 || name.size() > kMaxLength) return {};
    const std::string text(name);
    int status = 0;
    std::unique_ptr<char, FreeDeleter> out;
    if (text[0] == '?') {
        out.reset(llvm::microsoftDemangle(text.c_str(), nullptr, nullptr, nullptr, &status));
    } else {
        // Itanium names start with _Z; 32-bit symbols add one underscore.
        size_t skip = 0;
        if (text.compare(0, 3, "__Z") == 0) skip = 1;
        if (text.compare(skip, 2, "_Z") != 0) return {};
        out.reset(llvm::itaniumDemangle(text.c_str() + skip, nullptr, nullptr, &status));
    }
    if (status != llvm::demangle_success || !out) return {};
    std::string result(out.get());
    // A result equal to the input undecorated nothing, so it counts as none.
    return result == text ? std::string() : result;
}
