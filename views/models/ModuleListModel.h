#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <memory>
#include <vector>

#include "analysis/pe/SecurityReader.h"

class CModuleGraph;

/// Every module of a whole graph once, in the order the graph met them:
/// its status picture and name, path, where it was found, machine, how many
/// modules import it, and for one that is missing or lacks functions the
/// shortest chain of importers that leads to it. Texts are made when shown.
class CModuleListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kModule, kPath, kFoundIn, kMachine, kImporters, kChain, kColumnCount };
    /// The columns after kColumnCount, hidden until shown: a mitigation
    /// each (SecurityInfo's order), then the subsystem.
    static constexpr int kFirstSecurityColumn = kColumnCount;
    static constexpr int kSubsystemColumn = kFirstSecurityColumn + int{SecurityInfo::kMitigations};
    static constexpr int kAllColumns = kSubsystemColumn + 1;
    /// The role of each cell's sort key: numbers for counts, upper-cased texts.
    static constexpr int kSortRole = Qt::UserRole + 1;
    /// The role of a row's module: its index in the graph (qulonglong).
    static constexpr int kModuleRole = Qt::UserRole + 2;
    /// The role of a row's status (int, 1 to 4).
    static constexpr int kStatusRole = Qt::UserRole + 3;

    /// How many names of a chain are shown at most; a longer one shows its
    /// ends and how many are left out between them.
    static constexpr size_t kChainShown = 24;

    explicit CModuleListModel(QObject* parent = nullptr);

    /// Shows graph's modules (null: none). The graph must outlive its use here.
    void SetGraph(const CModuleGraph* graph);
    const CModuleGraph* Graph() const { return m_pGraph; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString Text(size_t m, int column) const;
    const CModuleGraph* m_pGraph = nullptr;
    std::vector<uint32_t> m_vecImporters;  // distinct importers of each module
};

/// The module list as shown: "Only missing" filters it to the modules that
/// are not found or lack functions; a click on a column title sorts by it,
/// the third restores the graph's order.
class CModuleListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CModuleListProxy(QObject* parent = nullptr);
    void SetOnlyMissing(bool only);
    bool OnlyMissing() const { return m_bOnlyMissing; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool m_bOnlyMissing = false;
};
