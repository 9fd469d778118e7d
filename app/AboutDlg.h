#pragma once

#include <QDialog>
#include <QStringList>

/// "About Ornavue": the application icon, the version text and OK; below
/// them, when the command line added search folders, which ones.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr, const QStringList& searchFolders = {});
};
