#pragma once

#include "views/panes/FunctionListView.h"

/// The top middle pane: what the opened module imports from the selected
/// module, missing names in red.
class CImportListView : public CFunctionListView {
    Q_OBJECT
public:
    explicit CImportListView(QWidget* parent = nullptr);

protected:
    bool Lookup(const std::string& name, FunctionInfoArray& rows) override;
    int FoundRow() const override;
};
