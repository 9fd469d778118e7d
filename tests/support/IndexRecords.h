#pragma once
// Index records written by hand for the tests of the index's questions: a
// module, an edge of it to a supplier, an import by name.

#include <string>
#include <utility>
#include <vector>

#include "index/IndexRecord.h"

namespace testpe {

/// A 32-bit x86 module at path.
inline IndexRecord Module(const std::string& path) {
    IndexRecord r;
    r.m_strPath = path;
    r.m_nInode = 1;
    r.m_strKind = "PE32";
    r.m_strMachine = "x86";
    return r;
}

/// A load-time edge to dll, found as supplier (empty: not found) with status.
inline IndexRecord::Edge Edge(const std::string& dll, const std::string& supplier, int status,
                              std::vector<IndexRecord::Import> imports) {
    IndexRecord::Edge e;
    e.m_strDll = dll;
    e.m_strKind = "load";
    e.m_nStatus = status;
    e.m_strSupplier = supplier;
    if (status == 3) e.m_strReason = "not found";
    e.m_vecImports = std::move(imports);
    return e;
}

inline IndexRecord::Import ByName(const std::string& name, bool missing = false) {
    return {name, std::nullopt, missing};
}

}  // namespace testpe
