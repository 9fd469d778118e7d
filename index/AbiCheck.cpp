#include "index/AbiCheck.h"

#include <unordered_map>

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
