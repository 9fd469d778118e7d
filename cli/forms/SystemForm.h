#pragma once
// --index P.db --system WINDOWS_FOLDER: the index made a profile of a
// Windows system.

#include <string>

class CArchiveIndex;

class CSystemForm {
public:
    /// Makes index the profile of the system in windows (relative to
    /// currentDir), reading its modules with jobs workers, and writes one
    /// line of what it holds. Returns the exit status: 2 (said on standard
    /// error) when the folder is no Windows system or cannot be read.
    static int Run(CArchiveIndex& index, const std::string& indexPath, const std::string& windows,
                   const std::string& currentDir, unsigned jobs);
};
