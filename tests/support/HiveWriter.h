#pragma once
// Writes a registry hive file (the "regf" format of Windows' hives): one
// bin of key and value cells, enough for a test to give a Windows folder a
// System32/config/SYSTEM of its own.

#include <cstdint>
#include <string>
#include <vector>

namespace testhive {

struct Value {
    std::string m_strName;
    uint32_t m_nType = 1;  ///< 1 REG_SZ (m_strText), 4 REG_DWORD (m_nDword)
    std::string m_strText;
    uint32_t m_nDword = 0;
};

struct Key {
    std::string m_strName;
    std::vector<Value> m_vecValues;
    std::vector<Key> m_vecKeys;
};

/// The bytes of a hive whose root key is root.
std::vector<uint8_t> Write(const Key& root);

/// A SYSTEM hive with Select\Current = current and, under
/// ControlSet00<current>\Control\Session Manager\KnownDLLs, a value for
/// each DLL (named after it, without ".dll") plus DllDirectory.
std::vector<uint8_t> SystemHive(const std::vector<std::string>& knownDlls, uint32_t current = 1);

}  // namespace testhive
