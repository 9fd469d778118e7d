#pragma once

#include <string>

#include "index/system/WimReader.h"

/// Reads a raw disk image (an MBR or GPT partition table, read by libblkid)
/// or a bare NTFS partition image by libntfs-3g, nothing mounted, and
/// extracts out of its NTFS volume that holds Windows/System32 (or the
/// partition picked by number) only what a profile reads, as the WIM reader
/// does: System32's and SysWOW64's own files, the SYSTEM hive, the WinSxS
/// manifests and the store files they list. Names that are no plain file
/// name, links and reparse points are left out; sizes and counts are bounded
/// before anything is written.
class CNtfsReader {
public:
    /// True when the file at path starts as an NTFS volume or a partitioned disk does.
    static bool IsDisk(const std::string& path);
    /// Extracts from the partition pick names (its number; empty: the one
    /// holding Windows/System32) of file into the folder into, which exists
    /// and is empty. file is absolute.
    static CWimReader::Result Extract(const std::string& file, const std::string& pick,
                                      const std::string& into, const CWimReader::Limits& limits);
};
