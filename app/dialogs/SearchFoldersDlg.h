#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "analysis/search/SearchFolders.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

/// "Search Folders": where modules are looked for after the opened module's
/// folder, the current directory and "Path" (shown as it stands): the added
/// folders in order (Add, Remove, Move Up, Move Down), a Wine prefix (none,
/// the default one, a folder, or Wine's own modules without one) and a MinGW toolchain (none, the
/// one of the module's architecture, or a triplet or sysroot, with its thread model), and a system
/// profile (an index made with --system) that stands in for Wine's system folders: choosing one
/// sets Wine to none, and choosing Wine clears it.
class CSearchFoldersDlg : public QDialog {
    Q_OBJECT
public:
    /// Starts from current; path: the "Path" of this process, as it stands.
    CSearchFoldersDlg(const CSearchFolders::Options& current, const QString& path,
                      QWidget* parent = nullptr);

    /// What the dialog now says (the environment fields as in current).
    CSearchFolders::Options Options() const;

    /// Asks for a folder to add; the standard folder dialog unless replaced.
    std::function<QString(QWidget*)> m_fnAskFolder;
    /// Asks for a profile's file; the standard file dialog unless replaced.
    std::function<QString(QWidget*)> m_fnAskProfile;
    /// Says why a profile cannot be read; a message box unless replaced.
    std::function<void(QWidget*, const QString&)> m_fnRefuse;

    QListWidget* FolderList() const { return m_pFolders; }
    QButtonGroup* WineGroup() const { return m_pWine; }
    QLineEdit* WineFolderEdit() const { return m_pWineFolder; }
    QButtonGroup* MingwGroup() const { return m_pMingw; }
    QLineEdit* MingwEdit() const { return m_pMingwText; }
    QComboBox* MingwVariantBox() const { return m_pVariant; }
    QButtonGroup* SystemGroup() const { return m_pSystem; }
    QLineEdit* SystemFileEdit() const { return m_pSystemFile; }
    /// OK: a profile given is read first; one that cannot be read is said
    /// (m_fnRefuse) and the dialog stays open.
    void accept() override;
    /// Adds dir at the end of the folder list (not twice).
    void AddFolder(const QString& dir);
    /// Moves the selected folder by step (-1 up, 1 down).
    void MoveSelected(int step);
    void RemoveSelected();

private:
    void UpdateButtons();

    CSearchFolders::Options m_current;
    QListWidget* m_pFolders = nullptr;
    QPushButton* m_pRemove = nullptr;
    QPushButton* m_pUp = nullptr;
    QPushButton* m_pDown = nullptr;
    QButtonGroup* m_pWine = nullptr;
    QLineEdit* m_pWineFolder = nullptr;
    QButtonGroup* m_pMingw = nullptr;
    QLineEdit* m_pMingwText = nullptr;
    QComboBox* m_pVariant = nullptr;
    QButtonGroup* m_pSystem = nullptr;
    QLineEdit* m_pSystemFile = nullptr;
    std::shared_ptr<CSystemProfile> m_pProfile;  // read by accept()
};
