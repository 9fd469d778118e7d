#pragma once

#include <string>
#include <vector>

/// One row of a function list, an import or an export. Every text is made once
/// by the analysis; the views show them as they stand.
struct FunctionInfo {
    std::string m_strOrdinal;       ///< ordinal text, or "N/A"
    std::string m_strHint;          ///< hint text, or "N/A"
    std::string m_strFunctionName;  ///< name as the image stores it, or "N/A"
    std::string m_strEntryPoint;    ///< "NB", "", a hexadecimal text or a forwarder
    std::string m_strCount;         ///< running number in its list, from 1
    bool m_bMissing = false;        ///< import rows: the name is not exported by its supplier

    bool operator==(const FunctionInfo&) const = default;
};

/// The rows of one list, in list order.
using FunctionInfoArray = std::vector<FunctionInfo>;
