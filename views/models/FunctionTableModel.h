#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "analysis/pe/FunctionInfo.h"

/// The rows of a function pane, in the pane's column order: count, ordinal,
/// hint, name, entry point, then the extra columns asked for ("Resolved
/// Name", "Undecorated Name", "Forwarded From"). A row's texts are made when
/// the row is shown. With colorMissing, rows of missing imports are red and
/// others black. The rows are in the file's order unless sorted.
class CFunctionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    /// The panes' own five columns, always shown.
    static constexpr int kColumnCount = 5;
    /// The columns that can be added, after those.
    enum Extra { kResolvedName, kUndecoratedName, kForwardedFrom, kExtraCount };
    static const char* ExtraTitle(Extra extra);

    CFunctionTableModel(QStringList titles, bool colorMissing, QObject* parent = nullptr);

    /// Replaces every row (sorted as the rows before were).
    void SetRows(FunctionInfoArray rows);
    void Clear() { SetRows({}); }
    /// The rows in the file's order.
    const FunctionInfoArray& Rows() const { return m_arrRows; }
    /// The file-order index of the row shown at row, and the reverse.
    size_t SourceRow(int row) const;
    int ShownRow(size_t source) const;

    /// Shows (or hides) an extra column, after the ones shown.
    void SetExtraShown(Extra extra, bool shown);
    bool IsExtraShown(Extra extra) const;
    /// Sorts by column (-1: the file's order), missing rows first when asked.
    void SortRows(int column, Qt::SortOrder order);
    void SetMissingFirst(bool first);
    bool MissingFirst() const { return m_bMissingFirst; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    /// The text of cell column of a row's texts.
    QString CellText(const FunctionInfo& row, int column) const;
    void Reorder();

    QStringList m_titles;
    bool m_bColorMissing;
    FunctionInfoArray m_arrRows;
    std::vector<Extra> m_vecExtras;      // shown, in the order they were asked for
    std::vector<uint32_t> m_vecOrder;    // shown row -> file row; empty: the file's order
    std::vector<uint32_t> m_vecShownAt;  // file row -> shown row, when sorted
    int m_nSortColumn = -1;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
    bool m_bMissingFirst = false;
    // The texts of the row shown last: a view asks for each of its cells in turn.
    mutable FunctionInfo m_shown;
    mutable int m_nShownRow = -1;
};
