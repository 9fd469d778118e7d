#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"
#include "analysis/search/ApiSetSchema.h"
#include "analysis/search/SystemProfile.h"

/// Which step of the search found a module's file.
enum class FoundIn : uint8_t {
    ModuleFolder,       ///< the opened module's folder
    GivenPath,          ///< the name was itself a path
    CurrentDirectory,   ///< the current directory
    Path,               ///< a directory of "Path"
    SearchFolder,       ///< a folder given with --search
    Wine,               ///< a Wine prefix's system folder or Wine's own folder of PE modules
    MinGW,              ///< a MinGW cross toolchain's runtime folders
    WineWindowsSystem,  ///< a Wine prefix's C:\windows\system
    WineWindows,        ///< a Wine prefix's C:\windows
    WinePath,           ///< a folder of a Wine prefix's own PATH
    AssemblyCache,      ///< a global assembly cache of the Windows system searched
    SideBySide,         ///< a side-by-side assembly that the importer's manifest names
    System,             ///< a system folder of a system profile (--against)
};
/// "module folder", "current directory", "Path", "search folder", "Wine",
/// "MinGW", "Wine C:\windows\system", "Wine C:\windows", "Wine PATH",
/// "global assembly cache", "side-by-side assembly", "system".
const char* FoundInText(FoundIn step);
/// "module_folder", "current_directory", "path", "search", "wine", "mingw",
/// "wine_windows_system", "wine_windows", "wine_path", "gac", "sxs", "system".
const char* FoundInKey(FoundIn step);

/// Where an added folder comes in the search: the loader of a Windows system
/// (Wine's) searches its system folders before the current directory, and
/// its own PATH before the process's.
enum class SearchPhase : uint8_t {
    BeforeCurrentDirectory,  ///< right after the opened module's folder
    BeforePath,              ///< after the current directory
    AfterPath,               ///< after the directories of "Path"
};

/// How Wine loads a DLL that it ships as a builtin, as its DLL overrides
/// (WINEDLLOVERRIDES, then the prefix's DllOverrides key) say.
enum class WineLoadOrder : uint8_t {
    Default,       ///< no override: the builtin
    BuiltinFirst,  ///< "b,n"
    BuiltinOnly,   ///< "b"
    NativeFirst,   ///< "n,b"
    NativeOnly,    ///< "n"
    Disabled,      ///< "": not loaded at all
};

/// What a program run for the search (a compiler driver) printed on
/// standard output, or why it gave nothing.
struct ToolRun {
    std::optional<std::string> m_optOut;  ///< when it ran and exited 0
    std::string m_strWhy;                 ///< else: "could not be run", ...
};

