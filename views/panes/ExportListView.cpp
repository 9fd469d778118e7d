/*
 * Supplies the shared function pane with the document's export rows and found export row; passing
 * false leaves out the "Missing First" choice.
 */
#include "views/panes/ExportListView.h"

#include "views/document/TarvexorDoc.h"

CExportListView::CExportListView(QWidget* parent)
    : CFunctionListView("Export-Ordinal", "Exported-Function Names", false, parent) {}

bool CExportListView::Lookup(const std::string& name, FunctionInfoArray& rows) {
    return GetDocument()->LookupExports(name, rows);
}

int CExportListView::FoundRow() const { return GetDocument()->m_nFoundExportRow; }
