#include "cli/forms/ExitStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "analysis/text/NameText.h"

int CExitStatus::Finished(int rc) {
    // errno still tells why the first write that failed did.
    std::cout.flush();
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed) return rc;
    const int error = errno;
    std::cerr << "ornavue-cli: the report could not be written"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return kUsage;
}

int CExitStatus::Worse(int a, int b) {
    const auto rank = [](int rc) {
        switch (rc) {
            case kAllFound:
                return 0;
            case kLacksMitigation:
                return 1;
            case kSomethingMissing:
                return 2;
            default:
                return 3;
        }
    };
    return rank(a) >= rank(b) ? a : b;
}

namespace {
// Set once, where the command line is read, before any form runs.
bool g_bQuiet = false;
}  // namespace

void CExitStatus::SetQuiet() { g_bQuiet = true; }

void CExitStatus::Warn(const std::string& line) {
    if (g_bQuiet) return;
    std::cerr << "ornavue-cli: " << CNameText::Escaped(line) << "\n";
}
