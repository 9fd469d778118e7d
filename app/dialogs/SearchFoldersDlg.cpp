/*
 * Edits a copy of the search options: the added folders, the Wine and MinGW choices and the system
 * profile. The constructor fills the widgets from the current options and connects them only after
 * the matching values are in place. From then on the widgets hold the state, and Options() builds
 * a new set from them. accept() comes in between: it refuses incomplete Wine and MinGW choices and
 * opens the profile into m_pProfile, which Options() hands on, so the result should be read after
 * the dialog was accepted.
 */
#include "app/dialogs/SearchFoldersDlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "index/system/IndexSystemProfile.h"

namespace {

// Ids of the radio buttons in their groups, and also the grid rows in ChoiceBox(): kGiven is 2,
// the third row, where the text field stands. The system profile group uses only kNone and kGiven.
enum Choice { kNone, kDefault, kGiven, kWineModules };

// Paths are bytes in the file system's encoding in the options and QString in the widgets.
// Decoded() and Encoded() convert at that border, so a path should pass through one of them each
// way.
QString Decoded(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A group of three choices, the last with a text beside it.
QGroupBox* ChoiceBox(const QString& title, QButtonGroup* group, const QStringList& texts,
                     QWidget* given, QWidget* extra = nullptr) {
    auto* box = new QGroupBox(title);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < texts.size(); ++i) {
        auto* button = new QRadioButton(texts[i]);
        group->addButton(button, i);
        grid->addWidget(button, i, 0);
    }
    grid->addWidget(given, kGiven, 1);
    if (extra) grid->addWidget(extra, kGiven, 2);
    // What is typed beside the last choice chooses it.
    if (auto* edit = qobject_cast<QLineEdit*>(given))
        QObject::connect(edit, &QLineEdit::textEdited, group,
                         [group] { group->button(kGiven)->setChecked(true); });
    grid->setColumnStretch(1, 1);
    return box;
}

}  // namespace

