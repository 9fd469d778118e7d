#pragma once

#include <string>

#include "unpack/ArchiveUnpacker.h"

/// Unpacks an installer that a Debian tool reads (an NSIS installer through
/// 7-Zip, an Inno Setup installer through innoextract), the tool run as a
/// bounded child process: its time, and the bytes and entries it writes
/// (watched while it runs), within the limits. What it made is checked
/// after: links and anything but files and folders are removed, each with
/// a line that says so.
class CToolUnpacker {
public:
    enum class Tool {
        SevenZip,     ///< 7z x: an NSIS installer's files, $INSTDIR as the root
        InnoExtract,  ///< innoextract: each folder constant ({app}, {tmp}) a folder
    };
    /// Unpacks the installer at path into tree (there and empty).
    static CArchiveUnpacker::Result Unpack(Tool tool, const std::string& path,
                                           const std::string& tree,
                                           const CArchiveUnpacker::Limits& limits);
};
