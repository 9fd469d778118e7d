#pragma once

#include <string>

#include "unpack/ArchiveUnpacker.h"

/// Unpacks an MSI database (read by msitools' libmsi) as the tree it
/// installs: each file of its File table, from the cabinets its Media table
/// names (embedded streams, or files beside the database), is put where its
/// Component's Directory says. A folder right under the root is named by its
/// Directory key in braces ("{ProgramFilesFolder}/Tool/bin/tool.exe").
class CMsiUnpacker {
public:
    /// Unpacks the database at path into tree; the cabinets are copied and
    /// unpacked in stage (both folders there and empty, neither in the
    /// other). The limits hold for the tables' rows and for all cabinets
    /// together. m_vecFiles are relative to tree.
    static CArchiveUnpacker::Result Unpack(const std::string& path, const std::string& tree,
                                           const std::string& stage,
                                           const CArchiveUnpacker::Limits& limits);
};