CSearchFoldersDlg::CSearchFoldersDlg(const CSearchFolders::Options& current, const QString& path,
                                     QWidget* parent)
    : QDialog(parent), m_current(current) {
    setWindowTitle("Search Folders");
    m_fnAskFolder = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, "Add Search Folder");
    };
    auto* layout = new QVBoxLayout(this);

    auto* order = new QLabel(
        "Modules are looked for in the opened module's folder, the current directory and "
        "\"Path\", then in these folders, in this order (a Wine prefix's system folders come "
        "before the current directory, as Wine's loader searches them).");
    order->setWordWrap(true);
    layout->addWidget(order);
    auto* pathLine = new QLabel("Path: " + (path.isEmpty() ? QString("(not set)") : path));
    pathLine->setTextFormat(Qt::PlainText);
    pathLine->setWordWrap(true);
    pathLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(pathLine);

    auto* foldersBox = new QGroupBox("Added folders");
    auto* foldersGrid = new QGridLayout(foldersBox);
    m_pFolders = new QListWidget;
    // AddFolder() selects what it adds, so the last stored folder starts out selected.
    for (const std::string& dir : current.m_vecSearch) AddFolder(Decoded(dir));
    auto* add = new QPushButton("&Add...");
    m_pRemove = new QPushButton("&Remove");
    m_pUp = new QPushButton("Move &Up");
    m_pDown = new QPushButton("Move &Down");
    foldersGrid->addWidget(m_pFolders, 0, 0, 5, 1);
    foldersGrid->addWidget(add, 0, 1);
    foldersGrid->addWidget(m_pRemove, 1, 1);
    foldersGrid->addWidget(m_pUp, 2, 1);
    foldersGrid->addWidget(m_pDown, 3, 1);
    foldersGrid->setRowStretch(4, 1);
    layout->addWidget(foldersBox);
    connect(add, &QPushButton::clicked, this, [this] {
        const QString dir = m_fnAskFolder(this);
        if (!dir.isEmpty()) AddFolder(dir);
    });
    connect(m_pRemove, &QPushButton::clicked, this, &CSearchFoldersDlg::RemoveSelected);
    connect(m_pUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    // Connected after the stored folders were added: AddFolder() changes the current row, and
    // UpdateButtons() would have run while the three button pointers were still null. The call at
    // the end of the constructor sets the first state instead.
    connect(m_pFolders, &QListWidget::currentRowChanged, this, &CSearchFoldersDlg::UpdateButtons);

    m_pWine = new QButtonGroup(this);
    m_pWineFolder = new QLineEdit;
    m_pWineFolder->setPlaceholderText("a Wine prefix folder");
    QGroupBox* wineBox =
        ChoiceBox("Wine", m_pWine,
                  {"&None", "The d&efault prefix ($WINEPREFIX, else ~/.wine)", "This &prefix:"},
                  m_pWineFolder);
    // Wine's own modules as the Windows system, without a prefix (--wine-modules).
    auto* wineModules = new QRadioButton("Wine's own &modules only, without a prefix");
    m_pWine->addButton(wineModules, kWineModules);
    // The cast holds because ChoiceBox() gives its box a QGridLayout. This fourth choice goes in
    // row 3, below the three made there.
    static_cast<QGridLayout*>(wineBox->layout())->addWidget(wineModules, kWineModules, 0, 1, 2);
    layout->addWidget(wineBox);
    // Modules only is tested before the empty string, because Options() stores an empty m_optWine
    // for that choice too. Tested the other way round, it would come back as the default prefix.
    const int wine = !current.m_optWine           ? kNone
                     : current.m_bWineModulesOnly ? kWineModules
                     : current.m_optWine->empty() ? kDefault
                                                  : kGiven;
    m_pWine->button(wine)->setChecked(true);
    if (wine == kGiven) m_pWineFolder->setText(Decoded(*current.m_optWine));

    m_pMingw = new QButtonGroup(this);
    m_pMingwText = new QLineEdit;
    m_pMingwText->setPlaceholderText("x86_64-w64-mingw32, or a sysroot folder");
    m_pVariant = new QComboBox;
    m_pVariant->addItems({"any thread model", "posix", "win32"});
    layout->addWidget(ChoiceBox(
        "MinGW", m_pMingw,
        {"N&one", "The toolchain of the module's &architecture", "This &triplet or sysroot:"},
        m_pMingwText, m_pVariant));
    std::string mingw = current.m_optMingw.value_or(std::string());
    // Uses the same three states as Wine: no value is none, an empty string is the default, other
    // text is a given name. It is decided before the suffix is cut off below.
    const int choice = !current.m_optMingw ? kNone : mingw.empty() ? kDefault : kGiven;
    // A driver ("...-gcc-posix") is its triplet and thread model.
    for (int v = 1; v <= 2; ++v) {
        // For "x86_64-w64-mingw32-gcc-posix" the suffix "-gcc-posix" matches at v = 1, leaving
        // "x86_64-w64-mingw32" in the field and "posix" in the box. The size test keeps a bare
        // suffix from being cut down to nothing. The item texts are part of the stored value, so
        // renaming one changes what is read and written.
        const std::string suffix = "-gcc-" + m_pVariant->itemText(v).toStdString();
        if (mingw.size() > suffix.size() && mingw.ends_with(suffix)) {
            mingw.resize(mingw.size() - suffix.size());
            m_pVariant->setCurrentIndex(v);
        }
    }
    m_pMingw->button(choice)->setChecked(true);
    if (choice == kGiven) m_pMingwText->setText(Decoded(mingw));
    // A thread model goes with a triplet (a sysroot has one of its own): it
    // is shown as chosen only where it is kept, and choosing one chooses the triplet.
    const auto variantApplies = [this] {
        m_pVariant->setEnabled(!m_pMingwText->text().contains('/'));
        if (m_pMingw->checkedId() != kGiven || m_pMingwText->text().contains('/'))
            m_pVariant->setCurrentIndex(0);
    };
    connect(m_pMingw, &QButtonGroup::idToggled, this, variantApplies);
    connect(m_pMingwText, &QLineEdit::textChanged, this, variantApplies);
    // activated comes from the user's pick only, so the setCurrentIndex(0) calls above do not lead
    // back here.
    connect(m_pVariant, &QComboBox::activated, this, [this](int index) {
        if (index > 0) m_pMingw->button(kGiven)->setChecked(true);
    });
    // The signals were connected after the values were set, so the rule is applied once by hand.
    variantApplies();

    m_fnAskProfile = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "System Profile", QString(),
                                            "System profiles (*.db);;All files (*)");
    };
    m_fnRefuse = [](QWidget* owner, const QString& why) {
        QMessageBox::warning(owner, "Search Folders", why);
    };
    m_pSystem = new QButtonGroup(this);
    m_pSystemFile = new QLineEdit;
    m_pSystemFile->setPlaceholderText("an index made with ornavue-cli --index P.db --system");
    auto* browse = new QPushButton("&Browse...");
    auto* systemBox = new QGroupBox("System profile");
    auto* systemGrid = new QGridLayout(systemBox);
    auto* noProfile = new QRadioButton("&Without a profile");
    auto* profile = new QRadioButton("This profi&le:");
    m_pSystem->addButton(noProfile, kNone);
    m_pSystem->addButton(profile, kGiven);
    auto* about = new QLabel(
        "A profile of a Windows system stands in for Wine's system folders: its modules are "
        "found \"in system NAME\" and checked against what it recorded.");
    about->setWordWrap(true);
    systemGrid->addWidget(about, 0, 0, 1, 3);
    systemGrid->addWidget(noProfile, 1, 0);
    systemGrid->addWidget(profile, 2, 0);
    systemGrid->addWidget(m_pSystemFile, 2, 1);
    systemGrid->addWidget(browse, 2, 2);
    systemGrid->setColumnStretch(1, 1);
    layout->addWidget(systemBox);
    const bool hasProfile = !current.m_strSystemFile.empty();
    m_pSystem->button(hasProfile ? kGiven : kNone)->setChecked(true);
    if (hasProfile) m_pSystemFile->setText(Decoded(current.m_strSystemFile));
    // The profile already open is kept, so that accept() need not read it again when the file name
    // is unchanged.
    m_pProfile = current.m_pSystem;
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = m_fnAskProfile(this);
        if (file.isEmpty()) return;
        m_pSystemFile->setText(file);
        // setText() does not send textEdited, so the choice has to be made here explicitly.
        m_pSystem->button(kGiven)->setChecked(true);
    });
    // A profile typed in is the one chosen.
    connect(m_pSystemFile, &QLineEdit::textEdited, this,
            [this] { m_pSystem->button(kGiven)->setChecked(true); });
    // A profile and a Wine prefix are two answers to one question: which
    // Windows system is searched.
    connect(m_pSystem, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && id == kGiven) m_pWine->button(kNone)->setChecked(true);
    });
    connect(m_pWine, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && id != kNone) m_pSystem->button(kNone)->setChecked(true);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    UpdateButtons();
}

