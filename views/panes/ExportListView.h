#pragma once

#include "views/panes/FunctionListView.h"

/// The top right pane: what the selected module exports.
class CExportListView : public CFunctionListView {
    Q_OBJECT
public:
    explicit CExportListView(QWidget* parent = nullptr);

protected:
    bool Lookup(const std::string& name, FunctionInfoArray& rows) override;
    int FoundRow() const override;
};
