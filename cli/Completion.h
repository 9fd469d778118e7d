#pragma once
// Shell completion scripts of ornavue-cli made from the options that --help
// is made from.

#include <CLI/CLI.hpp>
#include <string>

class CCompletion {
public:
    /// A bash script (for bash-completion's completions folder) that
    /// completes every option name, the values of an option that takes one
    /// of a set, and file names elsewhere.
    static std::string Bash(const CLI::App& app);

    /// A zsh function file (#compdef) for _arguments: every option with the
    /// first words of its description, what it takes, and file names for
    /// FILE.
    static std::string Zsh(const CLI::App& app);
};
