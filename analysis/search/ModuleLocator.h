#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"
#include "analysis/search/FileProbe.h"
#include "analysis/search/SearchPath.h"

/// Finds the file of a module by the fixed search order: the opened module's
/// folder, the name itself when it is a path, the current directory, then the
/// directories of "Path", then the folders the user added for the module's
/// kind, as the search path value gives them. The folders of a Windows system
/// (--wine) come in its loader's order: its system folders right after the
/// module folder, its own PATH before "Path"; and a DLL that Wine ships as a
/// builtin is Wine's own unless an override puts native first.
class CModuleLocator {
public:
    /// moduleFolder: empty, or a folder ending in '/'.
    CModuleLocator(std::string moduleFolder, CSearchPath searchPath);

    /// The located path, or an empty optional.
    std::optional<std::string> Locate(const std::string& name) {
        auto hit = Find(name, {}, nullptr, nullptr);
        return hit ? std::optional<std::string>(std::move(hit->m_strPath)) : std::nullopt;
    }
    /// A file found, and the step of the search that found it.
    struct Hit {
        std::string m_strPath;
        FoundIn m_eStep = FoundIn::ModuleFolder;
        std::string m_strVariant = {};  ///< the MinGW folder's thread model
    };

    /// The located path, where test decides whether a candidate counts (the
    /// search ends at the first that does). The folders added for a kind are
    /// searched only when kind is given.
    /// note (when given) gets what the search learnt beyond the answer: a
    /// copy of a Wine builtin that is not loaded, or why nothing is.
    std::optional<Hit> LocateWith(const std::string& name, const CFileProbe::Test& test,
                                  const CImageView::Kind* kind = nullptr,
                                  std::string* note = nullptr) {
        return Find(name, test, kind, note);
    }
    /// The folders added to the search, if any.
    CSearchFolders* Extra() const { return m_searchPath.m_pExtra.get(); }

    /// True when a name taken from an image may be joined to a folder: not
    /// empty, no '/' or '\\', not "." or "..".
    static bool IsPlainFileName(const std::string& name);
    /// True for an API set contract name, such as
    /// "api-ms-win-core-file-l1-1-0.dll" or "ext-ms-win-...": Windows maps it
    /// to a host module of its own choice.
    static bool IsApiSetName(const std::string& name);
    /// "found PATH but it is not a PE image: DETAIL".
    static std::string NotPeReason(const std::string& path, const std::string& detail);
    /// "found PATH but it is a 32-bit x86 image where a 64-bit x64 image is needed".
    static std::string WrongKindReason(const std::string& path, const CImageView::Kind& kind,
                                       const CImageView::Kind& want);
    /// The directories of a "Path" value: split at ';', surrounding blanks
    /// trimmed, empty entries skipped.
    static std::vector<std::string> SplitPathVariable(const std::string& value) {
        return CSearchPath::SplitPathVariable(value);
    }

private:
    std::optional<Hit> Find(const std::string& name, const CFileProbe::Test& test,
                            const CImageView::Kind* kind, std::string* note);
    // With --wine: the builtin Wine loads for name, when it ships one and no
    // override puts native first; done is set when the search ends here.
    std::optional<Hit> WineBuiltin(const std::string& name, const CFileProbe::Test& test,
                                   const CImageView::Kind& kind, std::string* note, bool& done);

    std::string m_strModuleFolder;
    CSearchPath m_searchPath;
    CFileProbe m_probe;
};
