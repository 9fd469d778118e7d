/*
 * Works out the extra folders in which a module of a given kind is searched, from the options for
 * Wine, MinGW, a system profile and folders given by name. Resolve builds the list once per kind,
 * and Get keeps it together with the kind's builtin folders and API-set schema; Wine's DLL
 * overrides and .NET run time are cached apart, on first use. One mutex guards these caches: the
 * getters lock it and the builders run with it held, so a builder must not call a locking getter.
 * A folder or tool that cannot be used is reported through WarnOnce and skipped.
 */
#include "analysis/search/SearchFolders.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>

#include "analysis/pe/PeFormat.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/WineRegistry.h"
#include "analysis/text/TextList.h"

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// counts as no folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b/../c/" -> "a/c/": one spelling per folder, so that no folder is listed twice.
std::string Normal(const std::string& dir) {
    // Works on the text alone, so the folder need not exist and links are not resolved: two links
    // to one folder stay two spellings.
    return WithSlash(std::filesystem::path(dir).lexically_normal().string());
}

// A triplet names a program to run: letters, digits, '_', '.', '-' only.
bool IsTriplet(const std::string& text) {
    // The text becomes the start of a command name in MingwFolders. A leading '-' is refused
    // because it would read as an option.
    return !text.empty() && text.size() < 64 && text[0] != '-' &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
           });
}

// The entry of folder called name in any letter case, as Windows paths
// are; empty when there is none.
std::string FolderInAnyCase(const std::string& folder, const std::string& name) {
    // The exact spelling is tried first, which spares a case-blind search. Folder must end in '/',
    // as the name is joined to it directly, and its length is cut off the found path to leave the
    // real spelling of the entry.
    if (IsFolder(folder + name)) return name;
    CFileProbe probe;
    const std::optional<std::string> found =
        probe.Find(folder, name, [](const std::string& path) { return IsFolder(path); });
    return found ? found->substr(folder.size()) : std::string();
}

// GLOB_MARK ends each folder in '/', and glob sorts its matches, so the result has a stable order.
// A pattern that matches nothing gives an empty list, as does a failure. The zeroed glob_t lets
// globfree run in either case.
std::vector<std::string> Glob(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t found{};
    if (::glob(pattern.c_str(), GLOB_ONLYDIR | GLOB_MARK, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) out.emplace_back(found.gl_pathv[i]);
    ::globfree(&found);
    return out;
}

}  // namespace

namespace {

// Each step's words and JSON key, in the order of FoundIn.
struct StepNames {
    const char* m_szText;
    const char* m_szKey;
};
constexpr StepNames kStepNames[] = {{"module folder", "module_folder"},
                                    {"given path", "given_path"},
                                    {"current directory", "current_directory"},
                                    {"Path", "path"},
                                    {"search folder", "search"},
                                    {"Wine", "wine"},
                                    {"MinGW", "mingw"},
                                    {"Wine C:\\windows\\system", "wine_windows_system"},
                                    {"Wine C:\\windows", "wine_windows"},
                                    {"Wine PATH", "wine_path"},
                                    {"global assembly cache", "gac"},
                                    {"side-by-side assembly", "sxs"},
                                    {"system", "system"}};
// Holds as long as System is the last step. It catches a missing or surplus row, but not two rows
// in the wrong order, which would give a step another's words.
static_assert(std::size(kStepNames) == static_cast<size_t>(FoundIn::System) + 1);

}  // namespace

const char* FoundInText(FoundIn step) { return kStepNames[static_cast<size_t>(step)].m_szText; }

const char* FoundInKey(FoundIn step) { return kStepNames[static_cast<size_t>(step)].m_szKey; }

// Only stores the options; no folder is looked at and no tool is run until a getter first needs
// the answer.
CSearchFolders::CSearchFolders(Options options, Warn warn)
    : m_options(std::move(options)), m_fnWarn(std::move(warn)) {}

std::vector<std::string> CSearchFolders::DefaultWineInstalls() {
    // Where distributions and Wine's own packages put the PE builds.
    return {"/usr/lib/wine/ARCH",        "/usr/lib/*/wine/ARCH",     "/usr/lib64/wine/ARCH",
            "/usr/lib32/wine/ARCH",      "/usr/local/lib/wine/ARCH", "/usr/local/lib64/wine/ARCH",
            "/opt/wine-*/lib*/wine/ARCH"};
}

std::vector<std::string> CSearchFolders::DefaultWineMonoFolders() {
    // Wine's data folder holds mono/wine-mono-VERSION when a distribution
    // or the user installed it there.
    return {"/usr/share/wine/mono/wine-mono-*", "/usr/local/share/wine/mono/wine-mono-*",
            "/opt/wine*/share/wine/mono/wine-mono-*"};
}

