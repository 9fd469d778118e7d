#include "views/models/FunctionTableModel.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <numeric>

#include "analysis/text/Demangler.h"
#include "analysis/text/NameText.h"

namespace {

QString Shown(const std::string& text) { return QString::fromStdString(CNameText::Escaped(text)); }

// A number's text ("7(0x7)", "12") as a number to sort by; none ("N/A")
// comes before every number.
int64_t NumberKey(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > (int64_t{1} << 40)) break;
    }
    return value;
}

// The number that cell column (0 count, 1 ordinal, 2 hint) of row i shows,
// as the row keeps it, to sort by; none ("N/A") comes before every number.
// Only a row given as texts has its text read.
int64_t NumberOf(const FunctionInfoArray& rows, size_t i, int column, const FunctionInfo& texts) {
    using Row = FunctionInfoArray::Row;
    const Row& row = rows.RowAt(i);
    if (row.m_eKind == Row::kText)
        return NumberKey(column == 0   ? texts.m_strCount
                         : column == 1 ? texts.m_strOrdinal
                                       : texts.m_strHint);
    if (column == 0) return row.m_nCount;
    if (column == 1) return row.m_eKind == Row::kImportByName ? -1 : int64_t{row.m_nNumber};
    if (row.m_eKind == Row::kImportByName) return row.m_nNumber;
    if (row.m_eKind == Row::kExportNamed) return row.m_nNameIndex;
    return -1;
}

}  // namespace

const char* CFunctionTableModel::ExtraTitle(Extra extra) {
    switch (extra) {
        case kResolvedName:
            return "Resolved Name";
        case kUndecoratedName:
            return "Undecorated Name";
        case kForwardedFrom:
            return "Forwarded From";
        case kExtraCount:
            break;
    }
    return "";
}

CFunctionTableModel::CFunctionTableModel(QStringList titles, bool colorMissing, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_bColorMissing(colorMissing) {}

void CFunctionTableModel::SetRows(FunctionInfoArray rows) {
    beginResetModel();
    m_arrRows = std::move(rows);
    m_nShownRow = -1;
    Reorder();
    endResetModel();
}

size_t CFunctionTableModel::SourceRow(int row) const {
    return m_vecOrder.empty() ? static_cast<size_t>(row) : m_vecOrder.at(static_cast<size_t>(row));
}

int CFunctionTableModel::ShownRow(size_t source) const {
    if (source >= m_arrRows.size()) return -1;
    return static_cast<int>(m_vecShownAt.empty() ? source : m_vecShownAt[source]);
}

void CFunctionTableModel::SetExtraShown(Extra extra, bool shown) {
    if (shown == IsExtraShown(extra)) return;
    beginResetModel();
    if (shown)
        m_vecExtras.push_back(extra);
    else
        m_vecExtras.erase(std::find(m_vecExtras.begin(), m_vecExtras.end(), extra));
    endResetModel();
}

bool CFunctionTableModel::IsExtraShown(Extra extra) const {
    return std::find(m_vecExtras.begin(), m_vecExtras.end(), extra) != m_vecExtras.end();
}

void CFunctionTableModel::SortRows(int column, Qt::SortOrder order) {
    beginResetModel();
    m_nSortColumn = column;
    m_eSortOrder = order;
    m_nShownRow = -1;
    Reorder();
    endResetModel();
}

void CFunctionTableModel::SetMissingFirst(bool first) {
    if (first == m_bMissingFirst) return;
    beginResetModel();
    m_bMissingFirst = first;
    m_nShownRow = -1;
    Reorder();
    endResetModel();
}

void CFunctionTableModel::Reorder() {
    m_vecOrder.clear();
    m_vecShownAt.clear();
    const size_t count = m_arrRows.size();
    if ((m_nSortColumn < 0 && !m_bMissingFirst) || count == 0) return;
    m_vecOrder.resize(count);
    std::iota(m_vecOrder.begin(), m_vecOrder.end(), 0u);
    // Each row's key once: numbers for the number columns, else the text
    // in upper case. Ties keep the file's order.
    std::vector<int64_t> numbers;
    std::vector<QString> texts;
    if (m_nSortColumn >= 0) {
        const bool numeric = m_nSortColumn <= 2;
        (numeric ? numbers.resize(count) : texts.resize(count));
        FunctionInfo row;
        for (size_t i = 0; i < count; ++i) {
            // A number column sorts by the number the row keeps, never by
            // reading it back from the text shown.
            const bool asText = m_arrRows.RowAt(i).m_eKind == FunctionInfoArray::Row::kText;
            if (!numeric || asText) m_arrRows.Get(i, row);
            if (numeric)
                numbers[i] = NumberOf(m_arrRows, i, m_nSortColumn, row);
            else
                texts[i] = CellText(row, m_nSortColumn).toUpper();
        }
    }
    const bool descending = m_eSortOrder == Qt::DescendingOrder;
    std::stable_sort(m_vecOrder.begin(), m_vecOrder.end(), [&](uint32_t a, uint32_t b) {
        if (m_bMissingFirst && m_arrRows.IsMissing(a) != m_arrRows.IsMissing(b))
            return m_arrRows.IsMissing(a);
        if (m_nSortColumn < 0) return false;
        if (!numbers.empty()) return descending ? numbers[b] < numbers[a] : numbers[a] < numbers[b];
        const int c = texts[a].compare(texts[b]);
        return descending ? c > 0 : c < 0;
    });
    m_vecShownAt.resize(count);
    for (size_t i = 0; i < count; ++i) m_vecShownAt[m_vecOrder[i]] = static_cast<uint32_t>(i);
}

int CFunctionTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_arrRows.size());
}

int CFunctionTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount + static_cast<int>(m_vecExtras.size());
}

QString CFunctionTableModel::CellText(const FunctionInfo& row, int column) const {
    switch (column) {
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
                return Shown(row.m_strForwardedFrom) + " \u2192 " + Shown(row.m_strFunctionName);
            return Shown(row.m_strFunctionName);
        case 4:
            return Shown(row.m_strEntryPoint);
        default:
            break;
    }
    const size_t extra = static_cast<size_t>(column - kColumnCount);
    if (extra >= m_vecExtras.size()) return {};
    switch (m_vecExtras[extra]) {
        case kResolvedName:
            return Shown(row.m_strResolvedName);
        case kUndecoratedName:
            return Shown(CDemangler::Undecorate(row.m_strFunctionName));
        case kForwardedFrom:
            return Shown(row.m_strForwardedFrom);
        case kExtraCount:
            break;
    }
    return {};
}

QVariant CFunctionTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const size_t source = SourceRow(index.row());
    if (role == Qt::ForegroundRole && m_bColorMissing) {
        // Black and red on a light base; on a dark one (where black cannot be
        // read) the palette's own text colour and a lighter red.
        const QPalette palette = QGuiApplication::palette();
        const bool dark = palette.color(QPalette::Base).lightness() < 128;
        const bool missing = m_arrRows.IsMissing(source);
        if (!dark) return missing ? QColor(230, 0, 0) : QColor(0, 0, 0);
        return missing ? QColor(255, 110, 110) : palette.color(QPalette::Text);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (index.row() != m_nShownRow) {
        m_arrRows.Get(source, m_shown);
        m_nShownRow = index.row();
    }
    const FunctionInfo& row = m_shown;
    if (role == Qt::ToolTipRole) {
        // An import by ordinal tells the name it resolves to; a decorated C++
        // name its undecorated form.
        QStringList tips;
        if (!row.m_strResolvedName.empty())
            tips << QString("Resolves to %1").arg(Shown(row.m_strResolvedName));
        const std::string undecorated = CDemangler::Undecorate(row.m_strFunctionName);
        if (!undecorated.empty()) tips << Shown(undecorated);
        if (row.m_bForwardMissing)
            tips << QString("Forwarded to a missing function: the loader cannot resolve it");
        if (!row.m_strForwardedFrom.empty())
            tips << QString("%1 is forwarded to this function").arg(Shown(row.m_strForwardedFrom));
        if (tips.isEmpty()) return {};
        return tips.join('\n');
    }
    return CellText(row, index.column());
}

QVariant CFunctionTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0) return {};
    if (section < m_titles.size()) return m_titles[section];
    const size_t extra = static_cast<size_t>(section - kColumnCount);
    if (extra < m_vecExtras.size()) return QString(ExtraTitle(m_vecExtras[extra]));
    return {};
}
