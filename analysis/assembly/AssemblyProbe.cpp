/*
 * Lists the files that may satisfy a .NET assembly reference and explains why a found file does
 * not. Candidates turns the reference's name, version, culture and token into paths and keeps
 * those that the file probe finds, in the order tried. Mismatch then compares the identity read
 * from one such file with the reference, and IsFrameworkName classifies a name alone; neither of
 * these two needs a probe object.
 */
#include "analysis/assembly/AssemblyProbe.h"

#include <array>
#include <cstdlib>

#include "analysis/search/ModuleLocator.h"
#include "analysis/text/TextList.h"

CAssemblyProbe::CAssemblyProbe(std::string appFolder, std::vector<std::string> searchDirs,
                               std::string windowsFolder)
    : m_strAppFolder(std::move(appFolder)),
      m_vecSearchDirs(std::move(searchDirs)),
      m_strWindowsFolder(std::move(windowsFolder)) {}

std::vector<std::pair<std::string, FoundIn>> CAssemblyProbe::Candidates(
    const ClrInfo::AssemblyName& ref) {
    std::vector<std::pair<std::string, FoundIn>> found;
    // A name from the file never walks out of the folders probed.
    if (!CModuleLocator::IsPlainFileName(ref.m_strName) ||
        (!ref.m_strCulture.empty() && !CModuleLocator::IsPlainFileName(ref.m_strCulture)))
        return found;
    // Only hits are appended, so the order of the calls below is the order of the result.
    const auto probe = [&](const std::string& folder, const std::string& file, FoundIn step) {
        if (auto path = m_probe.Find(folder, file)) found.emplace_back(std::move(*path), step);
    };
    const std::string dll = ref.m_strName + ".dll", exe = ref.m_strName + ".exe";
    if (!m_strWindowsFolder.empty() && !ref.m_strPublicKeyToken.empty()) {
        // GAC_MSIL/NAME/v4.0_VERSION_CULTURE_TOKEN/NAME.dll (the .NET 4 cache),
        // then VERSION_CULTURE_TOKEN in the older one and in Wine Mono's.
        const std::string id =
            ref.m_strVersion + "_" + ref.m_strCulture + "_" + ref.m_strPublicKeyToken;
        static const std::array<const char*, 4> caches = {"GAC_MSIL", "GAC_32", "GAC_64", "GAC"};
        for (const char* cache : caches)
            probe(m_strWindowsFolder + "Microsoft.NET/assembly/" + cache + "/" + ref.m_strName +
                      "/v4.0_" + id + "/",
                  dll, FoundIn::AssemblyCache);
        for (const char* cache : caches)
            probe(m_strWindowsFolder + "assembly/" + cache + "/" + ref.m_strName + "/" + id + "/",
                  dll, FoundIn::AssemblyCache);
        probe(m_strWindowsFolder + "mono/mono-2.0/lib/mono/gac/" + ref.m_strName + "/" + id + "/",
              dll, FoundIn::AssemblyCache);
    }
    const auto folderProbe = [&](const std::string& base, FoundIn step) {
        // base must already end in '/', since the culture or the file name is joined straight onto
        // it.
        const std::string root = ref.m_strCulture.empty() ? base : base + ref.m_strCulture + "/";
        // Both places are tried for the .dll before either is tried for the .exe.
        for (const std::string& file : {dll, exe}) {
            probe(root, file, step);
            probe(root + ref.m_strName + "/", file, step);
        }
    };
    if (!m_strAppFolder.empty()) folderProbe(m_strAppFolder, FoundIn::ModuleFolder);
    // The application folder is required to end in '/', but these folders get their slash here.
    for (const std::string& dir : m_vecSearchDirs)
        folderProbe(WithSlash(dir), FoundIn::SearchFolder);
    return found;
}

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return CFileProbe::ToUpper(a) == CFileProbe::ToUpper(b);
}

}  // namespace

std::string CAssemblyProbe::Mismatch(const std::string& path, const ClrInfo* found,
                                     const ClrInfo::AssemblyName& ref) {
    // This test comes first because the later ones read the assembly identity.
    if (!found || !found->m_optAssembly) return "found " + path + " but it is not a .NET assembly";
    const ClrInfo::AssemblyName& own = *found->m_optAssembly;
    if (!SameName(own.m_strName, ref.m_strName))
        return "found " + path + " but it is assembly " + own.m_strName;
    if (!ref.m_strPublicKeyToken.empty() &&
        VersionNumbers(own.m_strVersion) < VersionNumbers(ref.m_strVersion))
        return "found " + path + " but it is version " + own.m_strVersion + " where " +
               ref.m_strVersion + " is needed";
    return {};
}

// The name is put in upper case once, so the entries of both tables must be written in upper case
// to match.
bool CAssemblyProbe::IsFrameworkName(const std::string& name) {
    const std::string upper = CFileProbe::ToUpper(name);
    static const std::array<const char*, 8> whole = {"MSCORLIB",
                                                     "NETSTANDARD",
                                                     "SYSTEM",
                                                     "WINDOWSBASE",
                                                     "ACCESSIBILITY",
                                                     "PRESENTATIONCORE",
                                                     "PRESENTATIONFRAMEWORK",
                                                     "UIAUTOMATIONTYPES"};
    for (const char* n : whole)
        if (upper == n) return true;
    // Microsoft.* only where the framework ships it: Microsoft.Extensions.*
    // and the like come with the application.
    static const std::array<const char*, 8> prefixes = {
        "SYSTEM.",           "MICROSOFT.WIN32.",  "MICROSOFT.VISUALBASIC",  "MICROSOFT.CSHARP",
        "MICROSOFT.JSCRIPT", "MICROSOFT.VISUALC", "PRESENTATIONFRAMEWORK.", "UIAUTOMATION"};
    // This is a starts-with test. The final dot in "SYSTEM." keeps "SystemTools" out, while
    // "MICROSOFT.VISUALBASIC" has none and so takes "Microsoft.VisualBasic.Core" too.
    for (const char* p : prefixes)
        if (upper.rfind(p, 0) == 0) return true;
    return false;
}
