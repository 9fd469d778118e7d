#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// A side-by-side assembly that a module's manifest depends on, as the
/// loader resolves it: its identity, and where its files are.
struct SxsAssembly {
    std::string m_strName;
    std::string m_strVersion;  ///< the version found (the one asked for when not found)
    std::string m_strProcessorArchitecture;
    std::string m_strPublicKeyToken;
    /// Its manifest's path, and the folder of its files (ending in '/');
    /// both empty when it was not found.
    std::string m_strManifest;
    std::string m_strFolder;
    /// The file names its manifest lists (the DLLs it supplies).
    std::vector<std::string> m_vecFiles;
    /// Where it was looked for, when it was not found.
    std::string m_strError;
    /// Found in the WinSxS store of the Windows system searched (a shared
    /// assembly, the system's); false for a private one beside the program.
    bool m_bShared = false;

    /// Not found, and not looked for where it may be: a shared assembly (one
    /// with a public key token) when no WinSxS store was searched. It is
    /// not counted missing then: only a Windows system can tell.
    bool m_bNotChecked = false;

    bool Found() const { return !m_strFolder.empty(); }
    /// Not found where the loader looks for it: the program does not start.
    bool Missing() const { return !Found() && !m_bNotChecked; }
    /// "NAME VERSION".
    std::string Identity() const { return m_strName + " " + m_strVersion; }
    /// "supplied by assembly NAME VERSION at PATH", of its file at path.
    std::string Note(const std::string& path) const {
        return "supplied by assembly " + Identity() + " at " + path;
    }
    bool operator==(const SxsAssembly&) const = default;
};

/// Resolves the dependent assemblies of a manifest (its XML text) for a
/// module in appFolder (ending in '/') of a process of machine.
using SxsResolver = std::function<std::vector<SxsAssembly>(
    const std::string& manifest, const std::string& appFolder, uint16_t machine)>;
