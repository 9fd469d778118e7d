#include "index/IndexQuestions.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/search/FileProbe.h"
#include "index/ArchiveIndex.h"
#include "index/SqlStatement.h"

namespace {

// The bit of an edge's kind, in SQL.
#define ORNAVUE_KIND_BIT                                                                        \
    "(CASE e.kind WHEN 'load' THEN 1 WHEN 'delay' THEN 2 WHEN 'managed' THEN 8 WHEN 'pinvoke' " \
    "THEN 16 WHEN 'sxs' THEN 32 ELSE 0 END)"

// Keeps a NULL column apart from a stored 0, which would otherwise read as an import by ordinal 0.
std::optional<uint32_t> OrdinalOf(const CSqlStatement& row, int column) {
    if (row.IsNull(column)) return std::nullopt;
    return static_cast<uint32_t>(row.Int(column));
}

// A set of file ids as they are read: ids that stand close together as one
// run of a table (the others skipped), scattered ones looked up one by one
// in id order (the tables read front to back).
struct IdSelection {
    explicit IdSelection(const std::vector<int64_t>& ids) : m_vecSorted(ids) {
        std::sort(m_vecSorted.begin(), m_vecSorted.end());
        m_vecSorted.erase(std::unique(m_vecSorted.begin(), m_vecSorted.end()), m_vecSorted.end());
        if (m_vecSorted.empty()) return;
        const uint64_t span =
            static_cast<uint64_t>(m_vecSorted.back()) - static_cast<uint64_t>(m_vecSorted[0]);
        m_bRun = span / 4 < m_vecSorted.size();
        if (m_bRun) return;
        m_strList = "[";
        for (int64_t id : m_vecSorted) {
            if (m_strList.size() > 1) m_strList += ',';
            m_strList += std::to_string(id);
        }
        m_strList += ']';
    }
    /// Binds ?1 and ?2 (the run's ends) or ?1 (the JSON list of ids).
    void Bind(CSqlStatement& get) const {
        if (m_bRun)
            get.Bind(1, m_vecSorted.front()).Bind(2, m_vecSorted.back());
        else
            get.Bind(1, m_strList);
    }
    /// Whether a row that the statement gave is one of the ids.
    bool Wanted(int64_t id) const {
        return !m_bRun || std::binary_search(m_vecSorted.begin(), m_vecSorted.end(), id);
    }
    std::vector<int64_t> m_vecSorted;
    bool m_bRun = false;
    std::string m_strList;
};

}  // namespace

std::vector<std::string> CIndexQuestions::KindNames(unsigned bits) {
    // Bit i is the graph's i-th kind of edge.
    std::vector<std::string> names;
    // Sxs has to stay the last kind and KindBit has to follow the order of EdgeKind, or bits are
    // dropped or misnamed. For bits 9 (1 + 8) the loop picks kinds 0 and 3, which are kLoad and
    // kManaged.
    for (unsigned i = 0; i <= static_cast<unsigned>(CModuleGraph::EdgeKind::Sxs); ++i)
        if (bits & (1u << i))
            names.emplace_back(CModuleGraph::KindName(static_cast<CModuleGraph::EdgeKind>(i)));
    return names;
}

CIndexQuestions::Target CIndexQuestions::MakeTarget(const std::string& dll,
                                                    const std::string& function) {
    Target target;
    target.m_strDllKey = CArchiveIndex::DllKey(dll);
    // Only '#' followed by one to ten digits counts as an ordinal. The limit of 11 characters
    // keeps stoull within 64 bits, so it cannot throw here. A lone "#" or "#12a" is kept as a
    // function name.
    if (function.size() > 1 && function[0] == '#' &&
        function.find_first_not_of("0123456789", 1) == std::string::npos && function.size() <= 11) {
        const unsigned long long n = std::stoull(function.substr(1));
        // Ten digits can still exceed 32 bits: "#4294967295" becomes an ordinal, while
        // "#4294967296" falls through and is taken as a name.
        if (n <= UINT32_MAX) {
            target.m_optOrdinal = static_cast<uint32_t>(n);
            return target;
        }
    }
    target.m_strFunction = function;
    return target;
}

