#pragma once

#include <QMessageBox>
#include <QString>

#include "analysis/search/SearchPath.h"
#include "views/document/CmdTarget.h"

class CChildFrame;
class CExportDlg;
class QWidget;

/// What the main window asks of the application that made it: where
/// messages go, opening a document, the search path, and the questions that
/// tests answer in place of the user. The last target of every command route.
class CFrameHost : public CCmdTarget {
public:
    /// Where the settings are kept.
    static constexpr const char* kOrganization = "Local AppWizard-Generated Applications";
    static constexpr const char* kApplicationName = "Ornavue";

    /// A message box captioned "Ornavue" owned by parent.
    virtual void MessageBox(QWidget* parent, const QString& text,
                            QMessageBox::Icon icon = QMessageBox::NoIcon) const = 0;
    /// Opens path in a document window, or activates the window that has it;
    /// null (after saying why) when it cannot be opened.
    virtual CChildFrame* OpenDocumentFile(const QString& path) = 0;
    /// Where suppliers are searched after a module's folder.
    virtual const CSearchPath& SearchPath() const = 0;
    /// Runs an export dialog; true when the user chose to export.
    virtual bool RunExportDlg(CExportDlg& dialog) = 0;
    /// Asks where to save; empty when cancelled.
    virtual QString AskSaveFileName(QWidget* parent, const QString& suggested,
                                    const QString& filter) = 0;

protected:
    ~CFrameHost() = default;
};
