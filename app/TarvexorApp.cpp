#include "app/TarvexorApp.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSettings>
#include <cstdio>
#include <cstdlib>

#include "analysis/text/NameText.h"
#include "app/InstallerDlg.h"
#include "app/MainFrame.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/ExportDlg.h"
#include "app/dialogs/SearchFoldersDlg.h"
#include "app/dialogs/TrustRootsDlg.h"
#include "host/ProcessEnvironment.h"
#include "index/system/IndexSystemProfile.h"
#include "views/ChildFrame.h"
#include "views/PaneSplitterWnd.h"
#include "views/document/CommandIds.h"
#include "views/panes/DependencyTreeView.h"

CTarvexorApp::CTarvexorApp() {
    m_fnMessageBox = [](QWidget* parent, const QString& text, QMessageBox::Icon icon) {
        MakeMessageBox(parent, text, icon)->exec();
    };
    m_fnAskFileName = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, "Open", QString(), "All Files (*)");
    };
    m_fnAskSaveFileName = [](QWidget* parent, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, "Export", suggested, filter);
    };
    m_fnRunExportDlg = [](CExportDlg& dialog) { return dialog.exec() == QDialog::Accepted; };
    m_fnRunSearchFoldersDlg = [](CSearchFoldersDlg& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
    m_fnRunTrustRootsDlg = [](CTrustRootsDlg& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
}

CTarvexorApp::~CTarvexorApp() = default;

namespace {

CSearchFolders::Options LoadSearchFolders(QSettings& settings) {
    CSearchFolders::Options options;
    for (const QString& dir : settings.value("SearchFolders/Folders").toStringList())
        options.m_vecSearch.push_back(QFile::encodeName(dir).toStdString());
    if (settings.contains("SearchFolders/Wine"))
        options.m_optWine =
            QFile::encodeName(settings.value("SearchFolders/Wine").toString()).toStdString();
    if (options.m_optWine && settings.value("SearchFolders/WineModules").toBool()) {
        options.m_optWine = std::string();
        options.m_bWineModulesOnly = true;
    }
    if (settings.contains("SearchFolders/MinGW"))
        options.m_optMingw = settings.value("SearchFolders/MinGW").toString().toStdString();
    if (settings.contains("SearchFolders/SystemProfile") && !options.m_optWine) {
        const std::string file =
            QFile::encodeName(settings.value("SearchFolders/SystemProfile").toString())
                .toStdString();
        std::string why;
        options.m_pSystem = CIndexSystemProfile::Open(file, why);
        if (options.m_pSystem)
            options.m_strSystemFile = file;
        else  // said where the application was started, as a folder that is gone is
            std::fprintf(stderr, "ornavue: system profile %s: %s\n",
                         CNameText::Escaped(file).c_str(), CNameText::Escaped(why).c_str());
    }
    if (!options.IsEmpty()) CProcessEnvironment::ReadInto(options);
    return options;
}

void SaveSearchFolders(QSettings& settings, const CSearchFolders::Options& options) {
    QStringList folders;
    for (const std::string& dir : options.m_vecSearch)
        folders << QFile::decodeName(QByteArray::fromStdString(dir));
    settings.setValue("SearchFolders/Folders", folders);
    if (options.m_optWine)
        settings.setValue("SearchFolders/Wine",
                          QFile::decodeName(QByteArray::fromStdString(*options.m_optWine)));
    else
        settings.remove("SearchFolders/Wine");
    if (options.m_optWine && options.m_bWineModulesOnly)
        settings.setValue("SearchFolders/WineModules", true);
    else
        settings.remove("SearchFolders/WineModules");
    if (options.m_optMingw)
        settings.setValue("SearchFolders/MinGW", QString::fromStdString(*options.m_optMingw));
    else
        settings.remove("SearchFolders/MinGW");
    if (!options.m_strSystemFile.empty())
        settings.setValue("SearchFolders/SystemProfile",
                          QFile::decodeName(QByteArray::fromStdString(options.m_strSystemFile)));
    else
        settings.remove("SearchFolders/SystemProfile");
}

}  // namespace

void CTarvexorApp::MakeSearchPath() {
    // The current directory and "Path" of the start, for every analysis.
    m_searchPath = CProcessEnvironment::SearchPath();
    if (!m_searchFolders.IsEmpty())
        m_searchPath.m_pExtra =
            std::make_shared<CSearchFolders>(m_searchFolders, [](const std::string& line) {
                // A folder that is not there: said where the application was started.
                std::fprintf(stderr, "ornavue: %s\n", CNameText::Escaped(line).c_str());
            });
}

bool CTarvexorApp::InitInstance(const QString& file) {
    QSettings settings(kOrganization, kApplicationName);
    // The command line's folders, for this run; else the ones kept.
    if (m_searchFolders.IsEmpty()) m_searchFolders = LoadSearchFolders(settings);
    MakeSearchPath();
    m_recentFiles.Load(settings);
    m_pMainWnd = std::make_unique<CMainFrame>(*this);
    m_pMainWnd->restoreGeometry(settings.value("MainWindow/Geometry").toByteArray());
    m_pMainWnd->restoreState(settings.value("MainWindow/State").toByteArray());
    m_pMainWnd->RefreshRecentFiles(m_recentFiles.Entries());
    CChildFrame* opened = file.isEmpty() ? nullptr : OpenDocumentFile(file);
    if (!file.isEmpty() && !opened) {
        m_pMainWnd.reset();
        return false;
    }
    // Wine's own modules as the Windows system: the status bar says which.
    if (opened && m_searchFolders.m_bWineModulesOnly && m_searchPath.m_pExtra)
        if (const auto kind = opened->GetDocument().OpenedKind())
            m_pMainWnd->SetNotice(opened, "Windows system searched: " +
                                              QString::fromStdString(CNameText::Escaped(
                                                  m_searchPath.m_pExtra->SystemSearched(*kind))));
    if (opened && m_bRevealMissing) opened->Splitter()->TreeView()->RevealFirstMissing();
    m_pMainWnd->show();
    return true;
}

CChildFrame* CTarvexorApp::OpenDocumentFile(const QString& path) {
    return OpenDocumentFile(path, nullptr);
}

CChildFrame* CTarvexorApp::OpenDocumentFile(const QString& path, const CSearchPath* searchPath) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (CChildFrame* open = m_pMainWnd->FindMdiChild(absolute)) {
        m_pMainWnd->MdiArea()->setActiveSubWindow(open);
        return open;
    }
    QString error;
    CChildFrame* frame = CChildFrame::Open(absolute, m_pMainWnd->ChildSize(), &error, nullptr,
                                           searchPath ? searchPath : &m_searchPath);
    if (!frame) {
        // A recent file that is gone leaves the list.
        m_recentFiles.Remove(absolute);
        SaveRecentFiles();
        MessageBox(m_pMainWnd->isVisible() ? m_pMainWnd.get() : nullptr, error,
                   QMessageBox::Warning);
        return nullptr;
    }
    frame->GetDocument().m_fnClose = [frame] { frame->close(); };
    frame->GetDocument().m_fnOpenFile = [this](const std::string& file) {
        OpenDocumentFile(QFile::decodeName(QByteArray::fromStdString(file)));
    };
    // Whether the tree shows delay-load imports is kept in the settings.
    frame->GetDocument().m_fnShowDelayLoadChanged = [](bool show) {
        QSettings(kOrganization, kApplicationName).setValue("Tree/ShowDelayLoadImports", show);
    };
    if (QSettings(kOrganization, kApplicationName).value("Tree/ShowDelayLoadImports").toBool())
        frame->Splitter()->TreeView()->SetShowDelayLoad(true);
    frame->GetDocument().m_fnShowDotNetChanged = [](bool show) {
        QSettings(kOrganization, kApplicationName).setValue("Tree/ShowDotNetReferences", show);
    };
    if (QSettings(kOrganization, kApplicationName).value("Tree/ShowDotNetReferences").toBool())
        frame->Splitter()->TreeView()->SetShowDotNet(true);
    frame->GetDocument().m_fnFolderDepends = [this] { m_pMainWnd->OnFolderDepends(); };
    // Verify Signature's roots: the ones kept in the settings as it runs.
    frame->GetDocument().m_fnTrustFile = [] { return TrustFile(); };
    m_pMainWnd->AddChild(frame);
    // A module of an unpacked installer lives in a folder that goes: it is
    // no file to open again later.
    if (!searchPath) {
        m_recentFiles.Add(absolute);
        SaveRecentFiles();
    }
    return frame;
}

