#pragma once

#include <string>

namespace testpe {

/// A fresh empty folder under the system's temporary folder, removed with the object.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    /// The folder, with a trailing '/'.
    const std::string& Path() const { return m_strPath; }
    std::string operator/(const std::string& name) const { return m_strPath + name; }

private:
    std::string m_strPath;
};

/// Puts each regular file of the folder from into the folder to (made when
/// missing) as a hard link, or a copy where no link can be made (another
/// file system): a folder of its own with the same files, and no symbolic
/// link leading out of it.
void LinkFiles(const std::string& from, const std::string& to);

}  // namespace testpe
