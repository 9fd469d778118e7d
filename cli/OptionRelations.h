#pragma once
// The relations between options that CLI11's needs and excludes cannot say:
// one of several needed, a count or a value rather than the option's
// presence, or a check that waits until a file was opened.

#include <optional>

#include "cli/CliOptions.h"

class COptionRelations {
public:
    /// When a relation is checked: what must have been read (or found not to
    /// be readable, which is said first) before it.
    enum class Stage {
        Parsed,   ///< the command line alone
        Systems,  ///< after the --against profiles opened
        Index,    ///< after the --index opened, loaded and merged
        Batch,    ///< on the way to --batch
        File,     ///< on the way to the report of one FILE
    };

    /// Checks, in their order, the relations of stage; at the first that
    /// does not hold, says so on standard error and returns the exit status
    /// 2. Returns nothing when all hold.
    static std::optional<int> Check(const CliOptions& options, Stage stage);
};