std::vector<CIndexQuestions::File> CIndexQuestions::Files(const std::string& folder) {
    // A folder's files are known by their names; the whole index's, by path.
    CSqlStatement get(m_index.Handle(),
                      folder.empty() ? "SELECT f.id, f.name, p.path FROM paths p JOIN files f ON "
                                       "f.id = p.id ORDER BY p.path"
                                     : "SELECT id, name FROM files WHERE folder = ?");
    // The statement for the whole index has no parameter, so there is nothing to bind when folder
    // is empty. The folder form needs the ending '/', both to match the stored column and because
    // the path is built below as folder + name. It asks for no order, unlike the other form.
    if (!folder.empty()) get.Bind(1, folder);
    std::vector<File> files;
    while (get.Step())
        files.push_back(
            {get.Int(0), folder.empty() ? get.Text(2) : folder + get.Text(1), get.Text(1)});
    return files;
}

std::vector<CIndexQuestions::File> CIndexQuestions::FilesById(const std::vector<int64_t>& ids) {
    const IdSelection selection(ids);
    std::vector<File> files;
    if (selection.m_vecSorted.empty()) return files;
    files.reserve(selection.m_vecSorted.size());
    // A file's name is the end of its path, as the index keeps the two.
    CSqlStatement get(m_index.Handle(),
                      selection.m_bRun
                          ? "SELECT p.id, p.path FROM paths p WHERE p.id BETWEEN ?1 AND ?2 AND "
                            "EXISTS (SELECT 1 FROM files f WHERE f.id = p.id)"
                          : "SELECT p.id, p.path FROM json_each(?1) j JOIN paths p ON p.id = "
                            "j.value WHERE EXISTS (SELECT 1 FROM files f WHERE f.id = p.id)");
    selection.Bind(get);
    while (get.Step()) {
        const int64_t id = get.Int(0);
        if (!selection.Wanted(id)) continue;
        std::string path = get.Text(1);
        std::string name = path.substr(path.rfind('/') + 1);
        files.push_back({id, std::move(path), std::move(name)});
    }
    return files;
}

std::vector<std::pair<int64_t, std::string>> CIndexQuestions::NamesById(
    const std::vector<int64_t>& ids) {
    const IdSelection selection(ids);
    std::vector<std::pair<int64_t, std::string>> names;
    if (selection.m_vecSorted.empty()) return names;
    names.reserve(selection.m_vecSorted.size());
    CSqlStatement get(m_index.Handle(),
                      selection.m_bRun
                          ? "SELECT id, name FROM files WHERE id BETWEEN ?1 AND ?2"
                          : "SELECT f.id, f.name FROM json_each(?1) j JOIN files f ON f.id = "
                            "j.value");
    selection.Bind(get);
    while (get.Step()) {
        const int64_t id = get.Int(0);
        if (selection.Wanted(id)) names.emplace_back(id, get.Text(1));
    }
    return names;
}

std::optional<size_t> CIndexQuestions::CountNames(const std::string& pattern) {
    if (pattern.find_first_of("?[") != std::string::npos) return std::nullopt;
    // GLOB is case-sensitive, so the case is ignored by matching an upper-cased pattern against
    // name_key, which is stored upper-cased.
    const std::string upper = CFileProbe::ToUpper(pattern);
    CSqlStatement count(m_index.Handle(), "SELECT count(*) FROM files WHERE name_key GLOB ?");
    count.Bind(1, upper);
    // count(*) yields one row even when nothing matches, so a missing row means that the query
    // failed, not that the count is zero.
    if (!count.Step()) return std::nullopt;
    return static_cast<size_t>(count.Int(0));
}