// The answer is cached even when nothing was found, so a run time installed later is not noticed
// by this object. A copy is returned, which the caller may keep after the lock is gone.
CSearchFolders::Runtime CSearchFolders::DotNetRuntime() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_optRuntime) m_optRuntime = FindDotNetRuntime();
    return *m_optRuntime;
}

// Looks in the Wine prefix first, then in the installed Wine's patterns. With Wine, the result
// holds either a path or a text saying what is missing and where it was sought; without Wine,
// neither is filled in.
CSearchFolders::Runtime CSearchFolders::FindDotNetRuntime() const {
    Runtime runtime;
    if (!IsWine()) return runtime;
    std::vector<std::string> looked;
    const std::string prefix = WinePrefix();
    if (!prefix.empty()) {
        // C:\windows\mono\mono-2.0, each part in any letter case.
        std::string dir = WithSlash(prefix) + "drive_c/";
        const char* parts[] = {"windows", "mono", "mono-2.0"};
        bool there = IsFolder(dir);
        for (const char* part : parts) {
            if (!there) break;
            // The disk is case-sensitive where Windows is not, so the real spelling of each part
            // is needed before the next can be looked up below it. A prefix with
            // "Windows/Mono/mono-2.0" is found this way.
            const std::string name = FolderInAnyCase(dir, part);
            there = !name.empty();
            dir += (there ? name : std::string(part)) + "/";
        }
        if (there) {
            runtime.m_strPath = dir;
            return runtime;
        }
        looked.push_back(WithSlash(prefix) + "drive_c/windows/mono/mono-2.0/");
    }
    for (const std::string& pattern : m_options.m_vecWineMonoFolders) {
        const std::vector<std::string> found = Glob(pattern);
        if (!found.empty()) {
            // The first pattern with a match decides. Of several matches the first in glob's
            // sorting by name is taken; version numbers are not compared.
            runtime.m_strPath = Normal(found.front());
            return runtime;
        }
        looked.push_back(pattern);
    }
    std::string where;
    for (const std::string& place : looked) where += (where.empty() ? "" : ", ") + place;
    // With prefix /p and no match, the text reads "... is not installed in the Wine prefix /p
    // (looked in /p/drive_c/windows/mono/mono-2.0/, ...)", followed by the patterns that were
    // tried.
    runtime.m_strMissing = "Wine Mono, the .NET run time of Wine, is not installed " +
                           (prefix.empty() ? std::string("beside the installed Wine")
                                           : "in the Wine prefix " + prefix) +
                           " (looked in " + where + ")";
    return runtime;
}

// An empty result means there is no triplet for the machine; the callers test for it before they
// build a command or a path.
std::string CSearchFolders::MingwTriplet(uint16_t machine) {
    switch (machine) {
        case pe::kMachineI386:
            return "i686-w64-mingw32";
        case pe::kMachineAmd64:
            return "x86_64-w64-mingw32";
        case pe::kMachineArm64:
            return "aarch64-w64-mingw32";
        case pe::kMachineArmNt:
            return "armv7-w64-mingw32";
        default:
            return {};
    }
}

// These are the names of Wine's folders of PE modules, one per machine. WineFolders puts the
// result in place of ARCH and warns when it is empty.
std::string CSearchFolders::WineArch(uint16_t machine) {
    switch (machine) {
        case pe::kMachineI386:
            return "i386-windows";
        case pe::kMachineAmd64:
            return "x86_64-windows";
        case pe::kMachineArm64:
            return "aarch64-windows";
        case pe::kMachineArmNt:
            return "arm-windows";
        default:
            return {};
    }
}

// The caller must hold m_mutex. Magic and machine together make the key, so the two header sizes
// of one machine do not share an entry. Resolve runs once per key, which also means that the MinGW
// compiler is not started again for the same kind.
CSearchFolders::KindFolders& CSearchFolders::Get(const CImageView::Kind& kind) {
    const auto key = std::make_pair(kind.m_nMagic, kind.m_nMachine);
    auto it = m_mapByKind.find(key);
    if (it == m_mapByKind.end()) it = m_mapByKind.emplace(key, Resolve(kind)).first;
    return it->second;
}

// The reference is used after the lock has been released, so an entry's folder list must not be
// changed or moved once Get has made it.
const std::vector<CSearchFolders::Folder>& CSearchFolders::For(const CImageView::Kind& kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Get(kind).m_vecFolders;
}

const std::vector<std::string>& CSearchFolders::BuiltinFolders(const CImageView::Kind& kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Get(kind).m_vecBuiltins;
}

