#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "analysis/search/SearchPath.h"
#include "app/FrameHost.h"
#include "app/RecentFileList.h"

class CMainFrame;
class CChildFrame;
class QPrinter;
class CExportDlg;
class CSearchFoldersDlg;
class CTrustRootsDlg;

/// The application: its settings and recent files, the main window, opening
/// documents, and the commands that end the route (About, New, Open, Print
/// Setup, the recent files, Exit, Folder Stability).
class CTarvexorApp : public QObject, public CFrameHost {
    Q_OBJECT
public:
    using CFrameHost::kApplicationName;
    using CFrameHost::kOrganization;

    CTarvexorApp();
    ~CTarvexorApp() override;

    /// Creates the main window and opens file when one is given. Returns false,
    /// after a message and without showing the main window, when it cannot be opened.
    bool InitInstance(const QString& file);

    /// Folders to search after "Path" (--search, --wine, --mingw), for the
    /// session; set before InitInstance. Without any, the ones kept in the
    /// settings (Advanced Operation > Search Folders...) are searched.
    void SetSearchFolders(const CSearchFolders::Options& options) { m_searchFolders = options; }
    const CSearchFolders::Options& SearchFolders() const { return m_searchFolders; }
    /// With reveal, the file InitInstance opens shows its first fault at once
    /// (--reveal-missing): see CDependencyTreeView::RevealFirstMissing.
    void SetRevealMissing(bool reveal) { m_bRevealMissing = reveal; }
    /// Searches these folders from now on, keeps them in the settings, and
    /// resolves every open document again.
    void ApplySearchFolders(const CSearchFolders::Options& options);
    /// Runs the Search Folders dialog; true when the user chose OK. Its
    /// exec() unless replaced (tests set the choice).
    std::function<bool(CSearchFoldersDlg&)> m_fnRunSearchFoldersDlg;
    /// The root certificates Verify Signature checks against, as kept in the
    /// settings (Advanced Operation > Trust Roots...); empty: none.
    static std::string TrustFile();
    /// Runs the Trust Roots dialog; true when the user chose OK. Its exec()
    /// unless replaced (tests set the choice).
    std::function<bool(CTrustRootsDlg&)> m_fnRunTrustRootsDlg;

    CMainFrame* MainWindow() const { return m_pMainWnd.get(); }
    /// Where suppliers are searched after a module's folder, read at the start.
    const CSearchPath& SearchPath() const override { return m_searchPath; }
    /// Opens path in a document window, or activates the window that has it.
    /// Shows why and returns null when the file cannot be opened.
    CChildFrame* OpenDocumentFile(const QString& path) override;
    /// The same, its modules searched with searchPath instead of the
    /// application's, and kept out of the recent files.
    CChildFrame* OpenDocumentFile(const QString& path, const CSearchPath* searchPath);
    bool RunExportDlg(CExportDlg& dialog) override { return m_fnRunExportDlg(dialog); }
    QString AskSaveFileName(QWidget* parent, const QString& suggested,
                            const QString& filter) override {
        return m_fnAskSaveFileName(parent, suggested, filter);
    }

    bool OnCmdMsg(int id, bool execute) override;

    /// The message box MessageBox shows unless replaced: captioned "Ornavue",
    /// an OK button, at least as wide as its caption needs.
    static std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& text,
                                                       QMessageBox::Icon icon);
    /// A message box captioned "Ornavue" owned by parent.
    void MessageBox(QWidget* parent, const QString& text,
                    QMessageBox::Icon icon = QMessageBox::NoIcon) const override;

    const CRecentFileList& RecentFiles() const { return m_recentFiles; }

    /// Where messages go; a message box unless replaced (tests record them).
    std::function<void(QWidget*, const QString&, QMessageBox::Icon)> m_fnMessageBox;
    /// Asks for a file to open; the standard file dialog unless replaced.
    std::function<QString(QWidget*)> m_fnAskFileName;
    /// Asks where to save: a suggested path and a filter; the standard file
    /// dialog unless replaced. Empty: cancelled.
    std::function<QString(QWidget*, const QString& suggested, const QString& filter)>
        m_fnAskSaveFileName;
    /// Runs an export dialog; true when the user chose to export. Its exec()
    /// unless replaced (tests set the choice).
    std::function<bool(CExportDlg&)> m_fnRunExportDlg;

private:
    CSearchPath m_searchPath;
    CSearchFolders::Options m_searchFolders;
    bool m_bRevealMissing = false;
    void OnFileOpen();
    void OnFileOpenInstaller();
    void OnFilePrintSetup();
    void OnAppAbout();
    void OnSearchFolders();
    void OnTrustRoots();
    /// m_searchPath from the start's current directory and "Path" and m_searchFolders.
    void MakeSearchPath();
    void SaveRecentFiles();

    std::unique_ptr<CMainFrame> m_pMainWnd;
    CRecentFileList m_recentFiles{4};
    std::unique_ptr<QPrinter> m_pPrinter;
};
