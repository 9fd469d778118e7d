#pragma once

#include <ostream>
#include <string>

#include "analysis/module/DependencyTree.h"
#include "analysis/module/ModuleInfo.h"
#include "report/JsonOut.h"

/// The one-level report of a module as one short JSON line, for archives of
/// many files (ornavue-cli --batch --compact): what the file itself holds and
/// how each supplier it names resolved, without the suppliers' own tables
/// (which a --json record repeats in every file that imports them).
///
/// {"file", (the record's members), "name", "verdict", "assemblies",
/// "runtime", "exports", "suppliers": [{"name", "path", "status", "reason",
/// "imports", "missing": [{"name", "ordinal"}]}]}: "name" is the tree's
/// root, "verdict" the file's exit status (0 everything found, 1 something
/// missing); "assemblies", "runtime" (when there are any) and "exports" as
/// --json has them on the opened module. A supplier is
/// named, found, judged and its rows written as --json writes its tree node
/// and its module ("reason" with status 3); "missing" names the functions a
/// found supplier lacks (status 2), as --missing does.
class CCompactRecord {
public:
    /// Reads the results where they are; tree and modules must outlive it.
    CCompactRecord(std::string path, const DependencyTree& tree, const ModuleInfoMap& modules);
    /// The members written after "file" (a batch's "size", "mtime", ...).
    void SetJsonRecord(JsonRecord record) { m_fnJsonRecord = std::move(record); }
    /// Rows of decorated C++ names also get "undecorated".
    void SetDemangle(bool demangle) { m_bDemangle = demangle; }
    /// Writes the line, with its newline; verdict is the analysis's.
    void Write(std::ostream& out, int verdict) const;

private:
    const ModuleInfo* Find(const std::string& name) const;

    std::string m_strPath;
    const DependencyTree& m_tree;
    const ModuleInfoMap& m_mapModules;
    JsonRecord m_fnJsonRecord;
    bool m_bDemangle = false;
};