// The schema is read at most once per kind, and a failed attempt is remembered too. The pointer
// leads into the cached entry and is null when there is no schema. In path the caller gets the
// source: a file, or the profile's name.
const CApiSetSchema* CSearchFolders::Schema(const CImageView::Kind& kind, std::string* path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    KindFolders& folders = Get(kind);
    if (!folders.m_bSchemaRead && m_options.m_pSystem) {
        // A profile's schema is the one its system has, recorded with it.
        folders.m_bSchemaRead = true;
        // The flag is already set, so a profile without a schema for this kind ends the matter:
        // the folders below are not searched for another system's schema.
        if (const CApiSetSchema* schema = m_options.m_pSystem->Schema(kind)) {
            folders.m_schema = *schema;
            folders.m_strSchemaPath = m_options.m_pSystem->Name();
        }
    }
    if (!folders.m_bSchemaRead) {
        folders.m_bSchemaRead = true;
        // The first system folder searched that holds one: Wine's, or a
        // search folder that holds a Windows system32.
        CFileProbe probe;
        for (const Folder& f : folders.m_vecFolders) {
            // The prefix's other Windows folders and MinGW's are left out, as the file belongs to
            // a system folder.
            if (f.m_eStep != FoundIn::Wine && f.m_eStep != FoundIn::SearchFolder) continue;
            const std::optional<std::string> file = probe.Find(f.m_strDir, "apisetschema.dll");
            if (!file) continue;
            CImageView::OpenResult why;
            std::optional<CImageView> image = CImageView::Open(*file, &why);
            // Holds the reason the file did not open. When it did open, Read gets the same string
            // to put its own reason in, so the warning below serves both failures.
            std::string error = why.Describe();
            if (image) folders.m_schema = CApiSetSchema::Read(*image, error);
            if (folders.m_schema) {
                folders.m_strSchemaPath = *file;
                break;
            }
            // A file that cannot be read does not end the search; the next folder may hold a
            // usable one.
            WarnOnce("API-set schema " + *file + " is not read: " + error);
        }
    }
    if (path) *path = folders.m_strSchemaPath;
    return folders.m_schema ? &*folders.m_schema : nullptr;
}

// Reduces each comma-separated item to its first letter that is not blank, in lower case, so
// "native, builtin" reads like "n,b". The first 'n' or 'b' decides what is preferred, and a later
// one of the other sort makes it a preference instead of a restriction: "n,b" is NativeFirst, "n"
// and "n,n" are NativeOnly, "b,n" is BuiltinFirst. A value with neither letter, an empty one
// included, is Disabled.
WineLoadOrder CSearchFolders::ParseLoadOrder(const std::string& value) {
    std::vector<char> letters;
    size_t from = 0;
    while (from < value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        size_t at = from;
        while (at < comma && (value[at] == ' ' || value[at] == '\t')) ++at;
        if (at < comma)
            letters.push_back(
                static_cast<char>(std::tolower(static_cast<unsigned char>(value[at]))));
        from = comma + 1;
    }
    const auto first =
        std::find_if(letters.begin(), letters.end(), [](char c) { return c == 'n' || c == 'b'; });
    if (first == letters.end()) return WineLoadOrder::Disabled;
    // The search starts after the first match, and the same letter again does not count as a
    // second choice.
    const bool second = std::any_of(first + 1, letters.end(),
                                    [&](char c) { return (c == 'n' || c == 'b') && c != *first; });
    if (*first == 'n') return second ? WineLoadOrder::NativeFirst : WineLoadOrder::NativeOnly;
    return second ? WineLoadOrder::BuiltinFirst : WineLoadOrder::BuiltinOnly;
}

namespace {

// "C:\\windows\\ole32.dll", "ole32.dll", "*ole32" -> "OLE32": how overrides name a DLL.
std::string OverrideKey(std::string name) {
    // The steps depend on their order: the '*' stands before any folder, and the folder must be
    // gone before the extension is compared. Only ".DLL" is cut, so "winspool.drv" keeps its
    // extension, and the length test keeps a bare ".dll" from becoming an empty key.
    if (!name.empty() && name[0] == '*') name.erase(0, 1);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = CFileProbe::ToUpper(name);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".DLL") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace

// Both sources are parsed on the first call and kept, so later changes to user.reg are not seen.
// Names go through OverrideKey on storing and on lookup alike; if only one side did, "ole32" would
// not match "ole32.dll". A name without an entry gets Default, which WineBuiltin treats like
// BuiltinFirst.
WineLoadOrder CSearchFolders::LoadOrder(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_optOverrides) {
        // The prefix's DllOverrides key first, then WINEDLLOVERRIDES over it
        // ("comctl32,ole32=n,b;version=b"), which Wine takes first.
        std::map<std::string, WineLoadOrder> overrides;
        const std::string prefix = WinePrefix();
        if (!prefix.empty())
            for (const auto& [dll, order] : CWineRegistry::StringValues(
                     WithSlash(prefix) + "user.reg", "Software\\Wine\\DllOverrides"))
                overrides[OverrideKey(dll)] = ParseLoadOrder(order);
        // This must come after the registry: an assignment to the same key replaces the earlier
        // order, which is how the environment wins.
        const std::string& env = m_options.m_strWineDllOverridesEnv;
        size_t from = 0;
        while (from < env.size()) {
            size_t semi = env.find(';', from);
            if (semi == std::string::npos) semi = env.size();
            const std::string part = env.substr(from, semi - from);
            from = semi + 1;
            const size_t eq = part.find('=');
            // Without '=' there is no order to assign, so the part is skipped; an '=' with nothing
            // after it does count and disables the names before it.
            if (eq == std::string::npos) continue;
            const WineLoadOrder order = ParseLoadOrder(part.substr(eq + 1));
            size_t at = 0;
            while (at < eq) {
                size_t comma = part.find(',', at);
                // Commas after '=' belong to the order, not to the names. In "comctl32,ole32=n,b"
                // the '=' is at 14: the first name ends at the comma at 8, and the next comma, at
                // 16, lies beyond it, so the second name ends at 14.
                if (comma == std::string::npos || comma > eq) comma = eq;
                if (comma > at) overrides[OverrideKey(part.substr(at, comma - at))] = order;
                at = comma + 1;
            }
        }
        m_optOverrides = std::move(overrides);
    }
    auto it = m_optOverrides->find(OverrideKey(name));
    return it == m_optOverrides->end() ? WineLoadOrder::Default : it->second;
}

