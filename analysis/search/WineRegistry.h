#pragma once

#include <string>
#include <utility>
#include <vector>

/// Reads values out of the text files in which Wine keeps a prefix's
/// registry (system.reg, user.reg): only string values, only of one key.
class CWineRegistry {
public:
    /// The string values ("name"="text" and "name"=str(2):"text") of key
    /// (such as "Software\\Wine\\DllOverrides", one backslash between parts) in
    /// file, names and texts unescaped; empty when the file or the key is not
    /// there. Reads at most kMaxFileBytes, and no line longer than kMaxLine.
    static std::vector<std::pair<std::string, std::string>> StringValues(const std::string& file,
                                                                         const std::string& key);

    static constexpr size_t kMaxFileBytes = 256u << 20;
    static constexpr size_t kMaxLine = 1u << 16;
};
