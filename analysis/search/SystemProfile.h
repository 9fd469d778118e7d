#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pe/ImageView.h"
#include "analysis/search/ApiSetSchema.h"

/// A Windows system as a profile recorded it (names and numbers, no code):
/// the modules of its system folders, each with its exports, forwarders,
/// imports and version, its KnownDLLs list and its API-set schema. A search
/// against it finds the system's modules here, at the system folders' place
/// in the loader's order, and reads each as an image made from its record.
/// Safe to use from several threads.
class CSystemProfile {
public:
    virtual ~CSystemProfile() = default;

    /// The profile's name as reports show it ("win7.db").
    virtual const std::string& Name() const = 0;
    /// The system's folder for modules of kind, as the profile names it
    /// ("System32", "SysWOW64"); empty when it has none of that kind.
    virtual std::string FolderFor(const CImageView::Kind& kind) = 0;
    /// The module called name (a file name, any letter case) in the system
    /// folder for kind: the path reports show for it
    /// ("win7.db:System32\kernel32.dll"), or none.
    virtual std::optional<std::string> Find(const CImageView::Kind& kind,
                                            const std::string& name) = 0;
    /// True for a path that Find gave.
    virtual bool Holds(const std::string& path) const = 0;
    /// The image of the module at a path that Find gave (why gets why not).
    virtual std::optional<CImageView> Open(const std::string& path,
                                           CImageView::OpenResult* why = nullptr) = 0;
    /// True when name (any letter case) is on the system's KnownDLLs list:
    /// Windows then loads the system's copy, whatever the program's folder holds.
    virtual bool IsKnownDll(const std::string& name) = 0;
    /// Where the system was read from when that was no folder (an install
    /// image: its file, image and Windows version), as one line; empty otherwise.
    virtual std::string Source() const { return {}; }
    /// The system's API-set schema for modules of kind, or null.
    virtual const CApiSetSchema* Schema(const CImageView::Kind& kind) = 0;
    /// The manifests of the system's WinSxS store, by their file names
    /// ("ARCH_NAME_TOKEN_VERSION_LANGUAGE_HASH.manifest"); empty when it has none.
    virtual std::vector<std::string> StoreManifests() = 0;
    /// The text of the store's manifest called name, or none.
    virtual std::optional<std::string> StoreManifest(const std::string& name) = 0;
    /// The profile in words, for the line that says what is searched:
    /// "the system profile win7.db (Windows folder /mnt/win7/Windows)".
    virtual std::string Describe() const = 0;

    /// A path Find gives: "NAME:FOLDER\\FILE".
    static std::string PathOf(const std::string& profile, const std::string& folder,
                              const std::string& file) {
        return profile + ":" + folder + "\\" + file;
    }
    /// The folder of a store assembly's files as paths show it:
    /// "NAME:WinSxS/DIR/" (a path Holds and Open take with a file name after it).
    static std::string StoreFolderOf(const std::string& profile, const std::string& dir) {
        return profile + ":WinSxS/" + dir + "/";
    }
};
