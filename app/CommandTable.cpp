#include "app/CommandTable.h"

#include "views/document/CommandIds.h"

namespace {

struct CommandText {
    int m_nId;
    const char* m_szPrompt;
    const char* m_szTooltip;
};

constexpr CommandText kTexts[] = {
    {ID_FOLDER_STABILITY, "For Advanced operation", "Stability"},
    {ID_FOLDER_DEPENDS, "For Advanced operation", "Depends"},
    {ID_EDIT_FIND, "Find a module or function anywhere in the dependency graph", "Find"},
    {ID_EDIT_FIND_NEXT, "Go to the next place of the last search", "Find Next"},
    {ID_EDIT_FIND_PREVIOUS, "Go to the previous place of the last search", "Find Previous"},
    {ID_VIEW_MODULE_LIST, "Show or hide the list of every module of the dependency graph",
     "Module List"},
    {ID_FILE_EXPORT_REPORT, "Write the document's report as text or JSON, as ornavue-cli does",
     "Export Report"},
    {ID_FILE_EXPORT_GRAPH, "Write the dependency graph as Graphviz DOT, SVG or PNG",
     "Export Graph"},
    {ID_SEARCH_FOLDERS, "Choose the folders, Wine prefix and MinGW toolchain searched for modules",
     "Search Folders"},
    {ID_TRUST_ROOTS, "Choose the root certificates Verify Signature checks signatures against",
     "Trust Roots"},
    {ID_VIEW_PROPORTIONAL_PANES,
     "Share a resize of a document window among all its panes, in proportion to their sizes",
     "Proportional Panes"},
    {ID_WINDOW_CASCADE, "Arrange the document windows so they overlap", "Cascade Windows"},
    {ID_WINDOW_TILE_HORZ, "Arrange the document windows as tiles that do not overlap",
     "Tile Windows"},
    {ID_WINDOW_CLOSE_ALL, "Close every document window", "Close All"},
    {ID_FILE_NEW, "Create a new document", "New"},
    {ID_FILE_OPEN, "Open an existing document", "Open"},
    {ID_FILE_OPEN_INSTALLER, "Unpack an installer or archive and list the modules it installs",
     "Open Installer"},
    {ID_FILE_CLOSE, "Close the active document", "Close"},
    {ID_FILE_SAVE, "Save the active document", "Save"},
    {ID_FILE_PRINT_SETUP, "Change the printer and printing options", "Print Setup"},
    {ID_FILE_PRINT, "Print the active document", "Print"},
    {ID_FILE_PRINT_PREVIEW, "Display full pages", "Print Preview"},
    {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard", "Copy"},
    {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard", "Cut"},
    {ID_EDIT_PASTE, "Insert Clipboard contents", "Paste"},
    {ID_EDIT_UNDO, "Undo the last action", "Undo"},
    {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
    {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
    {ID_NEXT_PANE, "Switch to the next window pane", "Next Pane"},
    {ID_PREV_PANE, "Switch back to the previous window pane", "Previous Pane"},
};

const CommandText* Find(int id) {
    for (const CommandText& t : kTexts)
        if (t.m_nId == id) return &t;
    return nullptr;
}

}  // namespace

QString CCommandTable::Prompt(int id) {
    if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 16) return "Open this document";
    const CommandText* t = Find(id);
    return t ? t->m_szPrompt : QString();
}

QString CCommandTable::Tooltip(int id) {
    const CommandText* t = Find(id);
    return t ? t->m_szTooltip : QString();
}
