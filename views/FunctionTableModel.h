#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "FunctionInfo.h"

/// The rows of a function pane, in the pane's column order: count, ordinal,
/// hint, name, entry point. The texts are shown exactly as the analysis made
/// them. With colorMissing, rows of missing imports are red and others black.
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
};
