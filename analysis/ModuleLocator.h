#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FileProbe.h"
#include "ImageView.h"

/// Finds the file of a module by the fixed search order: the opened module's
/// folder, the name itself when it is a path, the current directory, then the
/// directories of the "Path" environment variable (";"-separated). The first
/// file found is the answer, whether or not it later maps as an image.
class CModuleLocator {
public:
    /// moduleFolder: empty, or a folder ending in '/'.
    explicit CModuleLocator(std::string moduleFolder = {});

    /// The located path, or an empty optional.
    std::optional<std::string> Locate(const std::string& name) { return Locate(name, {}); }

    /// A located module file and its image: no image when that file is not a
    /// 32-bit PE image (the search still ends there).
    struct Located {
        std::string m_strPath;
        std::optional<CImageView> m_image;
    };
    /// Finds and maps the module in one step: each candidate is opened once,
    /// and the first that opens as a regular, readable file is the answer.
    std::optional<Located> LocateImage(const std::string& name);

    /// True when a name taken from an image may be joined to a folder: not
    /// empty, no '/' or '\\', not "." or "..".
    static bool IsPlainFileName(const std::string& name);
    /// The directories of a "Path" value: split at ';', surrounding blanks
    /// trimmed, empty entries skipped.
    static std::vector<std::string> SplitPathVariable(const std::string& value);

private:
    std::optional<std::string> Locate(const std::string& name, const CFileProbe::Test& test);

    std::string m_strModuleFolder;
    std::string m_strCurrentDirectory;       // with a trailing '/'
    std::vector<std::string> m_vecPathDirs;  // each with a trailing '/'
    CFileProbe m_probe;
};
