#pragma once

#include <functional>
#include <vector>

#include "analysis/pe/FunctionInfo.h"

/// A row of a function list that a writer may get wrong: names with quotes,
/// backslashes, control bytes, non-ASCII and bytes that are not UTF-8,
/// ordinals and hints at their ends, forwarders, missing marks, addresses at
/// 32 bits, decorated names, a row given as texts.
struct AwkwardRow {
    const char* m_szWhat;
    std::function<void(FunctionInfoArray&)> m_fnAdd;  ///< appends the row
};

/// Every such row, each once.
const std::vector<AwkwardRow>& AwkwardRows();