void CSearchFoldersDlg::AddFolder(const QString& dir) {
    // Compares the text alone, so "/a" and "/a/" count as two folders. For a duplicate the
    // selection stays where it was.
    if (!m_pFolders->findItems(dir, Qt::MatchExactly).isEmpty()) return;
    m_pFolders->addItem(dir);
    m_pFolders->setCurrentRow(m_pFolders->count() - 1);
}

void CSearchFoldersDlg::RemoveSelected() {
    // takeItem() gives up ownership, hence the delete. With nothing selected the row is -1,
    // takeItem() returns null and the delete does nothing. The buttons depend on the count as well
    // as the row, so they are updated once the item is gone.
    delete m_pFolders->takeItem(m_pFolders->currentRow());
    UpdateButtons();
}

void CSearchFoldersDlg::MoveSelected(int step) {
    const int row = m_pFolders->currentRow();
    const int to = row + step;
    // Covers no selection and both ends of the list: with three folders, row 2 moved by 1 gives 3,
    // which is outside.
    if (row < 0 || to < 0 || to >= m_pFolders->count()) return;
    QListWidgetItem* item = m_pFolders->takeItem(row);
    // The index is right for both directions as the item is already out: moving A down in A, B, C
    // leaves B, C, and inserting at 1 gives B, A, C.
    m_pFolders->insertItem(to, item);
    m_pFolders->setCurrentRow(to);
}

