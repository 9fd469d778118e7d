#pragma once

#include <QDialog>
#include <atomic>
#include <thread>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

/// "Folder Dependency": names a DLL, a folder and file patterns, and lists the
/// files of the folder that depend on the DLL. The search runs on a thread of
/// its own: rows appear as they are found, "Find..." turns into "Stop" while it
/// runs, and hiding the dialog stops it. A hidden dialog is not shown again.
class CFolderDependencyDlg : public QDialog {
    Q_OBJECT
public:
    /// A new dialog owned by owner (the main window), deleted once hidden.
    static CFolderDependencyDlg* OpenNew(QWidget* owner);

    explicit CFolderDependencyDlg(QWidget* owner = nullptr);
    ~CFolderDependencyDlg() override;

    QLineEdit* DllNameEdit() const { return m_pDllName; }
    QLineEdit* FolderEdit() const { return m_pFolder; }
    QComboBox* FilterBox() const { return m_cbFilter; }
    QTreeWidget* Results() const { return m_lcResults; }
    QPushButton* FindButton() const { return m_pFind; }
    QPushButton* ClearButton() const { return m_pClear; }
    QProgressBar* Progress() const { return m_pProgress; }
    bool IsSearching() const { return m_worker.joinable(); }

public slots:
    /// "Find...": starts a search, or stops the one that runs.
    void OnFind();
    /// "Clear": empties the result list.
    void OnClear();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartSearch();
    void StopSearch();
    void OnSearchEnded();
    void AddRow(size_t row, const QString& name);
    void LayoutControls();
    /// A rectangle given in dialog units, in pixels.
    QRect Dlu(int x, int y, int w, int h) const;

    QLineEdit* m_pDllName = nullptr;
    QLineEdit* m_pFolder = nullptr;
    QComboBox* m_cbFilter = nullptr;
    QTreeWidget* m_lcResults = nullptr;
    QPushButton* m_pFind = nullptr;
    QPushButton* m_pClear = nullptr;
    QProgressBar* m_pProgress = nullptr;

    std::thread m_worker;
    std::atomic<bool> m_bCancel{false};
};
