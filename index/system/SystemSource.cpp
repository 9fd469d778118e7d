/*
 * Keeps the description of the image a system was read from as rows of the index's meta table, and
 * turns such a description into one line of text. The keys share the prefix system_source_, and
 * Clear deletes by that prefix rather than by a list, so a new key has to start with it to be
 * removed too. Put clears before it writes; Get takes a non-empty file value as the sign that a
 * record exists.
 */
#include "index/system/SystemSource.h"

#include <sqlite3.h>

#include "index/ArchiveIndex.h"

namespace {

constexpr const char* kFile = "system_source_file";
constexpr const char* kFormat = "system_source_format";
constexpr const char* kInner = "system_source_inner";
constexpr const char* kImage = "system_source_image";
constexpr const char* kImageName = "system_source_image_name";
constexpr const char* kEdition = "system_source_edition";
constexpr const char* kVersion = "system_source_version";
constexpr const char* kVersionFrom = "system_source_version_from";

}  // namespace

bool CSystemSource::Put(CArchiveIndex& index, const Source& source) {
    // Clearing first matters for the inner path: it is written only when not empty, so a value
    // from an earlier record would otherwise stay. The chain stops at the first write that fails.
    return Clear(index) && index.SetMeta(kFile, source.m_strFile) &&
           index.SetMeta(kFormat, source.m_strFormat) &&
           (source.m_strInner.empty() || index.SetMeta(kInner, source.m_strInner)) &&
           index.SetMeta(kImage, std::to_string(source.m_nImage)) &&
           index.SetMeta(kImageName, source.m_strImageName) &&
           index.SetMeta(kEdition, source.m_strEdition) &&
           index.SetMeta(kVersion, source.m_strVersion) &&
           index.SetMeta(kVersionFrom, source.m_strVersionFrom);
}

bool CSystemSource::Clear(CArchiveIndex& index) {
    // In LIKE a bare underscore matches any one character, so each is escaped to stand for itself.
    // Finding no such rows still gives SQLITE_OK, so clearing a profile without a record succeeds.
    return sqlite3_exec(index.Handle(),
                        "DELETE FROM meta WHERE key LIKE 'system\\_source\\_%' ESCAPE '\\'",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<CSystemSource::Source> CSystemSource::Get(CArchiveIndex& index) {
    Source source;
    source.m_strFile = index.Meta(kFile);
    if (source.m_strFile.empty()) return std::nullopt;
    source.m_strFormat = index.Meta(kFormat);
    source.m_strInner = index.Meta(kInner);
    // A profile is input too: an image number that is no number reads as 0.
    const std::string image = index.Meta(kImage);
    // Nine digits at most keep the value at or below 999999999, which fits unsigned and cannot
    // make stoul throw. "12" gives 12, while "-1", "3a" or ten digits leave the default 0.
    if (!image.empty() && image.size() < 10 &&
        image.find_first_not_of("0123456789") == std::string::npos)
        source.m_nImage = static_cast<unsigned>(std::stoul(image));
    source.m_strImageName = index.Meta(kImageName);
    source.m_strEdition = index.Meta(kEdition);
    source.m_strVersion = index.Meta(kVersion);
    source.m_strVersionFrom = index.Meta(kVersionFrom);
    return source;
}

// Empty parts drop out together with their punctuation. File /d/a.img, format "ntfs", image 2 and
// nothing else gives: /d/a.img partition 2, Windows version not found.
std::string CSystemSource::Text(const Source& source) {
    std::string text = source.m_strFile;
    if (!source.m_strInner.empty()) text += " " + source.m_strInner;
    // A disk image's volume is a partition of it.
    if (source.m_nImage != 0)
        text += (source.m_strFormat == "ntfs" ? " partition " : " image ") +
                std::to_string(source.m_nImage);
    if (!source.m_strImageName.empty()) text += " \"" + source.m_strImageName + "\"";
    if (!source.m_strEdition.empty()) text += " (" + source.m_strEdition + ")";
    if (source.m_strVersion.empty())
        text += ", Windows version not found";
    else
        text += ", Windows " + source.m_strVersion +
                (source.m_strVersionFrom.empty() ? "" : " (from " + source.m_strVersionFrom + ")");
    return text;
}
