#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/graph/ModuleGraph.h"

/// Finds a module or a function by name anywhere in a whole graph, expanded
/// in a window or not. Names match in any letter case (ASCII), as the loader
/// matches module names: the whole name, or with substring any part of it.
class CGraphSearch {
public:
    /// One place a name was found.
    struct Hit {
        enum class Kind { Module, Import, Export };
        Kind m_eKind = Kind::Module;
        size_t m_nModule = 0;       ///< the module found, or the one whose row it is (the supplier)
        size_t m_nEdge = SIZE_MAX;  ///< an import: the edge whose row it is
        size_t m_nRow = SIZE_MAX;   ///< the row in the edge's rows or the module's export rows
        bool operator==(const Hit&) const = default;
    };

    /// At most this many hits are kept: a search for one letter of a large
    /// graph stays bounded.
    static constexpr size_t kMaxHits = 100'000;

    /// Every place query names, in the graph's module order (breadth first):
    /// for each module its name, then each row importing a function from it,
    /// edge by edge, then each export whose name no import row of it matched.
    static std::vector<Hit> Find(const CModuleGraph& graph, std::string_view query, bool substring);
    /// Whether name is query in any ASCII letter case (upperQuery upper-cased
    /// already): the whole name, or with substring a part of it.
    static bool Matches(std::string_view name, std::string_view upperQuery, bool substring);
    /// The export row of the hit's module that an import hit resolves to
    /// (the row itself for an export hit); none when it is missing.
    static std::optional<size_t> ExportRowOf(const CModuleGraph& graph, const Hit& hit);
    /// The name a row of rows shows for searching: an import's name (by
    /// ordinal: the name it resolves to), an export's name; empty for none.
    static std::string_view RowName(const FunctionInfoArray& rows, size_t i);
};
