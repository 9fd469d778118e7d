#pragma once
// The questions an index answers alone: --who-exports, and --missing
// without a FILE.

#include <string>

class CArchiveIndex;

class CIndexQuestionsForm {
public:
    /// Writes the files of index that export function; returns 1 when none
    /// does.
    static int WhoExports(CArchiveIndex& index, const std::string& indexPath,
                          const std::string& function, bool json);

    /// Writes every import in index that does not resolve, and every file
    /// that is no module; returns 1 when there is one.
    static int Missing(CArchiveIndex& index, const std::string& indexPath, bool json);
};
