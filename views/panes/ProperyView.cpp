/*
 * Fills a two-column table with what is known of the module selected in the tree, and checks its
 * signatures on request. A selection update empties the table, then appends rows from the file on
 * disk and the document's record of the module. The verdict rows' numbers are kept along with a
 * copy of the signature data, so that a later check can run on another thread and write its
 * outcome into those same rows. That outcome is dropped if the pane has moved on to another file.
 * The rest handles column width, copying, scrolling and the context menu.
 */
#include "views/panes/ProperyView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "analysis/assembly/Manifest.h"
#include "analysis/text/ModuleProperties.h"
#include "analysis/text/NameText.h"
#include "analysis/text/SecurityText.h"
#include "views/document/TarvexorDoc.h"
#include "views/panes/DependencyTreeView.h"
#include "views/widgets/ColumnWidths.h"
#include "views/widgets/EditKeys.h"
#include "views/widgets/ElidedToolTips.h"
#include "views/widgets/ReportListStyle.h"

CProperyView::CProperyView(QWidget* parent) : QTableWidget(0, 2, parent) {
    ApplyReportListStyle(this);
    // Cells are selected one by one here, not whole rows.
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Values cut off by the column can still be read in full as tooltips. The filter object
    // belongs to this view, so nothing here has to delete it.
    CElidedToolTips::Install(this);
}

CTarvexorDoc* CProperyView::GetDocument() const {
    // The cast is unchecked, so the pane must be attached to a CTarvexorDoc and to no other kind
    // of document.
    return static_cast<CTarvexorDoc*>(GetDocumentBase());
}

void CProperyView::OnInitialUpdate() {
    setHorizontalHeaderLabels({"Property Name", "Property Value"});
    // One width is given, so this sizes the name column alone; the value column gets its width
    // from SetValueColumnWidth.
    CColumnWidths::Apply(horizontalHeader(), {300});
    m_bValueWidthPending = true;
    // Does nothing while the pane is hidden or has no size; the request then stays pending, and
    // showEvent and resizeEvent try again.
    SetValueColumnWidth();
}

void CProperyView::SetValueColumnWidth() {
    // The value column is as wide as the screen position of the pane's right
    // edge: wide enough for long paths. That position is known once the pane
    // is on screen with a size of its own; the document window is still hidden
    // at the initial update, and the pane starts with no height.
    if (!m_bValueWidthPending || !isVisible() || width() <= 1 || height() <= 1) return;
    // The width is set once per initial update. Clearing the flag keeps later resizes from
    // overriding a width the user has dragged.
    m_bValueWidthPending = false;
    // A pane whose left edge is at screen x 200 and which is 800 wide gives 1000. On a monitor
    // left of the primary one the position can be negative, hence the floor of 100.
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
    // Rows are appended at the end, so rowCount() read just before a call is the number of the row
    // the call adds. ShowSignature relies on this.
    const int row = rowCount();
    insertRow(row);
    // The table takes ownership of both items and deletes them when the rows are removed.
    setItem(row, 0, new QTableWidgetItem(name));
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
}

