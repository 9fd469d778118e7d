/*
 * Builds the export dialog for a report or a graph and turns its radio buttons and check boxes
 * into report options, a format, a file name ending and a file filter. The ids that Group() gives
 * the buttons are the link: ChosenFormat() and Options() read them back instead of keeping state
 * of their own. The format then picks the entry of a table that holds endings and filters. A graph
 * dialog has no contents group, so code that reads m_pContents must first know that the dialog is
 * for a report.
 */
#include "app/dialogs/ExportDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

enum Contents { kFirstLevel, kTree, kList, kMissing };

// Each button's id is its place in texts, so the order of the texts must match Contents and the
// numbers tested in ChosenFormat(). The first button is checked, which needs at least one text; as
// the group is exclusive, checkedId() is never -1 afterwards.
QGroupBox* Group(const QString& title, QButtonGroup* group, const QStringList& texts) {
    auto* box = new QGroupBox(title);
    auto* layout = new QVBoxLayout(box);
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QRadioButton(texts[i]);
        group->addButton(button, i);
        layout->addWidget(button);
    }
    group->button(0)->setChecked(true);
    return box;
}

}  // namespace

CExportDlg::CExportDlg(Kind kind, QWidget* parent) : QDialog(parent), m_eKind(kind) {
    auto* layout = new QVBoxLayout(this);
    m_pFormat = new QButtonGroup(this);
    if (kind == Kind::Report) {
        setWindowTitle("Export Report");
        layout->addWidget(Group("Format", m_pFormat, {"&Text", "&JSON (--json)"}));
        m_pContents = new QButtonGroup(this);
        layout->addWidget(Group(
            "Contents", m_pContents,
            {"The &first level (ornavue-cli FILE)", "The whole graph as a &tree (--recursive)",
             "Each module &once (--list)", "Only what is &missing (--missing)"}));
        m_pDelay = new QCheckBox("&Delay-load imports too (--delay)");
        m_pExtra = new QCheckBox("&Undecorated C++ names too (--demangle)");
        // Delay-load imports are a part of the graph forms only.
        auto graphForm = [this] { m_pDelay->setEnabled(m_pContents->checkedId() != kFirstLevel); };
        connect(m_pContents, &QButtonGroup::idToggled, this, graphForm);
        // Group() checked the first button before the signal was connected, so the starting state
        // has to be set by hand: first level, delay box disabled.
        graphForm();
    } else {
        setWindowTitle("Export Graph");
        layout->addWidget(
            Group("Format", m_pFormat, {"Graphviz &DOT (--dot)", "&SVG picture", "&PNG picture"}));
        m_pDelay = new QCheckBox("&Delay-load imports too (--delay)");
        m_pExtra = new QCheckBox("&Leave out edges that other paths stand for (--reduce)");
    }
    layout->addWidget(m_pDelay);
    layout->addWidget(m_pExtra);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("&Export...");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CExportDlg::Format CExportDlg::ChosenFormat() const {
    const int id = m_pFormat->checkedId();
    if (m_eKind == Kind::Report) return id == 1 ? Format::Json : Format::Text;
    return id == 2 ? Format::Png : id == 1 ? Format::Svg : Format::Dot;
}

CReportWriter::Options CExportDlg::Options() const {
    CReportWriter::Options options;
    // Returns before m_pContents is read, as it is null here. SVG and PNG set m_bDot as well,
    // since CGraphPicture::Render draws from DOT text.
    if (m_eKind == Kind::Graph) {
        options.m_bRecursive = true;
        options.m_bDot = true;
        options.m_bDelay = m_pDelay->isChecked();
        options.m_bReduce = m_pExtra->isChecked();
        return options;
    }
    options.m_bJson = ChosenFormat() == Format::Json;
    const int contents = m_pContents->checkedId();
    options.m_bRecursive = contents == kTree;
    options.m_bList = contents == kList;
    options.m_bMissing = contents == kMissing;
    // A disabled box keeps its tick: ticked under the tree form and then switched to the first
    // level, it is still checked, so the form is tested again here.
    options.m_bDelay = contents != kFirstLevel && m_pDelay->isChecked();
    options.m_bDemangle = m_pExtra->isChecked();
    return options;
}

namespace {

// Each format's file name ending and file dialog filter, in Format's order.
struct FormatFile {
    const char* m_szSuffix;
    const char* m_szFilter;
};
// Indexed by the value of Format, so Png, value 4, gives ".png". A new format needs its entry at
// the same position.
constexpr FormatFile kFormatFiles[] = {{".txt", "Text (*.txt)"},
                                       {".json", "JSON (*.json)"},
                                       {".dot", "Graphviz DOT (*.dot *.gv)"},
                                       {".svg", "SVG picture (*.svg)"},
                                       {".png", "PNG picture (*.png)"}};

}  // namespace

QString CExportDlg::Suffix() const {
    return kFormatFiles[static_cast<int>(ChosenFormat())].m_szSuffix;
}

QString CExportDlg::Filter() const {
    return kFormatFiles[static_cast<int>(ChosenFormat())].m_szFilter;
}