void CTarvexorApp::SaveRecentFiles() {
    QSettings settings(kOrganization, kApplicationName);
    m_recentFiles.Save(settings);
    if (m_pMainWnd) m_pMainWnd->RefreshRecentFiles(m_recentFiles.Entries());
}

std::unique_ptr<QMessageBox> CTarvexorApp::MakeMessageBox(QWidget* parent, const QString& text,
                                                          QMessageBox::Icon icon) {
    auto box = std::make_unique<QMessageBox>(icon, kApplicationName, text, QMessageBox::Ok, parent);
    // A short text would make the box narrower than its caption and the
    // window manager's buttons beside it: room for both, below the text.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
        const int width = title.horizontalAdvance(kApplicationName) + 4 * title.height() + 120;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void CTarvexorApp::MessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon) const {
    m_fnMessageBox(parent, text, icon);
}

bool CTarvexorApp::OnCmdMsg(int id, bool execute) {
    if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFileCount) {
        const int index = id - ID_FILE_MRU_FILE1;
        if (index >= m_recentFiles.Entries().size()) return false;
        if (execute) OpenDocumentFile(m_recentFiles.Entries()[index]);
        return true;
    }
    switch (id) {
        case ID_APP_ABOUT:
            if (execute) OnAppAbout();
            return true;
        case ID_SEARCH_FOLDERS:
            if (execute) OnSearchFolders();
            return true;
        case ID_TRUST_ROOTS:
            if (execute) OnTrustRoots();
            return true;
        case ID_FOLDER_STABILITY:
            if (execute) MessageBox(m_pMainWnd.get(), "asd");
            return true;
        case ID_FILE_NEW:
            // A new document is never kept: there is nothing to create.
            return true;
        case ID_FILE_OPEN:
            if (execute) OnFileOpen();
            return true;
        case ID_FILE_OPEN_INSTALLER:
            if (execute) OnFileOpenInstaller();
            return true;
        case ID_FILE_PRINT_SETUP:
            if (execute) OnFilePrintSetup();
            return true;
        case ID_APP_EXIT:
            if (execute) m_pMainWnd->close();
            return true;
        default:
            return false;
    }
}

