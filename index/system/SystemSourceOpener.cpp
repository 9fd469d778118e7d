/*
 * Turns the text naming a system into a folder to read, extracting it first when it names an
 * image. A folder, or anything not recognised as an image, comes back unchanged in m_strFolder
 * with no temporary folder made. For an image, a CTempFolder receives the tree through the NTFS or
 * the WIM reader, a disc image first having its install image copied out. The result owns that
 * folder, so it must be kept for as long as m_strFolder is read.
 */
#include "index/system/SystemSourceOpener.h"

#include <filesystem>
#include <system_error>

#include "index/ArchiveIndex.h"
#include "index/system/IsoReader.h"
#include "index/system/NtfsReader.h"

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

CSystemSourceOpener::Opened CSystemSourceOpener::Open(const std::string& source,
                                                      const std::string& currentDir,
                                                      const CWimReader::Limits& limits) {
    Opened opened;
    opened.m_strFolder = source;
    const std::string whole = CArchiveIndex::AbsolutePath(currentDir, source);
    std::error_code ec;
    if (fs::is_directory(whole, ec)) return opened;
    // "FILE:PICK" names an image of FILE, unless the whole is the file.
    const auto isImage = [](const std::string& path) {
        return IsFile(path) &&
               (CWimReader::IsWim(path) || CIsoReader::IsIso(path) || CNtfsReader::IsDisk(path));
    };
    std::string file, pick;
    // The whole text is tried before it is split, so a file with a colon in its own name still
    // opens. Otherwise the last colon splits: "/x/a:b.wim:2" gives file "/x/a:b.wim" and pick "2".
    if (isImage(whole)) {
        file = whole;
    } else if (const size_t colon = source.rfind(':'); colon != std::string::npos) {
        const std::string left = CArchiveIndex::AbsolutePath(currentDir, source.substr(0, colon));
        if (colon > 0 && isImage(left)) {
            file = left;
            pick = source.substr(colon + 1);
        }
    }
    if (file.empty()) return opened;

    opened.m_pTemp = std::make_unique<CTempFolder>();
    if (opened.m_pTemp->Path().empty()) {
        opened.m_strError = opened.m_pTemp->Error();
        return opened;
    }
    const std::string& temp = opened.m_pTemp->Path();
    std::error_code made;
    fs::create_directory(temp + "tree", made);
    // A disk or partition image: its NTFS volume is read in place.
    if (!CWimReader::IsWim(file) && !CIsoReader::IsIso(file)) {
        CWimReader::Result read = CNtfsReader::Extract(file, pick, temp + "tree/", limits);
        opened.m_vecWarnings = std::move(read.m_vecWarnings);
        if (!read.m_strError.empty()) {
            opened.m_strError = std::move(read.m_strError);
            opened.m_vecDetails = std::move(read.m_vecImages);
            // Dropping the folder here removes whatever was extracted before the failure; the
            // error and details have been moved out already.
            opened.m_pTemp.reset();
            return opened;
        }
        opened.m_strFolder = read.m_strWindows;
        opened.m_strTree = temp + "tree/";
        // The number is read before m_source is moved from on the next line.
        opened.m_strShown = file + ":" + std::to_string(read.m_source.m_nImage);
        opened.m_optSource = std::move(read.m_source);
        return opened;
    }
    // A disc image: its install image is copied out first, and removed once read.
    std::string wim = file;
    // Stays empty for a plain WIM, so the inner path recorded below is empty as well.
    CIsoReader::Result copied;
    if (!CWimReader::IsWim(file)) {
        copied = CIsoReader::CopyInstallImage(file, temp + "install.wim", limits.m_nMaxBytes);
        if (!copied.m_strError.empty()) {
            opened.m_strError = std::move(copied.m_strError);
            opened.m_pTemp.reset();
            return opened;
        }
        wim = copied.m_strCopy;
    }
    CWimReader::Result read = CWimReader::Extract(wim, pick, temp + "tree/", limits);
    // The copy goes early to free its room. The test keeps the caller's own file from being
    // deleted when no copy was made.
    if (wim != file) fs::remove(wim, made);
    // Said as the disc image's file.
    const auto said = [&](std::string text) {
        if (wim == file) return text;
        const std::string as = file + ":" + copied.m_strInner;
        // The search resumes after the inserted text, so a replacement that itself contains the
        // copy's path is not replaced again.
        for (size_t at = text.find(wim); at != std::string::npos;
             at = text.find(wim, at + as.size()))
            text.replace(at, wim.size(), as);
        return text;
    };
    for (std::string& w : read.m_vecWarnings) opened.m_vecWarnings.push_back(said(std::move(w)));
    if (!read.m_strError.empty()) {
        opened.m_strError = said(std::move(read.m_strError));
        for (std::string& line : read.m_vecImages)
            opened.m_vecDetails.push_back(said(std::move(line)));
        opened.m_pTemp.reset();
        return opened;
    }
    opened.m_strFolder = read.m_strWindows;
    opened.m_strTree = temp + "tree/";
    // Extract recorded the path it was given, which for a disc image is the removed copy.
    read.m_source.m_strFile = file;
    read.m_source.m_strInner = copied.m_strInner;
    // The number is the resolved one: an image picked as FILE:NAME is shown as FILE:2 if it is the
    // second.
    opened.m_strShown = file + ":" + std::to_string(read.m_source.m_nImage);
    opened.m_optSource = std::move(read.m_source);
    return opened;
}
