#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;

/// "Trust Roots": the file of root certificates (PEM) that "Verify
/// Signature" verifies each signature and its chain against; empty: none,
/// and only the digest is checked.
class CTrustRootsDlg : public QDialog {
    Q_OBJECT
public:
    /// Starts from current (a path; empty: none).
    explicit CTrustRootsDlg(const std::string& current, QWidget* parent = nullptr);

    /// The file the dialog now names; empty: none.
    std::string TrustFile() const;
    QLineEdit* FileEdit() const { return m_pFile; }

    /// Asks for the file; the standard file dialog unless replaced.
    std::function<QString(QWidget*)> m_fnAskFile;
    /// Says why a file cannot be used; a message box unless replaced.
    std::function<void(QWidget*, const QString&)> m_fnRefuse;
    /// OK: a file named is read first; one that gives no roots is said
    /// (m_fnRefuse) and the dialog stays open.
    void accept() override;

private:
    QLineEdit* m_pFile = nullptr;
};
