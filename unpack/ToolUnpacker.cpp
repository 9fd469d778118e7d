/*
 * Runs 7z or innoextract on an installer and turns what lands in the output tree into a result.
 * While the tool runs, a callback measures the tree against the limits; after a successful run a
 * second walk deletes whatever is not a plain file or folder at a clean path. The names left are
 * sorted and, for innoextract, their top folders get braces. tree has to end in '/', because
 * folder names are appended to it directly.
 */
#include "unpack/ToolUnpacker.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/ToolRunner.h"
#include "unpack/EntryPath.h"

namespace fs = std::filesystem;

namespace {

// What the tool has written so far: its entries and their bytes, counted
// up to one past the limits.
struct Written {
    uint64_t m_nEntries = 0;
    uint64_t m_nBytes = 0;
};

// Each call counts from zero. lstat keeps a link from being counted at its target's size: links
// and folders add an entry but no bytes. An error during the walk ends it with what was counted so
// far.
Written Measure(const std::string& tree, const CArchiveUnpacker::Limits& limits) {
    Written written;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            written.m_nBytes += static_cast<uint64_t>(st.st_size);
        // With a limit of 1000 the count stops at 1001, which is enough for the caller's test and
        // spares walking a huge tree.
        if (++written.m_nEntries > limits.m_nMaxEntries) break;
    }
    return written;
}

}  // namespace

CArchiveUnpacker::Result CToolUnpacker::Unpack(Tool tool, const std::string& path,
                                               const std::string& tree,
                                               const CArchiveUnpacker::Limits& limits) {
    CArchiveUnpacker::Result result;
    std::error_code ec;
    const std::string file = fs::absolute(path, ec).string();
    const std::string name = tool == Tool::SevenZip ? "7z" : "innoextract";
    // 7z wants its output folder joined to -o without a space, and -y answers its questions, as
    // nobody is there to do so.
    const std::vector<std::string> args =
        tool == Tool::SevenZip
            ? std::vector<std::string>{"7z",    "x",         "-y", "-bd", "-bso0",
                                       "-bsp0", "-o" + tree, "--", file}
            : std::vector<std::string>{"innoextract", "--silent", "--output-dir", tree, "--", file};
    CToolRunner::Bounds bounds;
    // Clamped before the cast: a limit of 4000000000 becomes 86400 rather than a negative int.
    bounds.m_nSeconds = static_cast<int>(std::min<unsigned>(limits.m_nMaxSeconds, 86400));
    bounds.m_nOutputCap = size_t{1} << 20;
    bounds.m_fnWatch = [&]() -> std::string {
        const Written written = Measure(tree, limits);
        if (written.m_nEntries > limits.m_nMaxEntries)
            return "wrote more than " + std::to_string(limits.m_nMaxEntries) + " entries";
        if (written.m_nBytes > limits.m_nMaxBytes)
            return "wrote more than " + std::to_string(limits.m_nMaxBytes >> 20) + " MiB";
        return {};
    };
    const ToolRun run = CToolRunner::RunBounded(args, bounds);
    // On failure, files already written stay in tree, but none is listed in the result.
    if (!run.m_optOut) {
        result.m_strError =
            name + " " + run.m_strWhy +
            (run.m_strWhy == "could not be run"
                 ? std::string(" (Debian's ") +
                       (tool == Tool::SevenZip ? "p7zip-full" : "innoextract") + " package)"
                 : "");
        return result;
    }
    // What the tool made, checked as an archive's entries are: files and
    // folders only, each at a path that stays inside.
    std::vector<std::string> found;
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), tree, ec).string();
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string why;
        const std::optional<std::string> clean = CEntryPath::Relative(rel, why);
        const bool link = S_ISLNK(st.st_mode);
        // A refused path leaves clean empty, which equals no string, so this one comparison
        // rejects both refused paths and those the cleaning would alter.
        if (!link && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && clean == rel) {
            if (S_ISREG(st.st_mode)) found.push_back(rel);
            continue;
        }
        result.m_vecRefused.push_back(rel + ": " +
                                      (link     ? "a symbolic link"
                                       : !clean ? why
                                                : "neither a file nor a folder") +
                                      ", removed");
        // The folder is deleted next, so the iterator must not descend into it on its next step.
        if (S_ISDIR(st.st_mode)) it.disable_recursion_pending();
        fs::remove_all(it->path(), ec);
    }
    std::sort(found.begin(), found.end());
    // innoextract names each folder constant's folder without its braces.
    if (tool == Tool::InnoExtract)
        for (std::string& rel : found) {
            const size_t slash = rel.find('/');
            if (slash == std::string::npos) continue;
            const std::string top = rel.substr(0, slash);
            // The first file under a top folder renames that folder; for later ones the braced
            // folder exists and only the listed path changes, as from app/bin/a.exe to
            // {app}/bin/a.exe. A file right at the root has no slash and was skipped above.
            if (!fs::exists(tree + "{" + top + "}"))
                fs::rename(tree + top, tree + "{" + top + "}", ec);
            rel = "{" + top + "}" + rel.substr(slash);
        }
    result.m_vecFiles = std::move(found);
    return result;
}
