/*
 * Asks for a name and passes it to the m_fnFind callback, then shows the text that comes back. The
 * buttons and the F3 shortcuts both end in Search(), which differs only in direction. Closing
 * merely hides the dialog, so Activate() can bring it back with the last text still there.
 */
#include "app/dialogs/FindDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CFindDlg::CFindDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Find");
    m_pText = new QLineEdit;
    m_pText->setPlaceholderText("a module or function name");
    m_pSubstring = new QCheckBox("Match &part of a name");
    m_pStatus = new QLabel;
    // Plain text keeps a name with '<' in it from being read as markup.
    m_pStatus->setTextFormat(Qt::PlainText);
    // A long message wraps, and the dialog grows to show it whole.
    m_pStatus->setWordWrap(true);
    m_pStatus->setMinimumWidth(fontMetrics().horizontalAdvance(QString(48, 'x')));
    auto* buttons = new QDialogButtonBox;
    QPushButton* next = buttons->addButton("Find &Next", QDialogButtonBox::ActionRole);
    QPushButton* previous = buttons->addButton("Find Pre&vious", QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Close);
    // Enter in the text field then means Find Next.
    next->setDefault(true);
    // The main window's keys for the next and previous place work here too.
    for (const auto& [key, forward] : {std::pair{QKeySequence(Qt::Key_F3), true},
                                       std::pair{QKeySequence(Qt::SHIFT | Qt::Key_F3), false}}) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [this, forward = forward] { Search(forward); });
        // A shortcut works only once its action is added to a widget.
        addAction(action);
    }
    connect(next, &QPushButton::clicked, this, [this] { Search(true); });
    connect(previous, &QPushButton::clicked, this, [this] { Search(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow("Find &what:", m_pText);
    form->addRow(QString(), m_pSubstring);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->addWidget(m_pStatus);
}

QString CFindDlg::Status() const { return m_pStatus->text(); }

// The layout is activated first so that the new text counts in its size. The label wraps, so the
// height needed depends on the current width. The dialog grows when it is too low but does not
// shrink after a shorter message.
void CFindDlg::SetStatus(const QString& text) {
    m_pStatus->setText(text);
    layout()->activate();
    const int need = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                   : layout()->totalSizeHint().height();
    if (height() < need) resize(width(), need);
}

void CFindDlg::Activate() {
    show();
    raise();
    activateWindow();
    m_pText->setFocus();
    m_pText->selectAll();
}

void CFindDlg::Search(bool forward) {
    // Without a text or a callback nothing happens, and the old status stays.
    if (m_pText->text().isEmpty() || !m_fnFind) return;
    SetStatus(m_fnFind(m_pText->text(), m_pSubstring->isChecked(), forward));
}
