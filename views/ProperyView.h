#pragma once

#include <QTableWidget>

#include "ViewBase.h"

class CTarvexorDoc;

/// The bottom pane: the path, load address, creation time and size of the
/// file of the module selected in the tree.
class CProperyView : public QTableWidget, public CViewBase {
    Q_OBJECT
public:
    explicit CProperyView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    void OnUpdate(CViewBase* sender, uint32_t hint) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CTarvexorDoc* GetDocument() const;
    void AddRow(const QString& name, const std::string& value);
    void SetValueColumnWidth();

    bool m_bValueWidthPending = false;
};
