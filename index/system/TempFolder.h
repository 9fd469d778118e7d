#pragma once

#include <string>

/// A private folder (mode 0700, made by mkdtemp under the system's temporary
/// folder) that a source is extracted into; it and everything in it are
/// removed with the object, whatever ended the work. Links inside are
/// removed, never followed.
class CTempFolder {
public:
    /// Makes the folder; Path() is empty (and Error() says why) when none could be made.
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    /// The folder, ending in '/'; empty when none was made.
    const std::string& Path() const { return m_strPath; }
    const std::string& Error() const { return m_strError; }
    /// Bytes the files under the folder take on disk now (each inode once).
    unsigned long long DiskUse() const;
    /// From now on an interrupt, hangup or termination signal first removes
    /// the folder of the one CTempFolder alive (by async-signal-safe calls
    /// only), then ends the process as the signal would.
    static void RemoveOnSignals();

private:
    std::string m_strPath;
    std::string m_strError;
};
