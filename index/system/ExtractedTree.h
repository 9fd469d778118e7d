#pragma once

#include <string>
#include <vector>

#include "analysis/search/FileProbe.h"

/// What the readers of Windows images (WIM, NTFS) share in choosing and
/// naming the files a profile is made of.
class CExtractedTree {
public:
    /// A name that is a plain file name on this system, and nothing more: a
    /// name in an image may hold anything.
    static bool PlainName(const std::string& name);
    /// Whether s ends with tail in any letter case.
    static bool EndsWithNoCase(const std::string& s, const std::string& tail);
    /// The version a module's version resource gives (the product's, else the
    /// file's); empty without one.
    static std::string ModuleVersion(const std::string& path);
    /// "12 MiB", or "900 bytes" below a MiB.
    static std::string Size(unsigned long long bytes);
    /// Why a batch of files (count, bytes) cannot be extracted into the
    /// folder into after files and bytes already taken, within at most
    /// maxFiles and maxBytes and the room the file system has; empty when it
    /// can. file names the image in the message.
    static std::string RoomError(const std::string& file, const std::string& into, size_t files,
                                 unsigned long long bytes, size_t count, unsigned long long more,
                                 size_t maxFiles, unsigned long long maxBytes);
    /// The entry of entries called name in any letter case (the exact name
    /// first): a folder, or a regular file.
    template <class Entry>
    static const Entry* Named(const std::vector<Entry>& entries, const std::string& name,
                              bool folder) {
        const Entry* found = nullptr;
        const std::string key = CFileProbe::ToUpper(name);
        for (const Entry& e : entries) {
            if ((folder ? !e.m_bFolder : !e.m_bFile)) continue;
            if (e.m_strName == name) return &e;
            if (!found && CFileProbe::ToUpper(e.m_strName) == key) found = &e;
        }
        return found;
    }
};