// Runs under m_mutex, from Get. The order of the calls is the search order within a phase, and it
// also decides which entry survives when a folder is named twice.
CSearchFolders::KindFolders CSearchFolders::Resolve(const CImageView::Kind& kind) {
    KindFolders result;
    std::vector<Folder>& out = result.m_vecFolders;
    // A Windows system's folders come in its loader's order, before the
    // current directory and "Path" (see WineFolders); the folders given by
    // name and MinGW's after "Path".
    if (m_options.m_optWine) WineFolders(kind, result);
    if (m_options.m_pSystem) {
        // A profile's system folder comes where Windows searches its own.
        const std::string folder = m_options.m_pSystem->FolderFor(kind);
        const std::string& name = m_options.m_pSystem->Name();
        // A real folder would go through Add, which checks the disk. The profile's folder is a
        // name made by PathOf, and CModuleLocator asks the profile itself for the files, so it is
        // pushed without that check.
        if (folder.empty())
            WarnOnce("the system profile " + name + " has no system folder of " + kind.Text());
        else
            out.push_back(Folder{CSystemProfile::PathOf(name, folder, ""), FoundIn::System,
                                 SearchPhase::BeforeCurrentDirectory, name});
    }
    for (const std::string& dir : m_options.m_vecSearch)
        Add(dir, FoundIn::SearchFolder, "search folder", out);
    if (m_options.m_optMingw) MingwFolders(kind, out);
    // A folder named twice is searched where it first comes.
    std::vector<Folder> unique;
    // The first entry keeps its step and phase: a search folder that is also the prefix's system32
    // stays a Wine folder, searched before the current directory. The comparison is by text, which
    // is why the folders are brought to one spelling beforehand.
    for (Folder& f : out)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const Folder& u) { return u.m_strDir == f.m_strDir; }))
            unique.push_back(std::move(f));
    out = std::move(unique);
    return result;
}

// Empty without Wine or without a prefix. The folder is not checked, so a caller must be ready for
// one that is not there.
std::string CSearchFolders::WindowsFolder() const {
    const std::string prefix = IsWine() ? WinePrefix() : std::string();
    return prefix.empty() ? std::string() : WithSlash(prefix) + "drive_c/windows/";
}

// Reads nothing but m_options, so it may be called with or without m_mutex held. An empty
// m_optWine stands for --wine without a value and falls through to the environment. The prefix
// returned need not exist.
std::string CSearchFolders::WinePrefix() const {
    // --wine=PREFIX, else $WINEPREFIX, else ~/.wine; none for Wine's own modules alone.
    if (m_options.m_bWineModulesOnly) return {};
    if (m_options.m_optWine && !m_options.m_optWine->empty()) return *m_options.m_optWine;
    if (!m_options.m_strWinePrefixEnv.empty()) return m_options.m_strWinePrefixEnv;
    return m_options.m_strHome.empty() ? std::string() : WithSlash(m_options.m_strHome) + ".wine";
}