void CTarvexorApp::OnFileOpen() {
    const QString path = m_fnAskFileName(m_pMainWnd.get());
    if (!path.isEmpty()) OpenDocumentFile(path);
}

void CTarvexorApp::OnFileOpenInstaller() {
    const QString path = m_fnAskFileName(m_pMainWnd.get());
    if (path.isEmpty()) return;
    auto* dialog = new CInstallerDlg(path, m_searchFolders, m_pMainWnd.get());
    dialog->m_fnFailed = [this](const QString& text) {
        MessageBox(m_pMainWnd.get(), text, QMessageBox::Warning);
    };
    // Each document opened from the list holds the private folder until it closes.
    dialog->m_fnOpenModule = [this](const QString& file, const CSearchPath& searchPath,
                                    std::shared_ptr<CPrivateFolder> folder) {
        CChildFrame* frame = OpenDocumentFile(file, &searchPath);
        if (frame)
            QObject::connect(frame, &QObject::destroyed, m_pMainWnd.get(),
                             [folder = std::move(folder)] {});
    };
    dialog->show();
}

void CTarvexorApp::OnFilePrintSetup() {
    if (!m_pPrinter) m_pPrinter = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(m_pPrinter.get(), m_pMainWnd.get());
    dialog.exec();
}

void CTarvexorApp::OnSearchFolders() {
    const char* path = std::getenv("Path");
    CSearchFoldersDlg dialog(m_searchFolders, path ? QString::fromLocal8Bit(path) : QString(),
                             m_pMainWnd.get());
    if (!m_fnRunSearchFoldersDlg(dialog)) return;
    ApplySearchFolders(dialog.Options());
}

std::string CTarvexorApp::TrustFile() {
    return QFile::encodeName(
               QSettings(kOrganization, kApplicationName).value("Signature/TrustFile").toString())
        .toStdString();
}

void CTarvexorApp::OnTrustRoots() {
    CTrustRootsDlg dialog(TrustFile(), m_pMainWnd.get());
    if (!m_fnRunTrustRootsDlg(dialog)) return;
    QSettings settings(kOrganization, kApplicationName);
    if (dialog.TrustFile().empty())
        settings.remove("Signature/TrustFile");
    else
        settings.setValue("Signature/TrustFile",
                          QFile::decodeName(QByteArray::fromStdString(dialog.TrustFile())));
}

void CTarvexorApp::ApplySearchFolders(const CSearchFolders::Options& options) {
    m_searchFolders = options;
    if (!m_searchFolders.IsEmpty()) CProcessEnvironment::ReadInto(m_searchFolders);
    QSettings settings(kOrganization, kApplicationName);
    SaveSearchFolders(settings, m_searchFolders);
    MakeSearchPath();
    // Every open document, resolved again where it stands.
    for (QMdiSubWindow* window : m_pMainWnd->MdiArea()->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window)) child->Reanalyze(&m_searchPath);
    m_pMainWnd->UpdateCommandUI();
}

void CTarvexorApp::OnAppAbout() {
    QStringList folders;
    if (m_searchPath.m_pExtra)
        for (const std::string& line : m_searchPath.m_pExtra->Describe())
            folders << QString::fromStdString(CNameText::Escaped(line));
    CAboutDlg dialog(m_pMainWnd.get(), folders,
                     m_searchPath.m_pExtra && m_searchPath.m_pExtra->IsWine());
    dialog.exec();
}
