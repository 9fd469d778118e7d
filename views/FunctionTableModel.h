#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "FunctionInfo.h"

/// The rows of a function pane, in the pane's column order: count, ordinal,
/// hint, name, entry point. A row's texts are made when the row is shown.
/// With colorMissing, rows of missing imports are red and others black.
class CFunctionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;

    CFunctionTableModel(QStringList titles, bool colorMissing, QObject* parent = nullptr);

    /// Replaces every row.
    void SetRows(FunctionInfoArray rows);
    void Clear() { SetRows({}); }
    const FunctionInfoArray& Rows() const { return m_arrRows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_titles;
    bool m_bColorMissing;
    FunctionInfoArray m_arrRows;
    // The texts of the row shown last: a view asks for each of its cells in turn.
    mutable FunctionInfo m_shown;
    mutable int m_nShownRow = -1;
};
