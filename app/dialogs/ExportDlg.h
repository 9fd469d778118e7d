#pragma once

#include <QDialog>

#include "report/ReportWriter.h"

class QButtonGroup;
class QCheckBox;

/// File > Export Report... and File > Export Graph...: what to write, in
/// ornavue-cli's terms. A report is text or JSON, of the first level or of the
/// whole graph (a tree, each module once, or only what is missing); a graph is
/// DOT, SVG or PNG. The bytes are those ornavue-cli writes with the options
/// the dialog names.
class CExportDlg : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Report, Graph };
    enum class Format { Text, Json, Dot, Svg, Png };
    CExportDlg(Kind kind, QWidget* parent = nullptr);

    /// The chosen format and the ornavue-cli options it stands for.
    Format ChosenFormat() const;
    CReportWriter::Options Options() const;
    /// The file name ending of the chosen format (".txt", ".json", ...).
    QString Suffix() const;
    /// The file dialog's filter of the chosen format.
    QString Filter() const;

    QButtonGroup* FormatGroup() const { return m_pFormat; }
    QButtonGroup* ContentsGroup() const { return m_pContents; }
    QCheckBox* DelayBox() const { return m_pDelay; }
    QCheckBox* ExtraBox() const { return m_pExtra; }

private:
    Kind m_eKind;
    QButtonGroup* m_pFormat = nullptr;
    QButtonGroup* m_pContents = nullptr;  // the report's form; null for a graph
    QCheckBox* m_pDelay = nullptr;
    QCheckBox* m_pExtra = nullptr;  // --demangle for a report, --reduce for a graph
};
