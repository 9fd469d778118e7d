#pragma once

#include <QDialog>
#include <QStringList>

/// "About Ornavue": the application icon, the version text and OK; below
/// them, when the command line added search folders, which ones.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    /// withWine: the folders include a Windows system, searched in its
    /// loader's order rather than all after "Path".
    explicit CAboutDlg(QWidget* parent = nullptr, const QStringList& searchFolders = {},
                       bool withWine = false);
};
