#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <thread>

#include "analysis/search/SearchFolders.h"
#include "unpack/InstalledTree.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

/// "Open Installer...": an installer or archive unpacked, on a thread of
/// its own, into a private folder and shown as the list of its modules, each
/// row the module's path in it ("setup.zip:bin/tool.exe") and its status. A
/// double click (or Enter) opens the module. The folder goes once this
/// window and every document opened from it are closed.
class CInstallerDlg : public QDialog {
    Q_OBJECT
public:
    /// A new window owned by owner, deleted once closed, unpacking file.
    CInstallerDlg(const QString& file, const CSearchFolders::Options& folders, QWidget* owner);
    ~CInstallerDlg() override;

    QTreeWidget* Results() const { return m_lcResults; }
    bool IsUnpacking() const { return m_worker.joinable() && !m_pTree; }
    /// The unpacked tree's private folder; empty until unpacked.
    std::string FolderPath() const;
    /// Opens a module of the tree with the tree's search path; the folder
    /// given is to be kept as long as the document is open.
    std::function<void(const QString& path, const CSearchPath& searchPath,
                       std::shared_ptr<CPrivateFolder> folder)>
        m_fnOpenModule;
    /// Tells why the file could not be unpacked; the window then closes.
    std::function<void(const QString& text)> m_fnFailed;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnUnpacked(std::shared_ptr<CInstalledTree::Result> tree);
    void OpenRow(QTreeWidgetItem* item);

    QString m_strFile;
    QLabel* m_pStatus;
    QTreeWidget* m_lcResults;
    std::shared_ptr<CInstalledTree::Result> m_pTree;
    std::thread m_worker;
};
