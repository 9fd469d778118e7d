#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Unpacks a ZIP, 7z, cabinet, RAR or ISO 9660 archive (read by libarchive)
/// into a folder, bounded: in bytes written, in entries, in time and in how
/// far the data may grow past what was read. Only regular files and folders
/// are made, each at a path checked to stay inside the folder (CEntryPath);
/// links, devices and names that lead out are refused, each with a line
/// that says why, and the rest is unpacked.
class CArchiveUnpacker {
public:
    struct Limits {
        uint64_t m_nMaxBytes = uint64_t{4} << 30;  ///< all files together
        uint64_t m_nMaxEntries = 100000;           ///< files, folders and refused entries
        unsigned m_nMaxSeconds = 600;
        /// Past this many bytes written, the data may be at most
        /// m_nMaxGrowth times the bytes read from the archive (a bomb
        /// grows far more, an installer's files far less).
        uint64_t m_nGrowthFrom = uint64_t{64} << 20;
        uint64_t m_nMaxGrowth = 1000;
    };
    struct Result {
        /// The regular files made, relative to the folder, in archive order.
        std::vector<std::string> m_vecFiles;
        /// One line for each entry refused: its name (as the archive has it)
        /// and why.
        std::vector<std::string> m_vecRefused;
        /// Why unpacking stopped before the archive's end (a limit, a broken
        /// archive, a failed write); empty when it did not. What was made
        /// stays in the folder.
        std::string m_strError;
    };

    /// Unpacks the archive that starts at offset of the file at path into
    /// folder (ending in '/', there and empty). With jobs > 1, that many
    /// readers each read every header and unpack the entries of their own
    /// folders: for a ZIP archive, whose entries are compressed one by one
    /// (each reader of a solid archive would decompress all of it). The
    /// result is the same, but for which of two entries that clash (a file
    /// and a folder of one name) is refused.
    static Result Unpack(const std::string& path, uint64_t offset, const std::string& folder,
                         const Limits& limits, unsigned jobs = 1);
};
