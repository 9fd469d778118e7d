#include "ChildFrame.h"

#include <QFileInfo>

#include "IconFactory.h"
#include "PaneSplitterWnd.h"

CChildFrame* CChildFrame::Open(const QString& path, const QSize& size, QString* error, QWidget* parent) {
    auto doc = std::make_unique<CTarvexorDoc>();
    std::string why;
    if (!doc->OnOpenDocument(path.toStdString(), why)) {
        if (error) *error = QString("Cannot open the file \"%1\": %2.").arg(path, QString::fromStdString(why));
        return nullptr;
    }
    auto* frame = new CChildFrame(std::move(doc), parent);
    frame->OnCreateClient(size);
    frame->m_pDocument->SendInitialUpdate();
    return frame;
}

CChildFrame::CChildFrame(std::unique_ptr<CTarvexorDoc> doc, QWidget* parent)
    : QMdiSubWindow(parent), m_pDocument(std::move(doc)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(CIconFactory::WindowIcon());
    setWindowTitle(QFileInfo(QString::fromStdString(m_pDocument->m_strFilePath)).fileName());
}

CChildFrame::~CChildFrame() {
    // The views go before the document they belong to.
    delete m_pSplitter;
}

void CChildFrame::OnCreateClient(const QSize& size) {
    const int cx = size.width();
    const int cy = size.height();
    m_pSplitter = new CPaneSplitterWnd(this);
    m_pSplitter->m_sizeProperty = QSize(50, 50);
    m_pSplitter->m_sizeTree = QSize(cx / 4, cy * 12 / 10);
    m_pSplitter->m_sizeImport = QSize(cx * 4 / 10, cy);
    m_pSplitter->m_sizeExport = QSize(cx / 4, cy);
    setWidget(m_pSplitter);
    resize(size);
    m_pSplitter->CreatePanes(*m_pDocument);
}
