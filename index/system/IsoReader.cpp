/*
 * Recognises a disc image by its volume descriptors and gets the Windows install image out of it
 * with two runs of 7-Zip. The first run lists the image, and ParseListing turns the text into
 * entries; the second extracts the one entry chosen, with the program and type that made the
 * listing work. The listed size ties the steps together: it is checked against the limit and the
 * free space, sets the time and output allowed for the copy, and must equal the bytes that arrive.
 */
#include "index/system/IsoReader.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "analysis/search/FileProbe.h"
#include "index/system/BoundedTool.h"

namespace {

// 7-Zip's program: Debian's p7zip-full and 7zip name it 7z and 7zz.
const char* const kTools[] = {"7z", "7zz"};

struct Listed {
    std::string m_strPath;
    unsigned long long m_nSize = 0;
    bool m_bFolder = false;
};

// The entries of 7-Zip's technical listing (-slt): "Path = ...", "Size = ...".
std::vector<Listed> ParseListing(const std::string& text) {
    std::vector<Listed> out;
    std::istringstream lines(text);
    Listed current;
    // Set once a path was seen, so blank lines in a row add no empty entries.
    bool any = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            if (any) out.push_back(current);
            current = {};
            any = false;
        } else if (line.rfind("Path = ", 0) == 0) {
            if (any) out.push_back(current);
            current = {};
            current.m_strPath = line.substr(7);
            any = true;
        } else if (line.rfind("Size = ", 0) == 0) {
            const std::string n = line.substr(7);
            // At most 19 digits are taken, which fit in 64 bits (9999999999999999999 is below
            // 2^64), so stoull cannot throw. Any other size is left at 0.
            if (!n.empty() && n.size() < 20 &&
                n.find_first_not_of("0123456789") == std::string::npos)
                current.m_nSize = std::stoull(n);
        } else if (line == "Folder = +") {
            current.m_bFolder = true;
        }
    }
    // The last entry may have no blank line after it.
    if (any) out.push_back(current);
    return out;
}

}  // namespace

bool CIsoReader::IsIso(const std::string& path) {
    // The volume descriptors start at sector 16 of 2,048 bytes: "CD001" for
    // ISO 9660, "BEA01", "NSR02", "NSR03" for UDF, each at byte 1.
    std::ifstream in(path, std::ios::binary);
    // Looks at sixteen sectors, as the UDF identifiers may come after ISO 9660 descriptors.
    for (int sector = 16; sector < 32; ++sector) {
        char id[5] = {};
        // Byte 0 of a descriptor is its type, so the first identifier is read at 16 * 2048 + 1 =
        // 32769.
        in.seekg(sector * 2048 + 1);
        // A file that ends here has no later sectors either, so the search stops.
        if (!in.read(id, sizeof id)) return false;
        for (const char* known : {"CD001", "BEA01", "NSR02", "NSR03"})
            if (std::memcmp(id, known, 5) == 0) return true;
    }
    return false;
}

// Works in the order of list, choose, check, create, copy. The file is created only after the size
// and room tests have passed, and m_strCopy is set only when the copy is complete.
CIsoReader::Result CIsoReader::CopyInstallImage(const std::string& iso, const std::string& copy,
                                                unsigned long long maxBytes) {
    Result result;
    // UDF first (what Windows media hold beside a stub ISO 9660 tree), then
    // whatever 7-Zip takes the image for.
    std::string tool, type;
    CBoundedTool::Ran listing;
    // Up to four tries, each with its own 60 seconds and 16 MiB of listing; the first that
    // succeeds ends both loops.
    for (const char* program : kTools) {
        for (const char* t : {"-tudf", ""}) {
            std::vector<std::string> args = {program, "l", "-slt", "-ba"};
            if (*t) args.push_back(t);
            args.push_back("--");
            args.push_back(iso);
            listing = CBoundedTool::Run(args, {60, 16u << 20});
            if (listing.m_bOk) {
                tool = program;
                type = t;
                break;
            }
        }
        if (!tool.empty()) break;
    }
    if (tool.empty()) {
        // The reason given is that of the last try, since each run replaces listing.
        result.m_strError = iso + ": its listing cannot be read (" + listing.m_strWhy +
                            "; 7-Zip, Debian's p7zip-full, reads disc images)";
        return result;
    }
    std::optional<Listed> found;
    // The outer loop runs over the wanted names, so a WIM is taken before an ESD wherever the two
    // stand in the listing.
    for (const char* want : {"SOURCES/INSTALL.WIM", "SOURCES/INSTALL.ESD"}) {
        for (const Listed& e : ParseListing(listing.m_strOut)) {
            std::string key = CFileProbe::ToUpper(e.m_strPath);
            // ISO 9660's version suffix.
            if (key.size() > 2 && key.compare(key.size() - 2, 2, ";1") == 0)
                key.resize(key.size() - 2);
            if (!e.m_bFolder && key == want) {
                found = e;
                break;
            }
        }
        if (found) break;
    }
    if (!found) {
        result.m_strError = iso + ": no sources/install.wim or sources/install.esd in it";
        return result;
    }
    result.m_strInner = found->m_strPath;
    if (found->m_nSize > maxBytes) {
        result.m_strError = iso + ": " + found->m_strPath + " takes " +
                            std::to_string(found->m_nSize >> 20) + " MiB, more than the " +
                            std::to_string(maxBytes >> 20) + " MiB allowed";
        return result;
    }
    struct statvfs fs {};
    const std::string folder = copy.substr(0, copy.find_last_of('/') + 1);
    // When statvfs fails the room is not judged here, and a full disk then shows as output that
    // could not be written.
    if (::statvfs(folder.c_str(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < found->m_nSize) {
        result.m_strError = iso + ": " + found->m_strPath + " takes " +
                            std::to_string(found->m_nSize >> 20) + " MiB, more than " + folder +
                            " has free";
        return result;
    }
    // O_EXCL makes the call fail if anything already has this name, so no existing file is
    // overwritten and no link is followed.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        result.m_strError = copy + ": " + std::strerror(errno);
        return result;
    }
    // The one path the listing gave, taken literally (no wildcards), to
    // standard output: what is written is bounded by the size it listed.
    std::vector<std::string> args = {tool, "e", "-so", "-spd"};
    // The type that gave the listing is used again, since another reading of the image might name
    // its files differently.
    if (!type.empty()) args.push_back(type);
    args.insert(args.end(), {"--", iso, found->m_strPath});
    // A copy at a few MB/s at least.
    const int seconds = static_cast<int>(60 + (found->m_nSize >> 22));
    const CBoundedTool::Ran ran = CBoundedTool::Run(args, {seconds, found->m_nSize}, fd);
    ::close(fd);
    // The cap stops a program that prints more than the listed size; this test catches one that
    // exits with status 0 after printing less.
    if (!ran.m_bOk || ran.m_nBytes != found->m_nSize) {
        result.m_strError = iso + ": " + found->m_strPath + " cannot be copied out (" +
                            (ran.m_bOk ? std::to_string(ran.m_nBytes) + " bytes of " +
                                             std::to_string(found->m_nSize) + " listed"
                                       : ran.m_strWhy) +
                            ")";
        return result;
    }
    result.m_strCopy = copy;
    result.m_nBytes = ran.m_nBytes;
    return result;
}
