#pragma once

#include <QFutureWatcher>
#include <QTableWidget>
#include <optional>
#include <string>

#include "analysis/signature/Authenticode.h"
#include "views/document/ViewBase.h"

class CTarvexorDoc;

/// The bottom pane: the path, load address, creation time and size of the
/// file of the module selected in the tree; then what its version resource
/// and signature say, and what its tables could not give.
class CProperyView : public QTableWidget, public CViewBase {
    Q_OBJECT
public:
    explicit CProperyView(QWidget* parent = nullptr);

    void OnInitialUpdate() override;
    void OnUpdate(CViewBase* sender, uint32_t hint) override;
    /// Checks the selected module's signature digests (the whole file is
    /// read) on another thread, and with the document's trust roots, each
    /// signature and its chain; each signature's verdict row says the outcome.
    void VerifySignature();
    /// The row of the summary of the selected module's signature; -1: none.
    int SignatureRow() const { return m_nSignatureRow; }
    /// The rows that have a selected cell, both columns tab-separated, a
    /// header line first; empty when nothing is selected ("Copy").
    QString SelectedRowsText() const;
    /// A row is brought into view by scrolling down or up only: the value
    /// column keeps its left edge in view.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    /// "Copy" the selected rows; "Verify Signature", when the selected module is signed.
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// Home and End go to the first and last row, in the column of the current cell.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    CTarvexorDoc* GetDocument() const;
    void ShowSignature(const SignatureInfo& signature, size_t index);
    int m_nSignatureRow = -1;
    std::vector<int> m_vecSignatureRows;  // each signature's verdict row, in order
    std::string m_strPath;                // the file the rows are of
    ModuleInfo m_signed;                  // its path and signature, for the check
    QFutureWatcher<SignatureSet>* m_pVerify = nullptr;
    void AddRow(const QString& name, const std::string& value);
    void SetValueColumnWidth();

    bool m_bValueWidthPending = false;
};
