#include "index/AbiCheck.h"

#include <map>
#include <unordered_map>

#include "index/ArchiveIndex.h"

const char* CAbiCheck::KindText(Change::Kind kind) {
    switch (kind) {
        case Change::Kind::Removed:
            return "removed";
        case Change::Kind::OrdinalMoved:
            return "ordinal moved";
        case Change::Kind::OrdinalRemoved:
            return "ordinal removed";
        case Change::Kind::ForwarderChanged:
            return "forwarder changed";
    }
    return "removed";
}

std::vector<CAbiCheck::Change> CAbiCheck::Compare(const IndexRecord& oldDll,
                                                  const IndexRecord& newDll) {
    std::unordered_map<std::string, const IndexRecord::Export*> newByName;
    std::unordered_map<uint32_t, const IndexRecord::Export*> newByOrdinal;
    for (const IndexRecord::Export& e : newDll.m_vecExports) {
        if (!e.m_strName.empty()) newByName.emplace(e.m_strName, &e);
        newByOrdinal.emplace(e.m_nOrdinal, &e);
    }
    std::vector<Change> changes;
    for (const IndexRecord::Export& e : oldDll.m_vecExports) {
        Change c;
        c.m_strName = e.m_strName;
        c.m_nOldOrdinal = e.m_nOrdinal;
        if (e.m_strName.empty()) {
            // Known by its ordinal only: gone when the new build has none there.
            if (newByOrdinal.count(e.m_nOrdinal)) continue;
            c.m_eKind = Change::Kind::OrdinalRemoved;
            changes.push_back(std::move(c));
            continue;
        }
        const auto it = newByName.find(e.m_strName);
        if (it == newByName.end()) {
            c.m_eKind = Change::Kind::Removed;
        } else if (it->second->m_nOrdinal != e.m_nOrdinal) {
            c.m_eKind = Change::Kind::OrdinalMoved;
            c.m_optNewOrdinal = it->second->m_nOrdinal;
        } else if (it->second->m_strForwarder != e.m_strForwarder) {
            c.m_eKind = Change::Kind::ForwarderChanged;
            c.m_optNewOrdinal = it->second->m_nOrdinal;
            c.m_strOldForwarder = e.m_strForwarder;
            c.m_strNewForwarder = it->second->m_strForwarder;
        } else {
            continue;
        }
        changes.push_back(std::move(c));
    }
    return changes;
}

CAbiCheck::Answer CAbiCheck::Check(CArchiveIndex& index, const IndexRecord& oldDll,
                                   const IndexRecord& newDll) {
    Answer answer = Changes(oldDll, newDll);
    FindImporters(index, answer);
    return answer;
}

CAbiCheck::Answer CAbiCheck::Changes(const IndexRecord& oldDll, const IndexRecord& newDll) {
    Answer answer;
    answer.m_strDll = oldDll.m_strPath.substr(oldDll.m_strPath.rfind('/') + 1);
    answer.m_vecChanges = Compare(oldDll, newDll);
    return answer;
}

void CAbiCheck::FindImporters(CArchiveIndex& index, Answer& answer) {
    answer.m_vecImporters.clear();
    std::map<std::string, size_t> byName;
    std::map<uint32_t, size_t> byOrdinal;
    for (size_t i = 0; i < answer.m_vecChanges.size(); ++i) {
        const Change& c = answer.m_vecChanges[i];
        const bool ordinalBreaks = c.m_eKind != Change::Kind::ForwarderChanged;
        // A name still there (at another ordinal) is found by its importers.
        if (!c.m_strName.empty() && c.m_eKind != Change::Kind::OrdinalMoved)
            byName.emplace(c.m_strName, i);
        if (ordinalBreaks) byOrdinal.emplace(c.m_nOldOrdinal, i);
    }
    std::vector<std::string> names;
    for (const auto& [name, i] : byName) names.push_back(name);
    std::vector<uint32_t> ordinals;
    for (const auto& [ordinal, i] : byOrdinal) ordinals.push_back(ordinal);
    for (CIndexQuestions::Importer& imp : CIndexQuestions(index).ImportersOf(
             CArchiveIndex::DllKey(answer.m_strDll), names, ordinals)) {
        const size_t change =
            imp.m_optOrdinal ? byOrdinal.at(*imp.m_optOrdinal) : byName.at(imp.m_strFunction);
        answer.m_vecImporters.emplace_back(std::move(imp), change);
    }
}

bool CAbiCheck::Answer::Breaks() const {
    for (const auto& [imp, change] : m_vecImporters)
        if (m_vecChanges[change].m_eKind != Change::Kind::ForwarderChanged) return true;
    return false;
}
