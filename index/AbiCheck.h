#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/IndexRecord.h"

/// What a new build of a DLL changes for the modules that import the old
/// one: the exports it drops (by name, by ordinal), the ordinals that now
/// stand for another function, the forwarders that lead elsewhere.
class CAbiCheck {
public:
    struct Change {
        enum class Kind { Removed, OrdinalMoved, OrdinalRemoved, ForwarderChanged };
        Kind m_eKind = Kind::Removed;
        std::string m_strName;  ///< empty for an export by ordinal only
        uint32_t m_nOldOrdinal = 0;
        std::optional<uint32_t> m_optNewOrdinal;  ///< OrdinalMoved, ForwarderChanged
        std::string m_strOldForwarder;            ///< ForwarderChanged
        std::string m_strNewForwarder;
    };
    /// "removed", "ordinal moved", "ordinal removed", "forwarder changed".
    static const char* KindText(Change::Kind kind);

    /// The changes from the exports of oldDll to those of newDll, in the old
    /// export table's order. An import by name breaks on Removed; an import
    /// by ordinal, on Removed, OrdinalMoved and OrdinalRemoved of its ordinal
    /// (the ordinal is gone, or is another function now).
    static std::vector<Change> Compare(const IndexRecord& oldDll, const IndexRecord& newDll);
};
