#include "app/InstallerDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "analysis/text/NameText.h"

namespace {

QString Shown(const std::string& text) { return QString::fromStdString(CNameText::Escaped(text)); }

}  // namespace

CInstallerDlg::CInstallerDlg(const QString& file, const CSearchFolders::Options& folders,
                             QWidget* owner)
    : QDialog(owner), m_strFile(file) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Installer - " + QFileInfo(file).fileName());
    auto* layout = new QVBoxLayout(this);
    m_pStatus = new QLabel("Unpacking...", this);
    layout->addWidget(m_pStatus);
    m_lcResults = new QTreeWidget(this);
    m_lcResults->setColumnCount(2);
    m_lcResults->setHeaderLabels({"Module", "Status"});
    m_lcResults->setRootIsDecorated(false);
    m_lcResults->setUniformRowHeights(true);
    m_lcResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lcResults->header()->setStretchLastSection(true);
    layout->addWidget(m_lcResults);
    resize(640, 360);
    connect(m_lcResults, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OpenRow(item); });

    const std::string path = QFile::encodeName(file).toStdString();
    m_worker = std::thread([this, path, folders] {
        auto tree = std::make_shared<CInstalledTree::Result>(
            CInstalledTree::Open(path, std::string(), CArchiveUnpacker::Limits{}, folders));
        // Queued to this window's thread; dropped if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this, tree] { OnUnpacked(tree); }, Qt::QueuedConnection);
    });
}

CInstallerDlg::~CInstallerDlg() {
    if (m_worker.joinable()) m_worker.join();
}

std::string CInstallerDlg::FolderPath() const {
    return m_pTree && m_pTree->m_pFolder ? m_pTree->m_pFolder->Path() : std::string();
}

void CInstallerDlg::OnUnpacked(std::shared_ptr<CInstalledTree::Result> tree) {
    if (m_worker.joinable()) m_worker.join();
    if (!tree->m_strError.empty()) {
        const QString text =
            QString("Cannot open \"%1\" as an installer: %2.")
                .arg(Shown(QFile::encodeName(m_strFile).toStdString()), Shown(tree->m_strError));
        hide();
        if (m_fnFailed) m_fnFailed(text);
        close();
        return;
    }
    m_pTree = std::move(tree);
    const QString name = Shown(QFile::encodeName(QFileInfo(m_strFile).fileName()).toStdString());
    for (const CInstalledTree::Module& module : m_pTree->m_vecModules) {
        auto* item = new QTreeWidgetItem(m_lcResults);
        item->setText(0, name + ':' + Shown(module.m_strInner));
        item->setText(1, Shown(module.m_strStatus));
        item->setData(0, Qt::UserRole, QString::fromStdString(module.m_strInner));
    }
    m_lcResults->resizeColumnToContents(0);
    m_pStatus->setText(m_pTree->m_vecModules.empty()
                           ? QString("No module among its files.")
                           : QString("%1 modules.").arg(m_pTree->m_vecModules.size()));
}

void CInstallerDlg::OpenRow(QTreeWidgetItem* item) {
    if (!item || !m_pTree || !m_fnOpenModule) return;
    const std::string inner = item->data(0, Qt::UserRole).toString().toStdString();
    m_fnOpenModule(QFile::decodeName(QByteArray::fromStdString(m_pTree->m_strTree + inner)),
                   m_pTree->m_searchPath, m_pTree->m_pFolder);
}

void CInstallerDlg::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        m_lcResults->currentItem()) {
        OpenRow(m_lcResults->currentItem());
        return;
    }
    QDialog::keyPressEvent(event);
}
