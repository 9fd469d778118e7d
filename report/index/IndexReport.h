#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "index/AbiCheck.h"
#include "index/IndexQuestions.h"

/// The answers of the index's questions as ornavue-cli prints them: text
/// for a person, or JSON.
class CIndexReport {
public:
    /// --who-exports: "Files of INDEX that export FUNCTION: N", then a row
    /// for each: ordinal, path, and where it is forwarded.
    /// JSON {"function", "rows": [{"file", "ordinal", "forwarder"}]}.
    static void WriteWhoExports(std::ostream& out, bool json, const std::string& source,
                                const std::string& function,
                                const std::vector<CIndexQuestions::Exporter>& rows);
    /// --missing over an index: a line for each import that does not
    /// resolve, then the files that are no module.
    /// JSON {"missing": [{"file", "dll", "kind", "status", "reason",
    /// "function" or "ordinal"}], "not_modules": [{"file", "error"}]}.
    static void WriteMissing(std::ostream& out, bool json, const std::string& source,
                             const std::vector<CIndexQuestions::MissingImport>& missing,
                             const std::vector<std::pair<std::string, std::string>>& notModules);
    /// The same text as WriteMissing's, each line written as the index is
    /// read (the count first, then the rows as they come), so that the
    /// first line is out before the whole answer is read. True when a line
    /// names something (an import, or a file that is no module).
    static bool WriteMissingText(std::ostream& out, const std::string& source,
                                 CIndexQuestions& questions);

    /// --abi-check: what NEW changes, and who imports what changed.
    /// The answer of --abi-check.
    using AbiAnswer = CAbiCheck::Answer;
    /// Text: "NEW against OLD: N changes", a line for each change, then
    /// "Imports of them: N" and a line for each import.
    /// JSON {"old", "new", "dll", "changes": [{"change", "name", "ordinal",
    /// "new_ordinal", "old_forwarder", "new_forwarder"}], "importers":
    /// [{"file", "dll", "kind", "function" or "ordinal", "change"}]}.
    static void WriteAbi(std::ostream& out, bool json, const AbiAnswer& answer);
    /// WriteAbi's text in two parts: the changes (known before the index is
    /// asked, written at once), then the imports of them.
    static void WriteAbiChanges(std::ostream& out, const AbiAnswer& answer);
    static void WriteAbiImporters(std::ostream& out, const AbiAnswer& answer);
};
