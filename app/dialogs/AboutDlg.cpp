/*
 * Lays out the About box at fixed positions: icon, version text and OK button. When folders are
 * given, it adds them below and makes the dialog taller to fit.
 */
#include "app/dialogs/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "res/IconFactory.h"

CAboutDlg::CAboutDlg(QWidget* parent, const QStringList& searchFolders, bool withWine)
    : QDialog(parent) {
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

    if (!searchFolders.isEmpty()) {
        // Added by --search, --wine or --mingw: searched after "Path", but a
        // Windows system's folders come where its loader searches them.
        auto* folders =
            new QLabel((withWine ? "Also searched:\n" : "Also searched after \"Path\":\n") +
                           searchFolders.join('\n'),
                       this);
        folders->setObjectName("searchFolders");
        // Keeps a folder name that looks like markup as it is written.
        folders->setTextFormat(Qt::PlainText);
        folders->setWordWrap(true);
        // Measured after the word wrap is set, since long folder names then take more lines. The
        // text starts at 72, so 132 + height always leaves 60 pixels below it: a height of 48 ends
        // at 120 in a dialog of 180.
        const int height = folders->heightForWidth(320);
        folders->setGeometry(16, 72, 320, height);
        setFixedSize(352, 132 + height);
    }
}
