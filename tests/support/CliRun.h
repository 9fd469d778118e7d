#pragma once
// Runs ornavue-cli (the test's ORNAVUE_CLI) as a script would, and keeps
// what it wrote and its exit status.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PeBuilder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace testpe {

struct CliRun {
    int m_nExit = -1;
    std::string m_strOut;
    std::string m_strErr;
};

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs ornavue-cli with args; prefix (such as a command that changes the
// user) comes before it.
inline CliRun Cli(const std::string& args, const std::string& prefix = {}) {
    CTempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    const std::string cmd = prefix + std::string(ORNAVUE_CLI) + " " + args + " >" +
                            Quote(dir / "out") + " 2>" + Quote(dir / "err");
    CScopedEnv path("Path", std::nullopt);
    const int status = std::system(cmd.c_str());
    CliRun run;
    run.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
    run.m_strOut = text(ReadFile(dir / "out"));
    run.m_strErr = text(ReadFile(dir / "err"));
    return run;
}

}  // namespace testpe
