#pragma once
// The exit statuses of ornavue-cli, and the end of a report written to
// standard output.

#include <string>

class CExitStatus {
public:
    static constexpr int kAllFound = 0;
    static constexpr int kSomethingMissing = 1;
    static constexpr int kUsage = 2;
    /// --audit=LIST: nothing is missing, but a module lacks a mitigation.
    static constexpr int kLacksMitigation = 3;

    /// The status of two verdicts together: a usage error, then something
    /// missing, then a mitigation lacked, then all found.
    static int Worse(int a, int b);

    /// Writes what a report put in standard output out; returns rc, or
    /// kUsage (and says why on standard error) when it could not be written
    /// (a full disk, a closed pipe): a report cut short is no report.
    static int Finished(int rc);

    /// Writes "ornavue-cli: LINE" to standard error, line escaped (folder
    /// names, option values and what a compiler printed); nothing after
    /// SetQuiet.
    static void Warn(const std::string& line);

    /// --quiet: Warn says nothing from now on (errors are still said).
    static void SetQuiet();
};