void CSearchFolders::WineFolders(const CImageView::Kind& kind, KindFolders& result) {
    // Wine's loader searches the program's folder, the system folder (a
    // 64-bit prefix keeps its 32-bit system modules in syswow64),
    // C:\windows\system, C:\windows, the current directory, then the
    // prefix's PATH. The installed Wine's own PE folder holds the builtins
    // the system folder's files stand for, so it comes right after it.
    std::vector<Folder>& out = result.m_vecFolders;
    const SearchPhase before = SearchPhase::BeforeCurrentDirectory;
    const std::string prefix = WinePrefix();
    std::string windows;
    if (!prefix.empty()) {
        windows = WithSlash(prefix) + "drive_c/windows/";
        // The optional header's magic decides, not the machine. A 32-bit module gets syswow64
        // where the prefix has one; in a purely 32-bit prefix there is none, and system32 is right
        // for it.
        const bool is64 = kind.m_nMagic == pe::kOptionalHeader64Magic;
        const std::string system =
            !is64 && IsFolder(windows + "syswow64") ? "syswow64" : "system32";
        Add(windows + system, FoundIn::Wine, "Wine prefix folder", out, before);
    }
    const std::string arch = WineArch(kind.m_nMachine);
    // The prefix's folders still count when the installed Wine has none for this machine, so this
    // warns and goes on.
    if (arch.empty()) {
        WarnOnce("--wine: Wine has no folder of modules for " + kind.Text());
    } else {
        bool any = false;
        // The pattern is taken by value because ARCH is replaced in it; the option must keep its
        // placeholder for the next kind.
        for (std::string pattern : m_options.m_vecWineInstalls) {
            const size_t at = pattern.find("ARCH");
            if (at != std::string::npos) pattern.replace(at, 4, arch);
            for (const std::string& dir : Glob(pattern)) {
                out.push_back(Folder{Normal(dir), FoundIn::Wine, before});
                // The same folder goes into both lists: m_vecFolders is where a file is searched,
                // m_vecBuiltins answers whether Wine ships a module at all. The prefix's system
                // folder is in the first list only.
                result.m_vecBuiltins.push_back(Normal(dir));
                any = true;
            }
        }
        if (!any)
            WarnOnce("--wine: no installed Wine folder of " + arch + " modules was found; skipped");
    }
    if (windows.empty() || !IsFolder(windows)) return;
    // Checked here instead of through Add, so a prefix without this folder causes no warning.
    if (IsFolder(windows + "system"))
        out.push_back(Folder{windows + "system/", FoundIn::WineWindowsSystem, before});
    out.push_back(Folder{windows, FoundIn::WineWindows, before});
    // These folders get a later phase than the rest, since the current directory is searched
    // before them.
    for (std::string& dir : WinePathFolders(prefix, kind))
        out.push_back(Folder{std::move(dir), FoundIn::WinePath, SearchPhase::BeforePath});
}

// Turns the PATH value in the prefix's system.reg into folders of the host. An entry that cannot
// be expanded, has no drive letter or names no existing folder is dropped without a warning, and
// the others keep their order.
std::vector<std::string> CSearchFolders::WinePathFolders(const std::string& prefix,
                                                         const CImageView::Kind& kind) {
    const std::string root = WithSlash(prefix);
    std::map<std::string, std::string> vars;  // upper-cased name -> value
    std::string path;
    for (const auto& [name, value] : CWineRegistry::StringValues(
             root + "system.reg",
             "System\\CurrentControlSet\\Control\\Session Manager\\Environment")) {
        vars[CFileProbe::ToUpper(name)] = value;
        if (CFileProbe::ToUpper(name) == "PATH") path = value;
    }
    const bool wow64 =
        kind.m_nMagic != pe::kOptionalHeader64Magic && IsFolder(root + "drive_c/windows/syswow64");
    // Set after the registry values were read, so that these names win over anything stored under
    // the same key.
    vars["SYSTEMROOT"] = vars["WINDIR"] = "C:\\windows";
    vars["SYSTEMDRIVE"] = "C:";
    // A 32-bit program in a 64-bit prefix has its own Program Files folder, so here the stored
    // value is replaced; otherwise it is kept and the usual folder only fills a gap.
    if (wow64)
        vars["PROGRAMFILES"] = "C:\\Program Files (x86)";
    else if (!vars.count("PROGRAMFILES"))
        vars["PROGRAMFILES"] = "C:\\Program Files";
    std::vector<std::string> folders;
    size_t from = 0;
    // The limit of 256 counts folders that were found, not entries that were read.
    while (from < path.size() && folders.size() < 256) {
        size_t semi = path.find(';', from);
        if (semi == std::string::npos) semi = path.size();
        const std::string entry = path.substr(from, semi - from);
        from = semi + 1;
        // %NAME% from the same key (one level), or the system's own names.
        std::string expanded;
        bool known = true;
        for (size_t i = 0; i < entry.size() && known; ++i) {
            // Finds the '%' that closes a name. A '%' with no partner is copied like any other
            // character. "%SystemRoot%\system32" looks up SYSTEMROOT and becomes
            // "C:\windows\system32".
            const size_t close = entry[i] == '%' ? entry.find('%', i + 1) : std::string::npos;
            if (close == std::string::npos) {
                expanded += entry[i];
                continue;
            }
            auto var = vars.find(CFileProbe::ToUpper(entry.substr(i + 1, close - i - 1)));
            // A value that itself holds a '%' is not expanded further, and the whole entry is
            // given up, as a half-expanded path would name the wrong folder.
            known = var != vars.end() && var->second.find('%') == std::string::npos;
            if (known) expanded += var->second;
            i = close;
        }
        // "C:\a\b": a drive of the prefix, then each part in any letter case.
        if (!known || expanded.size() < 2 || expanded[1] != ':' ||
            !std::isalpha(static_cast<unsigned char>(expanded[0])))
            continue;
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(expanded[0])));
        // Drive C has its folder in the prefix; other drives are reached through the links Wine
        // keeps in dosdevices, such as "dosdevices/d:/".
        std::string dir = drive == 'c' && IsFolder(root + "drive_c")
                              ? root + "drive_c/"
                              : root + "dosdevices/" + std::string(1, drive) + ":/";
        std::vector<std::string> parts;
        // Starts behind the "C:". Empty parts from doubled or trailing separators fall away, so
        // "C:\\a\\\\b\\" gives the parts a and b.
        size_t p = 2;
        while (p <= expanded.size()) {
            size_t sep = expanded.find_first_of("\\/", p);
            if (sep == std::string::npos) sep = expanded.size();
            std::string part = expanded.substr(p, sep - p);
            p = sep + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                // At the root of the drive ".." has no effect, so an entry cannot climb out of the
                // drive's folder by its text: "C:\..\tools" gives just tools.
                if (!parts.empty()) parts.pop_back();
                continue;
            }
            parts.push_back(std::move(part));
        }
        // A 32-bit program's system32 is the prefix's syswow64.
        if (wow64 && parts.size() >= 2 && CFileProbe::ToUpper(parts[0]) == "WINDOWS" &&
            CFileProbe::ToUpper(parts[1]) == "SYSTEM32")
            parts[1] = "syswow64";
        // Each part is looked up in the folder found so far, and the walk stops at the first that
        // is missing. More than 64 parts are not tried.
        bool there = IsFolder(dir) && parts.size() <= 64;
        for (size_t i = 0; i < parts.size() && there; ++i) {
            const std::string name = FolderInAnyCase(dir, parts[i]);
            there = !name.empty();
            dir += name + "/";
        }
        if (there) folders.push_back(Normal(dir));
    }
    return folders;
}