std::unordered_map<int64_t, unsigned> CIndexQuestions::Dependents(const Target& target) {
    std::unordered_map<int64_t, unsigned> found;
    sqlite3* db = m_index.Handle();
    if (!target.HasFunction()) {
        // The walk runs backwards from the DLL: each module whose load-time
        // imports name it, then each module that imports one of those. A
        // module is met once whatever the cycles: UNION keeps no row twice.
        CSqlStatement reach(
            db,
            "WITH RECURSIVE reach(id) AS ("
            " SELECT file_id FROM edges WHERE dll_key = ?1 AND kind IN ('load', 'sxs')"
            " UNION"
            " SELECT e.file_id FROM reach r JOIN edges e ON e.supplier_id = r.id"
            "  WHERE e.kind IN ('load', 'sxs'))"
            " SELECT id FROM reach");
        reach.Bind(1, target.m_strDllKey);
        while (reach.Step()) found.emplace(reach.Int(0), 0u);
        return found;
    }
    // An import of an export that forwards to the function (through
    // forwarders as many deep as the graph follows) imports it too, by a forward
    // hop: those exports are found first, as (file, name, ordinal), each
    // looked up by what it forwards to.
    const std::vector<ForwardPoint> points = ForwardPoints(target);
    const bool forwarded = !points.empty();
    if (forwarded) {
        // The exports found, kept for the walk in a table of this connection's own.
        CSqlStatement(db,
                      "CREATE TEMP TABLE IF NOT EXISTS forward_points(file_id INTEGER, name TEXT, "
                      "ordinal INTEGER)")
            .Run();
        CSqlStatement(db, "DELETE FROM temp.forward_points").Run();
        CSqlStatement point(db, "INSERT INTO temp.forward_points VALUES (?, ?, ?)");
        for (const ForwardPoint& x : points)
            point.Bind(1, x.m_nFile).Bind(2, x.m_strName).Bind(3, x.m_nOrdinal).Run();
    }
    // (path, kinds) pairs: a module met again by a way of other kinds is
    // walked again, at most once for each of the 64 sets.
    // Files keep no edges when they are no module: only modules are met.
    // The forward points are walked first (CROSS JOIN keeps that order):
    // the other way round would read every import of the index.
    const std::string sql =
        std::string(
            "WITH RECURSIVE reach(id, bits) AS ("
            " SELECT e.file_id, " ORNAVUE_KIND_BIT
            " FROM imports i JOIN edges e ON e.file_id = i.file_id AND e.seq = i.edge_seq WHERE "
            "i.dll_key = ?1 AND ") +
        (target.m_optOrdinal ? "i.ordinal = ?2" : "i.function = ?2") +
        (forwarded ? " UNION"
                     " SELECT e.file_id, " ORNAVUE_KIND_BIT
                     " | 4"
                     " FROM temp.forward_points x CROSS JOIN edges e CROSS JOIN imports i"
                     "  WHERE e.supplier_id = x.file_id AND i.file_id = e.file_id AND"
                     "  i.edge_seq = e.seq AND ((x.name != '' AND i.function = x.name) OR"
                     "  i.ordinal = x.ordinal)"
                   : "") +
        " UNION"
        " SELECT e.file_id, r.bits | " ORNAVUE_KIND_BIT
        " FROM reach r JOIN edges e ON e.supplier_id = r.id)"
        " SELECT id, bits FROM reach";
    CSqlStatement reach(db, sql.c_str());
    reach.Bind(1, target.m_strDllKey);
    if (target.m_optOrdinal)
        reach.Bind(2, static_cast<int64_t>(*target.m_optOrdinal));
    else
        reach.Bind(2, target.m_strFunction);
    while (reach.Step()) found[reach.Int(0)] |= static_cast<unsigned>(reach.Int(1));
    return found;
}

