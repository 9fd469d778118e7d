#pragma once
// The command line of ornavue-cli read into a CliOptions.

#include <optional>

#include "cli/CliOptions.h"

class CCliParser {
public:
    explicit CCliParser(CliOptions& options) : m_options(options) {}

    /// Fills the options from argv: --search, --wine, --wine-modules and
    /// --mingw first, then every other option, and checks the relations
    /// between them that hold before anything is read. Returns nothing when
    /// the run goes on; else its exit status, having written --help or
    /// --version to standard output (0) or what is wrong to standard error
    /// (2).
    std::optional<int> Parse(int argc, char** argv);

private:
    CliOptions& m_options;
};
