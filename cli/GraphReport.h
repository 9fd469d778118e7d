#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ModuleGraph.h"

/// The whole dependency graph as ornavue-cli prints it: the tree of every
/// level, the list of every module once, or only what is missing.
class CGraphReport {
public:
    explicit CGraphReport(const CModuleGraph& graph);

    /// Each module under each importer; a module expanded higher up is shown
    /// again without its imports, marked "(see above)", and one that closes a
    /// cycle is marked "(cycle)".
    void WriteTree(std::ostream& out) const;
    /// Each module once, in the order met: "NAME => PATH", or
    /// "NAME => not found (REASON)".
    void WriteList(std::ostream& out) const;
    /// Only what is missing anywhere, each with the chain of importers that
    /// leads to it.
    void WriteMissing(std::ostream& out) const;
    /// The graph as JSON: {"file", "tree", "modules", "edges"} (see --help);
    /// with list, "modules" is in the order met; with missing, only
    /// {"file", "missing"}.
    void WriteJson(std::ostream& out, const std::string& path, bool missingOnly) const;
    /// 0 when nothing the program needs to start is missing, else 1 (what
    /// delay-load edges bring is listed but does not count).
    int ExitCode() const;

private:
    /// Walks the tree from the opened module, depth first: enter(edge, depth,
    /// cycle, seen) for each edge, descending unless the supplier closes a
    /// cycle or was expanded before; leave() when a descended supplier's
    /// edges end.
    void WalkTree(const std::function<void(size_t, size_t, bool, bool)>& enter,
                  const std::function<void()>& leave) const;
    /// True when edge e is needed for the program to start.
    bool Counts(size_t e) const;
    /// The names from the opened module down to module m, by first importers.
    std::vector<size_t> ChainTo(size_t m) const;

    const CModuleGraph& m_graph;
    // Each module's first importer: the one that met it (breadth first).
    std::vector<size_t> m_vecFirstImporter;
};