std::vector<CIndexQuestions::ForwardPoint> CIndexQuestions::ForwardPoints(const Target& target) {
    // What a forwarder leads to, as a module key and a function ("#N" by
    // ordinal): the target, then each export found to lead there, level by
    // level as deep as the graph follows forwarders.
    using Lead = std::pair<std::string, std::string>;
    std::vector<Lead> level = {{target.m_strDllKey, target.m_optOrdinal
                                                        ? "#" + std::to_string(*target.m_optOrdinal)
                                                        : target.m_strFunction}};
    std::set<Lead> leadsThere(level.begin(), level.end());
    std::set<std::pair<int64_t, int64_t>> taken;  // (file, seq) of the exports found
    std::vector<ForwardPoint> points;
    // "MODULE.FUNCTION" names MODULE.DLL when MODULE has no dot; the module
    // is matched as a DLL key (any case, no spaces), the function exactly.
    // The index keeps each forwarder upper-cased without spaces: a lookup
    // of that form finds every one that can match, checked here.
    CSqlStatement fwd(m_index.Handle(),
                      "SELECT x.file_id, x.seq, p.path, x.name, x.ordinal, x.forwarder FROM "
                      "exports x JOIN paths p ON p.id = x.file_id WHERE x.forwarder != '' AND "
                      "upper(replace(x.forwarder, ' ', '')) IN (?1, ?2)");
    for (int depth = 0; depth < CModuleGraph::kMaxForwards && !level.empty(); ++depth) {
        std::vector<Lead> next;
        for (const auto& [key, function] : level) {
            const std::string tail = "." + CArchiveIndex::DllKey(function);
            const bool dll = key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0;
            fwd.Reset();
            fwd.Bind(1, key + tail).Bind(2, (dll ? key.substr(0, key.size() - 4) : key) + tail);
            while (fwd.Step()) {
                const std::string forwarder = fwd.Text(5);
                const size_t dot = forwarder.rfind('.');
                if (dot == std::string::npos ||
                    forwarder.compare(dot + 1, std::string::npos, function) != 0)
                    continue;
                std::string module = CArchiveIndex::DllKey(forwarder.substr(0, dot));
                if (module.find('.') == std::string::npos) module += ".DLL";
                if (module != key || !taken.emplace(fwd.Int(0), fwd.Int(1)).second) continue;
                ForwardPoint x{fwd.Int(0), fwd.Text(3), fwd.Int(4)};
                const std::string path = fwd.Text(2);
                const std::string fileKey = CArchiveIndex::DllKey(path.substr(path.rfind('/') + 1));
                for (Lead lead : {Lead{fileKey, x.m_strName},
                                  Lead{fileKey, "#" + std::to_string(x.m_nOrdinal)}})
                    if (!lead.second.empty() && leadsThere.insert(lead).second)
                        next.push_back(std::move(lead));
                points.push_back(std::move(x));
            }
        }
        level = std::move(next);
    }
    return points;
}

// A file that exports the name more than once gives a row for each, in the order of its export
// table.
std::vector<CIndexQuestions::Exporter> CIndexQuestions::WhoExports(const std::string& function) {
    CSqlStatement get(m_index.Handle(),
                      "SELECT p.path, x.ordinal, x.forwarder FROM exports x JOIN paths p ON p.id = "
                      "x.file_id WHERE x.name = ? ORDER BY p.path, x.seq");
    get.Bind(1, function);
    std::vector<Exporter> out;
    while (get.Step()) out.push_back({get.Text(0), static_cast<uint32_t>(get.Int(1)), get.Text(2)});
    return out;
}

std::vector<CIndexQuestions::MissingImport> CIndexQuestions::Missing() {
    std::vector<MissingImport> out;
    Missing({}, [&](const MissingImport& m) { out.push_back(m); });
    return out;
}

bool CIndexQuestions::Missing(const std::function<void(size_t)>& counted,
                              const std::function<void(const MissingImport&)>& each) {
    sqlite3* db = m_index.Handle();
    // The count and the rows are one read: a run writing the index meanwhile
    // changes neither.
    const bool own = sqlite3_get_autocommit(db) != 0 && CSqlStatement(db, "BEGIN").Run();
    bool ok = true;
    if (counted) {
        // The rows below, without their paths and their order: the edges'
        // index of the two states, and each import of an edge by its key.
        CSqlStatement count(
            db,
            "SELECT (SELECT count(*) FROM edges WHERE status IN (2, 3) AND status = 3) + "
            "(SELECT count(*) FROM edges e JOIN imports i ON i.file_id = e.file_id AND "
            "i.edge_seq = e.seq WHERE e.status IN (2, 3) AND e.status = 2 AND i.missing = 1)");
        ok = count.Step();
        counted(ok ? static_cast<size_t>(count.Int(0)) : 0);
    }
    // A module that does not load is one row; one that loads, a row for each
    // function it lacks. API sets (4) and framework assemblies (5) resolve.
    // The two kinds are asked apart: a module that does not load has import
    // rows that need not be read.
    CSqlStatement get(
        db,
        "SELECT p.path, e.dll, e.kind, e.status, e.reason, NULL, NULL, e.seq, -1 "
        "FROM edges e JOIN paths p ON p.id = e.file_id WHERE e.status IN (2, 3) AND e.status = 3 "
        "UNION ALL "
        "SELECT p.path, e.dll, e.kind, e.status, e.reason, i.function, i.ordinal, e.seq, i.seq "
        "FROM edges e JOIN imports i ON i.file_id = e.file_id AND i.edge_seq = e.seq "
        "JOIN paths p ON p.id = e.file_id WHERE e.status IN (2, 3) AND e.status = 2 AND "
        "i.missing = 1 "
        "ORDER BY 1, 8, 9");
    MissingImport m;
    while (ok && get.Step()) {
        m.m_strPath = get.Text(0);
        m.m_strDll = get.Text(1);
        m.m_strKind = get.Text(2);
        m.m_nStatus = static_cast<int>(get.Int(3));
        m.m_strReason = get.Text(4);
        m.m_strFunction = get.Text(5);
        m.m_optOrdinal = OrdinalOf(get, 6);
        each(m);
    }
    ok = ok && !get.Failed();
    get.Reset();
    if (own) CSqlStatement(db, "COMMIT").Run();
    return ok;
}

