#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analysis/pe/clr/ClrMetadata.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/SearchFolders.h"

/// Where the .NET run time looks for an assembly that another references:
/// for a strong-named reference, the global assembly caches of the Windows
/// system searched first; then the application's folder (NAME.dll,
/// NAME/NAME.dll, then the same as .exe, under the culture's folder for a
/// satellite); then the folders given with --search. File names are matched
/// in any letter case, as on Windows.
class CAssemblyProbe {
public:
    /// The places probed: the application's folder (ending in '/'), the
    /// --search folders, and the Windows folder whose caches are probed
    /// (ending in '/'; empty for none).
    CAssemblyProbe(std::string appFolder, std::vector<std::string> searchDirs,
                   std::string windowsFolder);

    /// The files there that ref may be, in the run time's order, each with
    /// the step that found it. The run time takes the first and judges it.
    std::vector<std::pair<std::string, FoundIn>> Candidates(const ClrInfo::AssemblyName& ref);

    /// Why the file that was found is not the assembly ref asks for, in the
    /// words of a module's reason ("found PATH but it is version 1.0.0.0
    /// where 2.0.0.0 is needed"); empty when it is. A strong-named reference
    /// takes the same or a higher version (the binding redirects of an
    /// application's configuration raise it routinely); a weak-named one
    /// takes any version.
    static std::string Mismatch(const std::string& path, const ClrInfo* found,
                                const ClrInfo::AssemblyName& ref);
    /// The assemblies of the framework itself (mscorlib, netstandard,
    /// System, System.*, Microsoft.VisualBasic, WindowsBase, Presentation*, ...):
    /// found nowhere, they are the framework's, not the application's.
    static bool IsFrameworkName(const std::string& name);

private:
    std::string m_strAppFolder;
    std::vector<std::string> m_vecSearchDirs;
    std::string m_strWindowsFolder;
    CFileProbe m_probe;
};
