/*
 * Presents a finished module graph as a flat Qt table, one row per module, and filters that table
 * to the modules with problems. The model borrows the graph and copies none of its text: a row
 * number is the module's index in the graph, and cell texts are made from the graph on each
 * request. Only the importer counts are worked out beforehand, when the graph is set. Display,
 * tooltip and sort requests share one text builder, while the proxy reads a module's status
 * through a role and so needs no access to the graph.
 */
#include "views/models/ModuleListModel.h"

#include <QIcon>
#include <unordered_set>

#include "analysis/graph/ModuleGraph.h"
#include "analysis/pe/ImageView.h"
#include "analysis/text/NameText.h"
#include "analysis/text/SecurityText.h"
#include "res/IconFactory.h"

namespace {

QString Shown(const std::string& text) { return QString::fromStdString(CNameText::Escaped(text)); }

}  // namespace

CModuleListModel::CModuleListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The pointer and the counts change inside one model reset, so attached views and proxies drop
// their old indexes and never pair one graph's rows with another's counts. Null leaves a table
// with no rows but with its columns.
void CModuleListModel::SetGraph(const CModuleGraph* graph) {
    beginResetModel();
    m_pGraph = graph;
    m_vecImporters.clear();
    if (graph) {
        // Sized once here and later indexed by row without a check, so the graph must not gain
        // modules while it is set.
        m_vecImporters.assign(graph->Modules().size(), 0);
        // Distinct importers: one module may import another on several edges.
        std::unordered_set<uint64_t> pairs;
        // Importer and supplier are packed into one 64-bit key, importer in the upper half. If
        // module 2 reaches module 5 by two edges, the second insert fails and module 5 still
        // counts one importer.
        for (const CModuleGraph::Edge& edge : graph->Edges())
            if (pairs.insert(uint64_t{edge.m_nImporter} << 32 | edge.m_nSupplier).second)
                ++m_vecImporters[edge.m_nSupplier];
    }
    endResetModel();
}

int CModuleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_pGraph ? 0 : static_cast<int>(m_pGraph->Modules().size());
}

int CModuleListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kAllColumns;
}

QVariant CModuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by column number, so the titles must stay in the order of the Column enum.
    static const char* const kTitles[kColumnCount] = {"Module",  "Path",      "Found In",
                                                      "Machine", "Importers", "Chain"};
    if (section >= kFirstSecurityColumn && section < kSubsystemColumn)
        return QString(CSecurityText::Heading(
            static_cast<SecurityInfo::Mitigation>(section - kFirstSecurityColumn)));
    if (section == kSubsystemColumn) return QString("Subsystem");
    return section >= 0 && section < kColumnCount ? QString(kTitles[section]) : QVariant();
}

QString CModuleListModel::Text(size_t m, int column) const {
    const CModuleGraph::Module& module = m_pGraph->Modules()[m];
    const ModuleInfo& info = module.m_info;
    switch (column) {
        case kModule:
            return Shown(module.m_strKey) +
                   (info.m_strHost.empty() ? QString() : " \u2192 " + Shown(info.m_strHost));
        case kPath:
            // A module without a path shows the reason in its place.
            return info.m_strPath.empty() ? Shown(info.m_strReason) : Shown(info.m_strPath);
        case kFoundIn:
            return QString::fromStdString(FoundInLabel(info));
        case kMachine:
            return info.m_nMachine
                       ? QString::fromStdString(CImageView::MachineName(*info.m_nMachine))
                       : QString();
        case kImporters:
            return m == 0 ? QString() : QString::number(m_vecImporters[m]);
        case kChain: {
            const ModuleStatus status = m_pGraph->Status(m);
            if (status != kStatusNotLoadable && status != kStatusFunctionMissing) return {};
            // A chain thousands of modules long is shown by its ends: the
            // opened module's side and the modules right above this one.
            const std::vector<size_t> chain = m_pGraph->ChainTo(m);
            QStringList names;
            for (size_t i = 0; i < chain.size(); ++i) {
                // With 30 modules in the chain and a limit of 24, names 0 to 5 are listed, then
                // "(6 more)" at i = 6. Adding 5 here and 1 in the loop header resumes at 12, so
                // the last 18 names follow and 24 are shown in all.
                if (chain.size() > kChainShown && i == kChainShown / 4) {
                    const size_t skipped = chain.size() - kChainShown;
                    names << QString("(%1 more)").arg(skipped);
                    i += skipped - 1;
                    continue;
                }
                names << Shown(m_pGraph->Modules()[chain[i]].m_strKey);
            }
            return names.join(" \u2192 ");
        }
        default: {
            // Must precede the dereference below: a module without security data leaves these
            // columns blank.
            if (column < kFirstSecurityColumn || column >= kAllColumns || !info.m_optSecurity)
                return {};
            const SecurityInfo& security = *info.m_optSecurity;
            if (column == kSubsystemColumn)
                return QString::fromStdString(CSecurityText::Subsystem(security));
            return QString(CSecurityText::Answer(
                security.Has(static_cast<SecurityInfo::Mitigation>(column - kFirstSecurityColumn)),
                "-"));
        }
    }
}

QVariant CModuleListModel::data(const QModelIndex& index, int role) const {
    if (!m_pGraph || !index.isValid()) return {};
    const size_t m = static_cast<size_t>(index.row());
    if (m >= m_pGraph->Modules().size()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Text(m, index.column());
        case Qt::DecorationRole: {
            if (index.column() != kModule) return {};
            const ModuleStatus status = m_pGraph->Status(m);
            // Loaded only when first used: the clock of a delay-load module.
            const int image = status == kStatusApiSet                              ? 5
                              : status == kStatusFound && !m_pGraph->IsLoadTime(m) ? 4
                                                                                   : status;
            // Module 0, the opened file, takes picture 0 whatever its status.
            return CIconFactory::TreeImage(m == 0 ? 0 : image);
        }
        case kSortRole:
            // Returned as a number, since as text "10" would sort before "9".
            if (index.column() == kImporters) return m_vecImporters[m];
            return Text(m, index.column()).toUpper();
        case kModuleRole:
            return static_cast<qulonglong>(m);
        case kStatusRole:
            return static_cast<int>(m_pGraph->Status(m));
        default:
            return {};
    }
}

CModuleListProxy::CModuleListProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(CModuleListModel::kSortRole);
}

void CModuleListProxy::SetOnlyMissing(bool only) {
    if (only == m_bOnlyMissing) return;
    m_bOnlyMissing = only;
    // Has the proxy ask filterAcceptsRow about the rows again; without it the old selection of
    // rows would stay.
    invalidateFilter();
}

bool CModuleListProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (!m_bOnlyMissing) return true;
    const int status =
        sourceModel()->index(row, 0, parent).data(CModuleListModel::kStatusRole).toInt();
    return status == kStatusNotLoadable || status == kStatusFunctionMissing;
}
