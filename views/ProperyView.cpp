#include "ProperyView.h"

#include <QHeaderView>
#include <algorithm>

#include "ColumnWidths.h"
#include "DependencyTreeView.h"
#include "EditKeys.h"
#include "ElidedToolTips.h"
#include "ModuleProperties.h"
#include "NameText.h"
#include "ReportListStyle.h"
#include "TarvexorDoc.h"

CProperyView::CProperyView(QWidget* parent) : QTableWidget(0, 2, parent) {
    ApplyReportListStyle(this);
    // Cells are selected one by one here, not whole rows.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    CElidedToolTips::Install(this);
}

CTarvexorDoc* CProperyView::GetDocument() const {
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CProperyView::OnInitialUpdate() {
    setHorizontalHeaderLabels({"Property Name", "Property Value"});
    CColumnWidths::Apply(horizontalHeader(), {300});
    m_bValueWidthPending = true;
    SetValueColumnWidth();
}

void CProperyView::SetValueColumnWidth() {
    // The value column is as wide as the screen position of the pane's right
    // edge: wide enough for long paths. That position is known once the pane
    // is on screen with a size of its own; the document window is still hidden
    // at the initial update, and the pane starts with no height.
    if (!m_bValueWidthPending || !isVisible() || width() <= 1 || height() <= 1) return;
    m_bValueWidthPending = false;
    setColumnWidth(1, std::max(100, mapToGlobal(QPoint(width(), 0)).x()));
}

void CProperyView::showEvent(QShowEvent* event) {
    QTableWidget::showEvent(event);
    SetValueColumnWidth();
}

void CProperyView::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    SetValueColumnWidth();
}

void CProperyView::AddRow(const QString& name, const std::string& value) {
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new QTableWidgetItem(name));
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
}

void CProperyView::OnUpdate(CViewBase* sender, uint32_t hint) {
    if (hint != HINT_MODULE_SELECTED) return;
    setRowCount(0);
    auto* tree = dynamic_cast<CDependencyTreeView*>(sender);
    if (!tree) return;
    FunctionInfoArray scratch;
    CTarvexorDoc* doc = GetDocument();
    if (!doc->LookupExports(tree->GetSelectedModule(), scratch)) return;
    const std::string path = doc->GetCurrentPath();
    if (path.empty()) return;

    const CModuleProperties::Values values = CModuleProperties::Read(path);
    AddRow("Portable Executable(Exe,DLL) File Path", CNameText::Escaped(path));
    AddRow("Base Address", values.m_strBaseAddress);
    AddRow("File Creation Time(mm-dd-yy):(Hours-Minutes-Seconds)", values.m_strCreationTime);
    AddRow("File Size", values.m_strSize);
    // Added after the four: what its version resource says, then what its
    // tables could not give.
    if (const ModuleInfo* info = doc->CurrentInfo(); info && info->m_optVersion) {
        const VersionInfo& version = *info->m_optVersion;
        for (const auto& [key, value] : version.m_vecStrings)
            AddRow(QString::fromStdString(CNameText::Escaped(key)), CNameText::Escaped(value));
        if (!version.m_strFixedFileVersion.empty())
            AddRow("Fixed File Version", version.m_strFixedFileVersion);
        if (!version.m_strFixedProductVersion.empty())
            AddRow("Fixed Product Version", version.m_strFixedProductVersion);
    }
    if (const ModuleInfo* info = doc->CurrentInfo())
        for (const std::string& line : info->m_vecDiagnostics)
            AddRow("Diagnostics", CNameText::Escaped(line));
}

void CProperyView::keyPressEvent(QKeyEvent* event) {
    if (!IgnoreEditCommandKey(event)) QTableWidget::keyPressEvent(event);
}
