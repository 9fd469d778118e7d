#pragma once

#include <string>

#include "analysis/assembly/SxsAssembly.h"
#include "analysis/search/SearchPath.h"
#include "index/IndexRecord.h"

/// Makes the index's record of one file from the analysis: its facts, its
/// export table, and the first level of its graph with every kind of edge
/// (load-time, delay-load, side-by-side, and a .NET assembly's references
/// and P/Invoke DLLs), each supplier located and checked as the graph forms
/// do; the suppliers' own imports are not read.
class CIndexRecordMaker {
public:
    /// sxs: the side-by-side resolver (one for many files).
    CIndexRecordMaker(CSearchPath searchPath, SxsResolver sxs)
        : m_searchPath(std::move(searchPath)), m_fnSxs(std::move(sxs)) {}

    /// The record of the file at path (absolute); a file that gives no image
    /// gets a record with m_strError and nothing else. size, mtime, inode and
    /// sha256 are the caller's to fill.
    IndexRecord Make(const std::string& path) const;

private:
    CSearchPath m_searchPath;
    SxsResolver m_fnSxs;
};
