#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "index/IndexQuestions.h"
#include "index/IndexRecord.h"

class CArchiveIndex;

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

    /// The changes of a new build and every import of them.
    struct Answer {
        std::string m_strOld, m_strNew;  ///< the two builds as they were named
        std::string m_strDll;            ///< the DLL's file name, as the old build has it
        std::vector<Change> m_vecChanges;
        /// Each import of a changed export, with the change it meets.
        std::vector<std::pair<CIndexQuestions::Importer, size_t>> m_vecImporters;
        /// True when an import breaks: an export or an ordinal it names is
        /// gone or stands for another function (a forwarder that leads
        /// elsewhere is shown with its importers, and breaks nothing).
        bool Breaks() const;
    };
    /// What newDll changes of oldDll, and the imports of them that the files
    /// of index make (by name, or by ordinal).
    static Answer Check(CArchiveIndex& index, const IndexRecord& oldDll, const IndexRecord& newDll);
    /// Check in two steps, so that the changes can be shown before the
    /// index is asked: the answer without its importers, then its importers.
    static Answer Changes(const IndexRecord& oldDll, const IndexRecord& newDll);
    static void FindImporters(CArchiveIndex& index, Answer& answer);
};
