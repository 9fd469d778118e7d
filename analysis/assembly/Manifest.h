#pragma once

#include <optional>
#include <string>
#include <vector>

/// What a module's side-by-side manifest says: the assemblies it depends
/// on, its requested execution level, DPI awareness and supported systems.
struct ManifestInfo {
    /// One assembly identity, as the manifest's assemblyIdentity gives it.
    struct Assembly {
        std::string m_strName;
        std::string m_strVersion;
        std::string m_strProcessorArchitecture;
        std::string m_strPublicKeyToken;
        std::string m_strType;
        std::string m_strLanguage;
        bool operator==(const Assembly&) const = default;
    };
    std::string m_strSource;  ///< "resource 1", "resource 2" or the .manifest file's path
    /// The assembly's own identity (its top assemblyIdentity) and the files
    /// it is made of (its file elements), for an assembly's manifest.
    std::optional<Assembly> m_optIdentity;
    std::vector<std::string> m_vecFiles;
    std::vector<Assembly> m_vecDependencies;
    std::string m_strExecutionLevel;  ///< asInvoker, highestAvailable, requireAdministrator
    std::string m_strUiAccess;        ///< "true" or "false", as written
    std::string m_strDpiAware;        ///< dpiAware's text ("true", "true/pm", ...)
    std::string m_strDpiAwareness;    ///< dpiAwareness's text ("PerMonitorV2", ...)
    std::vector<std::string> m_vecSupportedOs;  ///< "Windows 10/11", or the GUID as written
    /// Why the manifest could not be read as XML; the rest is then empty.
    std::string m_strError;
    bool operator==(const ManifestInfo&) const = default;
};

/// Reads a module's manifest with a real XML parser (Debian's pugixml): the
/// text its record keeps (its RT_MANIFEST resource 1 or 2, else a
/// NAME.manifest file beside it, read with the module). A library of its
/// own, so that the analysis core stays standard C++ only.
class CManifest {
public:
    /// The manifest a module's record keeps (its text and where it came
    /// from); none when source is empty (the module has none).
    static std::optional<ManifestInfo> Of(const std::string& text, const std::string& source);
    /// The manifest of the module file at path, read now.
    static std::optional<ManifestInfo> ReadFile(const std::string& path);
    /// The manifest in text.
    static ManifestInfo Parse(const std::string& xml, std::string source);
    /// "Windows 10/11", "Windows 8.1", ... for a supportedOS GUID; the GUID
    /// itself for one not known.
    static std::string OsName(const std::string& guid);
};