// The option takes four forms: empty (the triplet follows from the machine), a path with '/' (a
// sysroot), a triplet, or a driver name with "-gcc" in it. A sysroot is read straight from the
// disk; the other forms ask the compiler for its folders.
void CSearchFolders::MingwFolders(const CImageView::Kind& kind, std::vector<Folder>& out) {
    const std::string& given = *m_options.m_optMingw;
    const bool isSysroot = given.find('/') != std::string::npos;
    // A driver ("x86_64-w64-mingw32-gcc-posix") names its triplet and a thread model.
    const size_t gcc = isSysroot ? std::string::npos : given.find("-gcc");
    std::string triplet = given.empty() || isSysroot ? MingwTriplet(kind.m_nMachine) : given;
    // "x86_64-w64-mingw32-gcc-posix" gives the triplet "x86_64-w64-mingw32", while the full name
    // is kept below as the command to run.
    if (gcc != std::string::npos) triplet = given.substr(0, gcc);
    if (isSysroot) {
        // A sysroot of the target: its bin and lib, and GCC's folders under it.
        const std::string root = WithSlash(given);
        Add(root + "bin", FoundIn::MinGW, "MinGW sysroot folder", out);
        Add(root + "lib", FoundIn::MinGW, "MinGW sysroot folder", out);
        // The glob stands in for GCC's version folder; without a triplet, bin and lib are still
        // used.
        if (!triplet.empty())
            for (const std::string& dir : Glob(root + "lib/gcc/" + triplet + "/*/"))
                out.push_back(Folder{Normal(dir), FoundIn::MinGW});
        return;
    }
    if (triplet.empty()) {
        WarnOnce("--mingw: there is no MinGW toolchain for " + kind.Text());
        return;
    }
    // This comes before the command is put together, so text that is no triplet does not reach the
    // tool runner.
    if (!IsTriplet(triplet)) {
        WarnOnce("--mingw: \"" + triplet + "\" is neither a target triplet nor a sysroot path");
        return;
    }
    const std::string compiler = gcc != std::string::npos ? given : triplet + "-gcc";
    // GCC's own library folder (for the thread model it was installed with)
    // holds libgcc_s_*.dll and libstdc++-6.dll; the target's lib folder
    // holds libwinpthread-1.dll and its bin folder what else is installed.
    const auto run = [this](const std::vector<std::string>& args) {
        if (m_options.m_fnRunTool) return m_options.m_fnRunTool(args);
        return ToolRun{std::nullopt, "could not be run"};
    };
    const ToolRun libgccRun = run({compiler, "-print-libgcc-file-name"});
    // The second run is skipped when the first failed, and failed then refers to the run whose
    // reason is worth reporting.
    const ToolRun dirsRun = libgccRun.m_optOut ? run({compiler, "-print-search-dirs"}) : ToolRun{};
    const ToolRun& failed = libgccRun.m_optOut ? dirsRun : libgccRun;
    if (!libgccRun.m_optOut || !dirsRun.m_optOut) {
        WarnOnce("--mingw: " + compiler + " " + failed.m_strWhy + "; no MinGW folders for " +
                 kind.Text());
        return;
    }
    const std::optional<std::string>& libgcc = libgccRun.m_optOut;
    const std::optional<std::string>& dirs = dirsRun.m_optOut;
    const DriverFolders found = ParseDriverOutput(*libgcc, *dirs, triplet);
    // Add may skip a folder that does not exist, so the entries are marked by position from here
    // on, not by the length of m_vecDirs. Entries from earlier steps keep their variant.
    const size_t first = out.size();
    for (const std::string& dir : found.m_vecDirs) Add(dir, FoundIn::MinGW, "MinGW folder", out);
    for (size_t i = first; i < out.size(); ++i) out[i].m_strVariant = found.m_strVariant;
}