std::vector<std::pair<std::string, std::string>> CIndexQuestions::NotModules() {
    CSqlStatement get(m_index.Handle(),
                      "SELECT p.path, f.error FROM files f JOIN paths p ON p.id = f.id "
                      "WHERE f.error != '' ORDER BY p.path");
    std::vector<std::pair<std::string, std::string>> out;
    while (get.Step()) out.emplace_back(get.Text(0), get.Text(1));
    return out;
}

std::vector<CIndexQuestions::Importer> CIndexQuestions::ImportersOf(
    const std::string& dllKey, const std::vector<std::string>& names,
    const std::vector<uint32_t>& ordinals) {
    // Each name asks the function's own index; the ordinals, the DLL's edges.
    std::vector<std::tuple<std::string, int64_t, int64_t, Importer>> rows;
    // Reads columns by position, so both statements below must select the same seven in the same
    // order. The last two, the edge's and the import's seq, serve as sort keys and are not
    // returned.
    const auto take = [&](CSqlStatement& get) {
        while (get.Step()) {
            Importer i;
            i.m_strPath = get.Text(0);
            i.m_strDll = get.Text(1);
            i.m_strKind = get.Text(2);
            i.m_strFunction = get.Text(3);
            i.m_optOrdinal = OrdinalOf(get, 4);
            rows.emplace_back(i.m_strPath, get.Int(5), get.Int(6), std::move(i));
        }
        // SQLite refuses new bindings on a statement that is still in use, so it is reset before
        // the next name or ordinal is bound.
        get.Reset();
    };
    CSqlStatement byName(m_index.Handle(),
                         "SELECT p.path, e.dll, e.kind, i.function, i.ordinal, e.seq, i.seq "
                         "FROM imports i JOIN edges e ON e.file_id = i.file_id AND e.seq = "
                         "i.edge_seq JOIN paths p ON p.id = "
                         "e.file_id WHERE i.dll_key = ?2 AND i.function = ?1");
    // One prepared statement is run again for each name. Rows are simply appended, so a name
    // listed twice yields its imports twice.
    for (const std::string& name : names) {
        byName.Bind(1, name).Bind(2, dllKey);
        take(byName);
    }
    CSqlStatement byOrdinal(m_index.Handle(),
                            "SELECT p.path, e.dll, e.kind, i.function, i.ordinal, e.seq, i.seq "
                            "FROM imports i JOIN edges e ON e.file_id = i.file_id AND e.seq = "
                            "i.edge_seq JOIN paths p ON p.id "
                            "= e.file_id WHERE i.dll_key = ?2 AND i.ordinal = ?1");
    for (uint32_t ordinal : ordinals) {
        // The parameters are numbered, so ?1 is the ordinal and ?2 the DLL key, although the SQL
        // mentions the key first. The widening to 64 bits keeps ordinals above the signed 32-bit
        // range positive.
        byOrdinal.Bind(1, static_cast<int64_t>(ordinal)).Bind(2, dllKey);
        take(byOrdinal);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    std::vector<Importer> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(std::move(std::get<3>(row)));
    return out;
}
