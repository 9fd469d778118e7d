/*
 * Supplies the shared function pane with the document's import rows and found import row; passing
 * true adds the "Missing First" choice.
 */
#include "views/panes/ImportListView.h"

#include "views/document/TarvexorDoc.h"

CImportListView::CImportListView(QWidget* parent)
    : CFunctionListView("Import-Ordinal", "Imported-Function Names", true, parent) {}

bool CImportListView::Lookup(const std::string& name, FunctionInfoArray& rows) {
    return GetDocument()->LookupImports(name, rows);
}

int CImportListView::FoundRow() const { return GetDocument()->m_nFoundImportRow; }