void CProperyView::OnUpdate(CViewBase* sender, uint32_t hint) {
    if (hint != HINT_MODULE_SELECTED) return;
    // Everything about the previous module is reset before the early returns below. A selection
    // that cannot be shown thus leaves an empty pane with Verify Signature disabled, not rows or
    // row numbers of the old file.
    setRowCount(0);
    m_nSignatureRow = -1;
    m_vecSignatureRows.clear();
    m_strPath.clear();
    auto* tree = dynamic_cast<CDependencyTreeView*>(sender);
    // The cast gives null for a null sender as well as for another kind of view; the pane then
    // stays empty.
    if (!tree) return;
    FunctionInfoArray scratch;
    CTarvexorDoc* doc = GetDocument();
    // The exports put into scratch are not used here; what counts is whether the lookup succeeded.
    // The path and the record are read from the document after it.
    if (!doc->LookupExports(tree->GetSelectedModule(), scratch)) return;
    const std::string path = doc->GetCurrentPath();
    if (path.empty()) return;

    // Set before any rows are added: VerifySignature compares it later to tell whether its result
    // still belongs to the file shown.
    m_strPath = path;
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
    // Its side-by-side manifest and signature, as its record keeps them.
    const ModuleInfo* info = doc->CurrentInfo();
    if (!info) return;
    // Without a manifest this whole block is skipped, the side-by-side assemblies included,
    // although those come from the record and not from the parsed manifest.
    if (const std::optional<ManifestInfo> manifest =
            CManifest::Of(info->m_strManifest, info->m_strManifestSource)) {
        AddRow("Manifest", CNameText::Escaped(manifest->m_strSource));
        if (!manifest->m_strError.empty())
            AddRow("Manifest Error", CNameText::Escaped(manifest->m_strError));
        for (const ManifestInfo::Assembly& a : manifest->m_vecDependencies)
            AddRow("Depends On Assembly", CNameText::Escaped(a.m_strName + " " + a.m_strVersion));
        if (!manifest->m_strExecutionLevel.empty())
            AddRow("Requested Execution Level", CNameText::Escaped(manifest->m_strExecutionLevel));
        if (!manifest->m_strDpiAware.empty())
            AddRow("DPI Aware", CNameText::Escaped(manifest->m_strDpiAware));
        if (!manifest->m_strDpiAwareness.empty())
            AddRow("DPI Awareness", CNameText::Escaped(manifest->m_strDpiAwareness));
        for (const std::string& os : manifest->m_vecSupportedOs)
            AddRow("Supported OS", CNameText::Escaped(os));
        for (const SxsAssembly& a : info->m_vecAssemblies)
            AddRow("Side-by-Side Assembly",
                   CNameText::Escaped(a.Identity() +
                                      (a.Found() ? " at " + a.m_strFolder : " " + a.m_strError)));
    }
    // A .NET assembly's identity and what it references.
    if (info->m_optClr) {
        const ClrInfo& clr = *info->m_optClr;
        const auto identity = [](const ClrInfo::AssemblyName& a) {
            return CNameText::Escaped(a.Text());
        };
        // A .NET image can lack an assembly identity of its own; the row then says so instead of
        // being left out.
        AddRow(".NET Assembly", clr.m_optAssembly ? identity(*clr.m_optAssembly)
                                                  : std::string("(a module of another assembly)"));
        AddRow(".NET Runtime Version", CNameText::Escaped(clr.m_strRuntimeVersion));
        for (const ClrInfo::AssemblyName& a : clr.m_vecAssemblyRefs)
            AddRow("References Assembly", identity(a));
        for (const ClrInfo::ModuleRef& m : clr.m_vecModuleRefs)
            if (!m.m_strName.empty())  // the image's own native code
                AddRow("P/Invoke DLL",
                       CNameText::Escaped(m.m_strName) + " (" +
                           std::to_string(m.m_vecFunctions.size()) +
                           (m.m_vecFunctions.size() == 1 ? " function)" : " functions)"));
    }
    // Its signer, unverified: the digest is checked on request.
    // What the check needs of the record, kept for it (not its rows).
    m_signed = ModuleInfo{};
    // Just the fields about signatures are copied, with the path. VerifySignature hands this copy
    // to its thread, so the check does not depend on the document's current record, which may
    // change with the selection.
    m_signed.m_strPath = info->m_strPath;
    m_signed.m_vecSignature = info->m_vecSignature;
    m_signed.m_strSignatureError = info->m_strSignatureError;
    m_signed.m_vecMoreSignatures = info->m_vecMoreSignatures;
    m_signed.m_strMoreSignaturesError = info->m_strMoreSignaturesError;
    // With false the digests are not computed, so selecting a module does not wait for its whole
    // file to be read; VerifySignature passes true.
    const SignatureSet signatures = CAuthenticode::All(*info, false);
    for (size_t i = 0; i < signatures.m_vecItems.size(); ++i)
        ShowSignature(signatures.m_vecItems[i], i);
    if (signatures.m_bMore)
        AddRow("Signatures", "more than " + std::to_string(CAuthenticode::kMaxSignatures) +
                                 "; the rest are not read");
    // After all the others: what its file says of its mitigations.
    if (info->m_optSecurity)
        for (const auto& [name, value] : CSecurityText::Rows(
                 *info->m_optSecurity,
                 info->m_optClr ? std::optional<uint32_t>(info->m_optClr->m_nFlags) : std::nullopt))
            AddRow(QString::fromStdString(name), value);
}

