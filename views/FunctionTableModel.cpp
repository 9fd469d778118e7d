#include "FunctionTableModel.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "Demangler.h"
#include "NameText.h"

CFunctionTableModel::CFunctionTableModel(QStringList titles, bool colorMissing, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_bColorMissing(colorMissing) {}

void CFunctionTableModel::SetRows(FunctionInfoArray rows) {
    beginResetModel();
    m_arrRows = std::move(rows);
    m_nShownRow = -1;
    endResetModel();
}

int CFunctionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_arrRows.size());
}

int CFunctionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CFunctionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::ForegroundRole && m_bColorMissing) {
        // Black and red on a light base; on a dark one (where black cannot be
        // read) the palette's own text colour and a lighter red.
        const QPalette palette = QGuiApplication::palette();
        const bool dark = palette.color(QPalette::Base).lightness() < 128;
        const bool missing = m_arrRows.IsMissing(static_cast<size_t>(index.row()));
        if (!dark) return missing ? QColor(230, 0, 0) : QColor(0, 0, 0);
        return missing ? QColor(255, 110, 110) : palette.color(QPalette::Text);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (index.row() != m_nShownRow) {
        m_arrRows.Get(static_cast<size_t>(index.row()), m_shown);
        m_nShownRow = index.row();
    }
    const FunctionInfo& row = m_shown;
    if (role == Qt::ToolTipRole) {
        // An import by ordinal tells the name it resolves to; a decorated C++
        // name its undecorated form.
        QStringList tips;
        if (!row.m_strResolvedName.empty())
            tips << QString("Resolves to %1")
                        .arg(QString::fromStdString(CNameText::Escaped(row.m_strResolvedName)));
        const std::string undecorated = CDemangler::Undecorate(row.m_strFunctionName);
        if (!undecorated.empty()) tips << QString::fromStdString(CNameText::Escaped(undecorated));
        if (row.m_bForwardMissing)
            tips << QString("Forwarded to a missing function: the loader cannot resolve it");
        if (!row.m_strForwardedFrom.empty())
            tips << QString("%1 is forwarded to this function")
                        .arg(QString::fromStdString(CNameText::Escaped(row.m_strForwardedFrom)));
        if (tips.isEmpty()) return {};
        return tips.join('\n');
    }
    {
        switch (index.column()) {
            case 0:
                return QString::fromStdString(row.m_strCount);
            case 1:
                return QString::fromStdString(row.m_strOrdinal);
            case 2:
                return QString::fromStdString(row.m_strHint);
            // Names and forwarders come from the file: control characters
            // and bytes that are not UTF-8 show as \xHH.
            case 3:
                // A forward edge's row: the export it stands for, then the
                // function it is forwarded to.
                if (!row.m_strForwardedFrom.empty())
                    return QString::fromStdString(CNameText::Escaped(row.m_strForwardedFrom) +
                                                  " \u2192 " +
                                                  CNameText::Escaped(row.m_strFunctionName));
                return QString::fromStdString(CNameText::Escaped(row.m_strFunctionName));
            case 4:
                return QString::fromStdString(CNameText::Escaped(row.m_strEntryPoint));
        }
    }
    return {};
}

QVariant CFunctionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_titles.size())
        return m_titles[section];
    return {};
}