/// The folders searched after "Path", as the user asked for them: folders
/// given by name, a Wine installation and a MinGW cross toolchain. Wine's and
/// MinGW's folders depend on the kind of the opened module (32-bit modules
/// load from syswow64 in a 64-bit prefix, from i686 runtime folders, and so
/// on), so they are worked out for each kind when it is first asked for, and
/// kept. Shared by every analysis of a session; safe to use from several
/// threads.
class CSearchFolders {
public:
    struct Options {
        std::vector<std::string> m_vecSearch;  ///< --search DIR, in order
        /// --wine: the prefix, or empty for $WINEPREFIX, else ~/.wine.
        std::optional<std::string> m_optWine;
        /// --wine-modules: the Windows system is the installed Wine's own
        /// folders of PE modules alone, without a prefix (m_optWine is then
        /// set, empty; no prefix is looked for, nor missed).
        bool m_bWineModulesOnly = false;
        /// --mingw: a target triplet, a sysroot (a path), or empty for the
        /// toolchain of the module's architecture.
        std::optional<std::string> m_optMingw;
        /// Where Wine's own folders of PE modules are looked for: patterns
        /// in which ARCH stands for "i386-windows", "x86_64-windows", ... and
        /// '*' for any run of characters in one path part.
        std::vector<std::string> m_vecWineInstalls = DefaultWineInstalls();
        std::string m_strWinePrefixEnv;        ///< $WINEPREFIX
        std::string m_strHome;                 ///< $HOME
        std::string m_strWineDllOverridesEnv;  ///< $WINEDLLOVERRIDES
        /// The folders of $PATH, where a MinGW toolchain's drivers are looked for.
        std::vector<std::string> m_vecExecutablePath;
        /// Runs a compiler driver (argv) and gives what it printed: the
        /// program's host sets it; without it no driver is asked.
        std::function<ToolRun(const std::vector<std::string>& args)> m_fnRunTool;
        /// Where an installed Wine keeps Wine Mono for every prefix (the
        /// .NET run time of its mscoree): patterns with '*' for any run of
        /// characters in one path part.
        std::vector<std::string> m_vecWineMonoFolders = DefaultWineMonoFolders();
        /// --against: the Windows system searched is this profile's, in
        /// place of Wine's (the two are not given together).
        std::shared_ptr<CSystemProfile> m_pSystem;
        /// The file m_pSystem was read from, as given (kept with the settings).
        std::string m_strSystemFile;
        bool IsEmpty() const {
            return m_vecSearch.empty() && !m_optWine && !m_optMingw && !m_pSystem;
        }
    };
    struct Folder {
        std::string m_strDir;  ///< ending in '/'
        FoundIn m_eStep;
        SearchPhase m_ePhase = SearchPhase::AfterPath;
        /// MinGW: the thread model of the toolchain's run time ("posix",
        /// "win32"), as its GCC library folder is named; else empty.
        std::string m_strVariant = {};
    };
    /// Gets one line for each folder that is skipped, and why.
    using Warn = std::function<void(const std::string& line)>;

    CSearchFolders(Options options, Warn warn);

    /// The folders for modules of kind, in search order; folders that do not
    /// exist are left out (and warned about once). Worked out once per kind
    /// and never changed after, so the list may be read without a lock.
    const std::vector<Folder>& For(const CImageView::Kind& kind);
    /// Works out at once everything that is otherwise worked out for kind
    /// when first asked for (the folders, Wine's builtins and overrides, the
    /// API-set schema): a caller that must not wait on a compiler driver or
    /// a prefix's registry does this on another thread first.
    void Prepare(const CImageView::Kind& kind);
    /// True when a Wine system is searched (--wine).
    bool IsWine() const { return m_options.m_optWine.has_value(); }
    /// The system profile searched (--against), or null.
    CSystemProfile* System() const { return m_options.m_pSystem.get(); }
    /// True when a MinGW toolchain's folders are searched (--mingw).
    bool IsMingw() const { return m_options.m_optMingw.has_value(); }
    /// The Windows folder of the Wine prefix searched ("PREFIX/drive_c/windows/");
    /// empty without --wine or a prefix.
    std::string WindowsFolder() const;
    /// The folders given with --search, in order.
    const std::vector<std::string>& SearchDirs() const { return m_options.m_vecSearch; }
    /// The installed Wine's own folders of PE modules for kind: a DLL found
    /// there is one Wine ships as a builtin.
    const std::vector<std::string>& BuiltinFolders(const CImageView::Kind& kind);
    /// How Wine loads the DLL called name (a file name, any letter case).
    WineLoadOrder LoadOrder(const std::string& name);
    /// The API-set schema for modules of kind: apisetschema.dll in the first
    /// of the system folders searched (Wine's, or a search folder) that has
    /// one, or null. path gets its file.
    const CApiSetSchema* Schema(const CImageView::Kind& kind, std::string* path = nullptr);
    /// The options these folders were made from, in words, one line each,
    /// such as "Wine prefix /home/u/.wine"; empty when none were given.
    std::vector<std::string> Describe() const;
    /// Which Windows system is searched for modules of kind, in one line:
    /// "the installed Wine's own modules (no Wine prefix): DIR, ...", "the
    /// Wine prefix PREFIX and the installed Wine's modules: DIR, ..."; empty
    /// without --wine.
    std::string SystemSearched(const CImageView::Kind& kind);
    const Options& GetOptions() const { return m_options; }

