#pragma once

#include <optional>
#include <string>
#include <vector>

/// What a Windows system's registry hive SYSTEM (System32/config/SYSTEM)
/// says of its loader, read with Debian's libhivex (read-only).
class CSystemHive {
public:
    /// The hives read: larger ones are refused (a real SYSTEM hive is a few
    /// tens of MiB).
    static constexpr long long kMaxBytes = 512ll << 20;
    /// The KnownDLLs list of the current control set (Select\Current, else
    /// ControlSet001): Control\Session Manager\KnownDLLs, each value's data
    /// a DLL's file name (DllDirectory and DllDirectory32 name folders and
    /// are left out). None, with error, when the hive cannot be read.
    static std::optional<std::vector<std::string>> KnownDlls(const std::string& path,
                                                             std::string& error);
};
