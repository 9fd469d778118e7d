/*
 * Lets the user type or browse for a certificate file and checks it before the dialog closes. The
 * text field is the only state: Browse writes to it, TrustFile() reads it, and accept() tests what
 * TrustFile() returns, so the path checked is the path the caller gets. Asking for a file and
 * refusing one go through replaceable callbacks, set to standard dialogs in the constructor.
 */
#include "app/dialogs/TrustRootsDlg.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/signature/Authenticode.h"

CTrustRootsDlg::CTrustRootsDlg(const std::string& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Trust Roots");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(
        "Root certificates (a PEM file) that Verify Signature checks each signature and its "
        "chain against. None: only the digest is checked.");
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    m_pFile = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(current)));
    m_pFile->setPlaceholderText("none");
    label->setBuddy(m_pFile);
    auto* browse = new QPushButton("&Browse...");
    row->addWidget(m_pFile, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    m_fnAskFile = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Trust Roots", QString(),
                                            "Certificates (*.pem *.crt);;All files (*)");
    };
    m_fnRefuse = [](QWidget* owner, const QString& why) {
        QMessageBox::warning(owner, "Trust Roots", why);
    };
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = m_fnAskFile(this);
        // A cancelled file dialog returns an empty string, which must not clear the field.
        if (!file.isEmpty()) m_pFile->setText(file);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CTrustRootsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTrustRootsDlg::reject);
    resize(520, sizeHint().height());
}

std::string CTrustRootsDlg::TrustFile() const {
    // Trimmed, so a field of blanks counts as none, and encoded as the file system expects.
    return QFile::encodeName(m_pFile->text().trimmed()).toStdString();
}

void CTrustRootsDlg::accept() {
    const std::string file = TrustFile();
    if (!file.empty())
        if (const std::string why = CAuthenticode::RootsError(file); !why.empty()) {
            m_fnRefuse(this, QString::fromStdString(why));
            return;
        }
    QDialog::accept();
}