    static std::vector<std::string> DefaultWineInstalls();
    static std::vector<std::string> DefaultWineMonoFolders();
    /// Where the .NET run time of a Wine system is, as Wine's mscoree looks
    /// for it: the prefix's C:\windows\mono\mono-2.0, then a Wine Mono
    /// installed beside Wine for every prefix. m_strPath its folder when
    /// found, else m_strMissing says where it was looked for; both empty
    /// without --wine.
    struct Runtime {
        std::string m_strPath;
        std::string m_strMissing;
    };
    /// Looked for once, kept.
    Runtime DotNetRuntime();
    /// --mingw without a sysroot or a driver: the toolchain's drivers for kind
    /// that are installed ("x86_64-w64-mingw32-gcc", then its "-posix" and
    /// "-win32" variants), the default first. Empty otherwise.
    std::vector<std::string> MingwDrivers(const CImageView::Kind& kind) const;
    /// The same folders with --mingw=DRIVER in place of the MinGW option.
    std::shared_ptr<CSearchFolders> WithMingwDriver(const std::string& driver) const;
    /// A load order as Wine's overrides spell it: "native,builtin", "n,b",
    /// "b", "" ... (the first letter of each part counts).
    static WineLoadOrder ParseLoadOrder(const std::string& value);
    /// The MinGW target triplet for a machine ("i686-w64-mingw32" for x86),
    /// or empty when there is none.
    static std::string MingwTriplet(uint16_t machine);
    /// What a MinGW compiler driver's output names: GCC's library folder
    /// (from -print-libgcc-file-name) and the target's bin and lib folders
    /// (from the "libraries: =" line of -print-search-dirs, the folders
    /// ending in TRIPLET/lib), absolute folders only, not checked to be
    /// there; and the thread model that GCC's
    /// folder is built for ("posix" of ".../12-posix/"), else empty.
    struct DriverFolders {
        std::vector<std::string> m_vecDirs;
        std::string m_strVariant;
    };
    static DriverFolders ParseDriverOutput(const std::string& libgcc, const std::string& dirs,
                                           const std::string& triplet);
    /// Wine's name for the folder of its PE modules of a machine
    /// ("i386-windows"), or empty.
    static std::string WineArch(uint16_t machine);

private:
    struct KindFolders {
        std::vector<Folder> m_vecFolders;
        std::vector<std::string> m_vecBuiltins;
        bool m_bSchemaRead = false;
        std::optional<CApiSetSchema> m_schema;
        std::string m_strSchemaPath;
    };
    KindFolders& Get(const CImageView::Kind& kind);  // under m_mutex
    KindFolders Resolve(const CImageView::Kind& kind);
    /// The Wine prefix in use; empty when there is none to take.
    std::string WinePrefix() const;
    void WineFolders(const CImageView::Kind& kind, KindFolders& out);
    /// The folders of the prefix's PATH (from its registry) for kind.
    std::vector<std::string> WinePathFolders(const std::string& prefix,
                                             const CImageView::Kind& kind);
    void MingwFolders(const CImageView::Kind& kind, std::vector<Folder>& out);
    /// Adds dir when it is a folder; otherwise warns (once) that it is skipped.
    void Add(std::string dir, FoundIn step, const std::string& what, std::vector<Folder>& out,
             SearchPhase phase = SearchPhase::AfterPath);
    void WarnOnce(const std::string& line);

    Options m_options;
    Warn m_fnWarn;
    std::mutex m_mutex;
    std::map<std::pair<uint16_t, uint16_t>, KindFolders> m_mapByKind;
    // Upper-cased DLL name, without ".DLL" -> how Wine loads it.
    std::optional<std::map<std::string, WineLoadOrder>> m_optOverrides;
    std::vector<std::string> m_vecWarned;
    std::optional<Runtime> m_optRuntime;  // under m_mutex
    Runtime FindDotNetRuntime() const;
};