// Works on the two texts alone and does not touch the disk, so a folder named here may be missing;
// Add sorts that out later. The order of m_vecDirs is the search order: GCC's own folder first,
// then the target's.
CSearchFolders::DriverFolders CSearchFolders::ParseDriverOutput(const std::string& libgcc,
                                                                const std::string& dirs,
                                                                const std::string& triplet) {
    DriverFolders found;
    const size_t slash = libgcc.rfind('/');
    // GCC prints the bare file name when it cannot find the library, and then there is no folder
    // to take.
    if (slash != std::string::npos && libgcc[0] == '/') {
        const std::string lib = Normal(libgcc.substr(0, slash + 1));
        // ".../gcc/TRIPLET/12-posix/": the thread model the folder is built for.
        const size_t end = lib.size() - 1;
        // start is where the last part of the path begins. In
        // "/usr/lib/gcc/x86_64-w64-mingw32/12-posix/" the last dash lies after it and gives
        // "posix". With a plain "12/" the last dash is the triplet's, before start, and no variant
        // is set.
        const size_t start = end == 0 ? 0 : lib.rfind('/', end - 1) + 1;
        const size_t dash = lib.rfind('-', end);
        if (dash != std::string::npos && dash > start)
            found.m_strVariant = lib.substr(dash + 1, end - dash - 1);
        found.m_vecDirs.push_back(lib);
    }
    // "libraries: =/a/:/b/:..." - the target folders are those ending in TRIPLET/lib.
    const size_t at = dirs.find("libraries: =");
    if (at == std::string::npos) return found;
    // Twelve is the length of "libraries: =". The list ends at the line break, or with the text
    // when there is none.
    std::string list = dirs.substr(at + 12);
    list = list.substr(0, list.find('\n'));
    const std::string tail = "/" + triplet + "/lib/";
    size_t from = 0;
    while (from <= list.size()) {
        const size_t colon = std::min(list.find(':', from), list.size());
        // GCC writes these paths with "..", so they are shortened before the comparison:
        // "/usr/lib/gcc/T/12/../../../../T/lib/" becomes "/usr/T/lib/", which ends in the wanted
        // tail for the triplet T.
        const std::string dir = Normal(list.substr(from, colon - from));
        from = colon + 1;
        // Only an absolute folder: a relative one would name a folder of
        // whatever the current directory is.
        if (dir.empty() || dir[0] != '/' || dir.size() < tail.size() ||
            dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string target = dir.substr(0, dir.size() - 4);  // ".../TRIPLET/"
        // The four characters cut off above are "lib/", which makes bin a neighbour of lib. It is
        // added first and therefore searched first. A folder that turns up twice is dropped later,
        // in Resolve.
        found.m_vecDirs.push_back(target + "bin");
        found.m_vecDirs.push_back(target + "lib");
    }
    return found;
}

// Gives the names of drivers that can be run, the plain one first. The list is empty when the
// option is a sysroot or already names a driver, as there is nothing left to choose. A name from
// it fits WithMingwDriver.
std::vector<std::string> CSearchFolders::MingwDrivers(const CImageView::Kind& kind) const {
    if (!m_options.m_optMingw) return {};
    const std::string& given = *m_options.m_optMingw;
    if (given.find('/') != std::string::npos || given.find("-gcc") != std::string::npos) return {};
    const std::string triplet = given.empty() ? MingwTriplet(kind.m_nMachine) : given;
    if (triplet.empty() || !IsTriplet(triplet)) return {};
    // The drivers on PATH: Debian installs one per thread model beside the default.
    const std::vector<std::string>& dirs = m_options.m_vecExecutablePath;
    std::vector<std::string> drivers;
    for (const char* suffix : {"-gcc", "-gcc-posix", "-gcc-win32"}) {
        const std::string driver = triplet + suffix;
        for (const std::string& dir : dirs)
            if (::access((WithSlash(dir) + driver).c_str(), X_OK) == 0) {
                drivers.push_back(driver);
                // One match is enough; without this a driver present in two PATH folders would be
                // listed twice.
                break;
            }
    }
    return drivers;
}

// The new object starts with empty caches, since its folders differ, and leaves this one
// unchanged. Its record of warnings is empty too, so a line already reported here may be reported
// again through the same callback.
std::shared_ptr<CSearchFolders> CSearchFolders::WithMingwDriver(const std::string& driver) const {
    Options options = m_options;
    options.m_optMingw = driver;
    return std::make_shared<CSearchFolders>(std::move(options), m_fnWarn);
}

// Every folder is brought to one spelling before it is checked, so the warning and the duplicate
// test in Resolve see the same text. A missing folder is left out and the caller goes on; what
// says in the warning where it came from.
void CSearchFolders::Add(std::string dir, FoundIn step, const std::string& what,
                         std::vector<Folder>& out, SearchPhase phase) {
    dir = Normal(dir);
    if (!IsFolder(dir)) {
        WarnOnce(what + " " + dir + " does not exist; skipped");
        return;
    }
    out.push_back(Folder{std::move(dir), step, phase});
}

// Fills the caches for one kind ahead of use, so that the disk work, the compiler runs and their
// warnings happen now. Each call locks m_mutex for itself, so it must not be held here. LoadOrder
// is called only to have the overrides parsed; its answer is dropped. The .NET run time is not
// looked up.
void CSearchFolders::Prepare(const CImageView::Kind& kind) {
    For(kind);
    BuiltinFolders(kind);
    Schema(kind);
    if (IsWine()) LoadOrder("");
}

// The whole text identifies a warning, so the same trouble with another folder or kind is still
// reported. It changes m_vecWarned and is called with m_mutex held, which means the callback must
// not use a locking getter of this object.
void CSearchFolders::WarnOnce(const std::string& line) {
    if (std::find(m_vecWarned.begin(), m_vecWarned.end(), line) != m_vecWarned.end()) return;
    m_vecWarned.push_back(line);
    if (m_fnWarn) m_fnWarn(line);
}

// Names the system that was searched, for use in a message. A profile comes before Wine, and
// without either the text is empty. BuiltinFolders takes the lock, so this must not be called with
// m_mutex held.
std::string CSearchFolders::SystemSearched(const CImageView::Kind& kind) {
    if (m_options.m_pSystem) {
        const std::string folder = m_options.m_pSystem->FolderFor(kind);
        return m_options.m_pSystem->Describe() +
               (folder.empty() ? ": no system folder of " + kind.Text() : ": " + folder);
    }
    if (!IsWine()) return {};
    std::string builtins;
    for (const std::string& dir : BuiltinFolders(kind))
        builtins += (builtins.empty() ? "" : ", ") + dir;
    if (builtins.empty()) builtins = "(none installed for " + kind.Text() + ")";
    const std::string prefix = WinePrefix();
    if (prefix.empty())
        return "the installed Wine's own modules" +
               std::string(m_options.m_bWineModulesOnly ? " (no Wine prefix)" : "") + ": " +
               builtins;
    return "the Wine prefix " + prefix + " and the installed Wine's modules: " + builtins;
}

// Tells what was asked for, not what was found: the lines come from the options and the profile,
// no cache is filled, and a folder that does not exist is named as well.
std::vector<std::string> CSearchFolders::Describe() const {
    std::vector<std::string> lines;
    for (const std::string& dir : m_options.m_vecSearch) lines.push_back("Search folder " + dir);
    if (m_options.m_optWine) {
        const std::string prefix = WinePrefix();
        lines.push_back((prefix.empty()
                             ? std::string(m_options.m_bWineModulesOnly
                                               ? "The installed Wine's own modules (no Wine prefix)"
                                               : "The installed Wine's modules")
                             : "Wine prefix " + prefix + " and the installed Wine's modules") +
                        ", in the order of Wine's loader (before the current directory)");
    }
    if (m_options.m_pSystem) {
        lines.push_back("System profile " + m_options.m_pSystem->Name() +
                        ", in the order of the Windows loader (before the current directory)");
        // The extra line appears only when the profile can say where it was read from.
        if (const std::string source = m_options.m_pSystem->Source(); !source.empty())
            lines.push_back("System profile " + m_options.m_pSystem->Name() + " read from " +
                            source);
    }
    if (m_options.m_optMingw)
        lines.push_back(m_options.m_optMingw->empty()
                            ? std::string("MinGW toolchain of the module's architecture")
                            : "MinGW " + *m_options.m_optMingw);
    return lines;
}
