#include "AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "IconFactory.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Ornavue");
    setModal(true);
    // 235 by 81 dialog units of an 8-point font.
    setFixedSize(352, 132);

    auto* icon = new QLabel(this);
    icon->setObjectName("icon");
    icon->setPixmap(CIconFactory::ApplicationIcon().pixmap(32, 32));
    icon->setGeometry(16, 28, 32, 32);

    auto* text = new QLabel("Orna Vue Beta Version", this);
    text->setObjectName("version");
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(60, 16, 200, 16);

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setGeometry(267, 11, 75, 23);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