void CProperyView::ShowSignature(const SignatureInfo& signature, size_t index) {
    // The first signature's rows as they always were; a further one's are
    // named after its number, led by where it is.
    const QString number = index == 0 ? QString() : QString::number(index + 1);
    // Picks a row's title: for index 0 the first text as it is, for index 1 "Signature 2 " and the
    // second text. "Signature Digest" and "Digest" thus become "Signature Digest" and "Signature 2
    // Digest".
    const auto name = [&](const QString& first, const QString& further) {
        return index == 0 ? first : "Signature " + number + " " + further;
    };
    if (index > 0) AddRow("Signature " + number, CAuthenticode::PlaceText(signature));
    // A signature that could not be read has no signer or digest rows; its verdict row below is
    // still added, so each signature passed here has one.
    if (signature.m_strError.empty()) {
        AddRow(name("Signed By", "Signed By"), CNameText::Escaped(signature.m_strSigner));
        AddRow(name("Signer Issued By", "Signer Issued By"),
               CNameText::Escaped(signature.m_strIssuer));
        AddRow(name("Signature Digest", "Digest"), signature.m_strDigestAlgorithm);
        if (!signature.m_strCounterSigned.empty())
            AddRow(name("Counter-Signed", "Counter-Signed"),
                   CNameText::Escaped(signature.m_strCounterSigned));
        if (!signature.m_strCounterSigner.empty())
            AddRow(name("Counter-Signed By", "Counter-Signed By"),
                   CNameText::Escaped(signature.m_strCounterSigner) +
                       (signature.m_bRfc3161 ? " (an RFC 3161 timestamp)"
                                             : " (a PKCS #9 counter-signature)"));
        if (!signature.m_strCounterSignatureError.empty())
            AddRow(name("Counter-Signature", "Counter-Signature"),
                   "unreadable: " + CNameText::Escaped(signature.m_strCounterSignatureError));
    }
    // Taken before AddRow, so it is the number of the verdict row about to be added. The first
    // signature's row also serves as the sign that the module has a signature at all.
    if (index == 0) m_nSignatureRow = rowCount();
    // Entry i belongs to signature i, an order VerifySignature needs to match results to rows.
    // Rows appended later do not shift these numbers.
    m_vecSignatureRows.push_back(rowCount());
    std::string summary = CNameText::Escaped(CAuthenticode::Summary(signature));
    // The hint is for signatures that were read but not checked. VerifySignature replaces the
    // whole cell text, so the hint goes once a check starts.
    if (signature.m_eDigest == SignatureInfo::Digest::NotChecked && signature.m_strError.empty())
        summary += " (Verify Signature in this pane's menu checks it)";
    AddRow(index == 0 ? QString("Signature") : "Signature " + number + " Verdict", summary);
}

void CProperyView::VerifySignature() {
    // The menu item is disabled without a signature, but the method is public and can be called
    // directly, so it tests for itself.
    if (m_nSignatureRow < 0 || m_strPath.empty()) return;
    CTarvexorDoc* doc = GetDocument();
    // An empty path means no trust roots are available: the progress text then speaks of the
    // digest alone.
    const std::string trustFile = doc && doc->m_fnTrustFile ? doc->m_fnTrustFile() : std::string();
    for (const int row : m_vecSignatureRows)
        item(row, 1)->setText(trustFile.empty() ? "checking the digest..."
                                                : "checking the digest and the trust...");
    // Deleting the previous watcher drops its connection, so an earlier check that is still
    // running can no longer write into the rows. The job itself is not stopped.
    delete m_pVerify;
    m_pVerify = new QFutureWatcher<SignatureSet>(this);
    // The path and row numbers are captured as they are now, to be compared with the members when
    // the check ends; by then another module may be selected.
    const std::string path = m_strPath;
    const std::vector<int> rows = m_vecSignatureRows;
    const ModuleInfo module = m_signed;  // the record the rows show, for the other thread
    // Connected before setFuture, so that a check that ends at once is not missed. With this pane
    // as context the handler runs in the pane's thread, where the items may be changed, and not at
    // all once the pane is gone.
    connect(m_pVerify, &QFutureWatcherBase::finished, this, [this, path, rows] {
        // Only while the rows are still of that file.
        if (path != m_strPath || rows != m_vecSignatureRows || !m_pVerify) return;
        const SignatureSet result = m_pVerify->result();
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string text = "no signature";
            // The check may return fewer signatures than there are rows, as when the earlier
            // reading and this one differ; the rows left over say "no signature" instead of
            // staying at "checking".
            if (i < result.m_vecItems.size()) {
                const SignatureInfo& signature = result.m_vecItems[i];
                text = CAuthenticode::Summary(signature);
                // The trust text is added when the check gave a trust answer; otherwise the
                // summary stands alone.
                if (signature.m_optTrusted) text += "; " + CAuthenticode::TrustText(signature);
            }
            item(rows[i], 1)->setText(QString::fromStdString(CNameText::Escaped(text)));
        }
    });
    // The job works on its own copies of the record and the trust file's path and does not touch
    // the pane.
    m_pVerify->setFuture(QtConcurrent::run(
        [module, trustFile] { return CAuthenticode::All(module, true, trustFile); }));
}