void CSearchFoldersDlg::UpdateButtons() {
    const int row = m_pFolders->currentRow();
    m_pRemove->setEnabled(row >= 0);
    m_pUp->setEnabled(row > 0);
    // With three folders and row 2 selected, 2 + 1 < 3 is false, so Move Down is disabled.
    m_pDown->setEnabled(row >= 0 && row + 1 < m_pFolders->count());
}

void CSearchFoldersDlg::accept() {
    // What is kept is what the dialog shows: a choice that names nothing is not taken.
    if (m_pWine->checkedId() == kGiven && m_pWineFolder->text().trimmed().isEmpty()) {
        m_fnRefuse(this, "Wine: name the prefix folder, or choose another of the Wine choices.");
        return;
    }
    if (m_pMingw->checkedId() == kGiven && m_pMingwText->text().trimmed().isEmpty()) {
        m_fnRefuse(this,
                   "MinGW: name the triplet or sysroot, or choose another of the MinGW choices.");
        return;
    }
    const std::string file = Encoded(m_pSystemFile->text().trimmed());
    // Unlike the Wine and MinGW choices, a profile choice with an empty name is not refused; it
    // counts as no profile.
    if (m_pSystem->checkedId() != kGiven || file.empty()) {
        m_pProfile.reset();
    } else if (!m_pProfile || file != m_current.m_strSystemFile) {
        std::string why;
        m_pProfile = CIndexSystemProfile::Open(file, why);
        if (!m_pProfile) {
            m_fnRefuse(this, m_pSystemFile->text().trimmed() + ": " + QString::fromStdString(why));
            return;
        }
    }
    QDialog::accept();
}

CSearchFolders::Options CSearchFoldersDlg::Options() const {
    // Starting from the current options carries over the fields this dialog does not show.
    CSearchFolders::Options options = m_current;
    options.m_pSystem = m_pSystem->checkedId() == kGiven ? m_pProfile : nullptr;
    // The file name is kept only together with an open profile, so the two are set or empty
    // together.
    options.m_strSystemFile =
        options.m_pSystem ? Encoded(m_pSystemFile->text().trimmed()) : std::string();
    options.m_vecSearch.clear();
    for (int i = 0; i < m_pFolders->count(); ++i)
        options.m_vecSearch.push_back(Encoded(m_pFolders->item(i)->text()));
    options.m_optWine.reset();
    options.m_bWineModulesOnly = m_pWine->checkedId() == kWineModules;
    // Both choices store an empty string, and m_bWineModulesOnly tells them apart.
    if (m_pWine->checkedId() == kDefault || options.m_bWineModulesOnly)
        options.m_optWine = std::string();
    if (m_pWine->checkedId() == kGiven && !m_pWineFolder->text().trimmed().isEmpty())
        options.m_optWine = Encoded(m_pWineFolder->text().trimmed());
    options.m_optMingw.reset();
    if (m_pMingw->checkedId() == kDefault) options.m_optMingw = std::string();
    if (m_pMingw->checkedId() == kGiven && !m_pMingwText->text().trimmed().isEmpty()) {
        // Joins what the constructor takes apart: "x86_64-w64-mingw32" with "win32" becomes
        // "x86_64-w64-mingw32-gcc-win32". Index 0, any thread model, adds nothing.
        std::string given = Encoded(m_pMingwText->text().trimmed());
        // A thread model goes with a triplet (a sysroot has one of its own).
        if (m_pVariant->currentIndex() > 0 && given.find('/') == std::string::npos)
            given += "-gcc-" + m_pVariant->currentText().toStdString();
        options.m_optMingw = given;
    }
    return options;
}
