#pragma once

#include <QDialog>
#include <QTimer>
#include <QTreeWidgetItem>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "analysis/search/SearchPath.h"
#include "folder/FolderScanner.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

/// "Folder Dependency": names a DLL, a folder and file patterns, and lists the
/// files of the folder that depend on the DLL. The search runs on a thread of
/// its own, which gathers rows and progress; the dialog takes them over a few
/// times a second, so that the application stays responsive however fast rows
/// come. "Find..." turns into "Stop" while it runs; after Stop nothing more of
/// that search is shown. Hiding the dialog stops it; a hidden dialog is not
/// shown again.
class CFolderDependencyDlg : public QDialog {
    Q_OBJECT
public:
    /// A new dialog owned by owner (the main window), deleted once hidden.
    static CFolderDependencyDlg* OpenNew(QWidget* owner);

    explicit CFolderDependencyDlg(QWidget* owner = nullptr);
    ~CFolderDependencyDlg() override;

    QLineEdit* DllNameEdit() const { return m_pDllName; }
    /// "Function (optional)": a function of the DLL (or "#N", an ordinal);
    /// with one, the files that import it, directly or through others.
    QLineEdit* FunctionEdit() const { return m_pFunction; }
    QLineEdit* FolderEdit() const { return m_pFolder; }
    QComboBox* FilterBox() const { return m_cbFilter; }
    QTreeWidget* Results() const { return m_lcResults; }
    QPushButton* FindButton() const { return m_pFind; }
    QPushButton* ClearButton() const { return m_pClear; }
    QProgressBar* Progress() const { return m_pProgress; }
    bool IsSearching() const { return m_worker.joinable(); }
    /// Where suppliers are searched after the folder; until set, this
    /// process's current directory and "Path" at each search.
    void SetSearchPath(CSearchPath searchPath) { m_searchPath = std::move(searchPath); }
    /// Opens a result's file (a double click, Enter on a selected result, or
    /// "Open" in the results' menu); none when not set.
    std::function<void(const QString& path)> m_fnOpenFile;
    /// The selected results, tab-separated with a header line ("Copy").
    QString SelectedResultsText() const;
    /// The search itself, run on the dialog's thread for it: CFolderScanner::Scan
    /// unless replaced.
    std::function<CFolderScanner::Result(const CFolderScanner::Request&,
                                         const CFolderScanner::Callbacks&,
                                         const std::atomic<bool>* cancel)>
        m_fnScan;
    /// How often the rows and progress of a running search are shown, in ms.
    static constexpr int kHandOverMs = 200;

public slots:
    /// "Find...": starts a search, or stops the one that runs.
    void OnFind();
    /// "Clear": empties the result list.
    void OnClear();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    /// The file of a result: the searched folder and its name.
    QString ResultPath(const QTreeWidgetItem* item) const;
    void OpenResult(QTreeWidgetItem* item);
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SearchState;
    void StartSearch();
    void StopSearch();
    /// Shows what the running search gathered since the last time; at its
    /// end, also ends it.
    void TakeOver();
    /// Until the first file is judged: "Reading the folder..." and, once it
    /// is listed, how many files it has.
    void SetProgress(size_t tested, size_t total, bool listed, bool judging);
    void LayoutControls();
    /// A rectangle given in dialog units, in pixels.
    QRect Dlu(int x, int y, int w, int h) const;

    QLineEdit* m_pDllName = nullptr;
    QLineEdit* m_pFunction = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QComboBox* m_cbFilter = nullptr;
    QTreeWidget* m_lcResults = nullptr;
    QPushButton* m_pFind = nullptr;
    QPushButton* m_pClear = nullptr;
    QProgressBar* m_pProgress = nullptr;

    std::thread m_worker;
    std::atomic<bool> m_bCancel{false};
    // What the running search shares with its thread; a search that was
    // stopped is let go of, so nothing of it reaches the list.
    std::shared_ptr<SearchState> m_pSearch;
    QTimer m_handOver;
    size_t m_nRowsShown = 0;
    QString m_strFolder;
    QString m_strDllName;  // the DLL (and function) of the search shown
    std::optional<CSearchPath> m_searchPath;
};
