#pragma once

#include <string>

/// A folder of this process's own (mode 0700) under a temporary folder,
/// removed with everything in it when the object goes.
class CPrivateFolder {
public:
    /// Makes the folder under base (empty: /tmp); Path() is empty, and why
    /// says why, when it could not be made.
    CPrivateFolder(const std::string& base, std::string& why);
    ~CPrivateFolder();
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;
    /// The folder, ending in '/'; empty when it could not be made.
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};
