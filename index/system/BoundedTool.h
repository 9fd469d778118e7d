#pragma once

#include <string>
#include <vector>

/// Runs a program that reads an image for the profile maker (7-Zip listing or
/// extracting a file of an ISO image) directly, never through a shell, in a
/// process group of its own, with standard input and error on /dev/null, in
/// bounded time and output: past either, or when it exits, its whole group
/// is ended.
class CBoundedTool {
public:
    struct Limits {
        int m_nSeconds = 60;
        unsigned long long m_nOutputCap = 16u << 20;  ///< bytes of standard output, at most
    };
    struct Ran {
        bool m_bOk = false;               ///< it exited with status 0, within the limits
        std::string m_strWhy;             ///< why not, when not
        std::string m_strOut;             ///< what it printed, when not written to a file
        unsigned long long m_nBytes = 0;  ///< bytes of standard output read
    };
    /// Runs args[0] (found on $PATH) with the rest as its arguments; its
    /// standard output goes to outFd when that is not -1, else to m_strOut.
    static Ran Run(const std::vector<std::string>& args, const Limits& limits, int outFd = -1);
};
