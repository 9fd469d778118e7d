#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

/// "Find": a module or function name to look for in the active document's
/// whole graph, whole or in part, with Find Next and Find Previous. It stays
/// open beside the window; what the search says shows below the buttons.
class CFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFindDlg(QWidget* parent = nullptr);

    /// Searches: the text, whether part of a name matches, and the direction;
    /// returns what to show ("2 of 5", "Cannot find \"x\".").
    std::function<QString(const QString& text, bool substring, bool forward)> m_fnFind;

    QLineEdit* TextEdit() const { return m_pText; }
    QCheckBox* SubstringBox() const { return m_pSubstring; }
    QString Status() const;
    /// Shows text as what the last search said.
    void SetStatus(const QString& text);
    /// Puts the focus in the text, all of it selected, and shows the dialog.
    void Activate();

private:
    void Search(bool forward);

    QLineEdit* m_pText = nullptr;
    QCheckBox* m_pSubstring = nullptr;
    QLabel* m_pStatus = nullptr;
};