QString CProperyView::SelectedRowsText() const {
    // Cells are selected singly, so a row can turn up twice, and in no fixed order. With the value
    // cell of row 4, the name of row 2 and the name of row 4 selected, the text has rows 2 and 4
    // once each, in that order.
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (!rows.contains(index.row())) rows << index.row();
    if (rows.isEmpty()) return {};
    std::sort(rows.begin(), rows.end());
    QString text = "Property Name\tProperty Value\n";
    for (const int r : rows) {
        const QTableWidgetItem* name = item(r, 0);
        const QTableWidgetItem* value = item(r, 1);
        text +=
            (name ? name->text() : QString()) + '\t' + (value ? value->text() : QString()) + '\n';
    }
    return text;
}

void CProperyView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The value column is far wider than the pane: bringing one of its cells
    // into view would scroll it sideways and cut off the start of every value.
    const int across = horizontalScrollBar()->value();
    // The base class may scroll both ways; putting the horizontal position back afterwards keeps
    // just its vertical move.
    QTableWidget::scrollTo(index, hint);
    horizontalScrollBar()->setValue(across);
}

QModelIndex CProperyView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A list of rows: Home and End move down it, not along a row.
    if ((action == MoveHome || action == MoveEnd) && rowCount() > 0) {
        // With no current cell the column is -1, which would make an invalid index; the first
        // column is used then.
        const int column = std::max(0, currentIndex().column());
        return model()->index(action == MoveHome ? 0 : rowCount() - 1, column);
    }
    return QTableWidget::moveCursor(action, modifiers);
}

void CProperyView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    // The text is built before the menu opens, both to decide whether Copy is enabled and to be
    // what it copies.
    const QString text = SelectedRowsText();
    QAction* copy =
        menu.addAction("Copy", this, [text] { QApplication::clipboard()->setText(text); });
    copy->setEnabled(!text.isEmpty());
    menu.addSeparator();
    QAction* verify = menu.addAction("Verify Signature", this, [this] { VerifySignature(); });
    verify->setEnabled(m_nSignatureRow >= 0);
    // From the keyboard: at the current cell, or the pane's middle.
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The value cell usually reaches far beyond the pane, so the centre of its visible part is
        // used. A cell starting at x 300 in a viewport 400 wide gives about x 349. A cell scrolled
        // out of view, or no current cell, leaves nothing valid, and the middle of the pane is
        // taken.
        const QRect cell = visualRect(currentIndex()).intersected(viewport()->rect());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.center() : viewport()->rect().center());
    }
    // Returns when the menu closes, so the menu can live on the stack.
    menu.exec(at);
}

void CProperyView::keyPressEvent(QKeyEvent* event) {
    // Must come before the base class, which would otherwise answer the Copy key itself by copying
    // the current cell's text.
    if (IgnoreEditCommandKey(event)) return;
    // Sends the menu event at once, so contextMenuEvent has run and its menu has closed by the
    // time this returns.
    if (OpenContextMenuByKey(this, event)) return;
    QTableWidget::keyPressEvent(event);
}
