/*
 * Gives each command the integer by which it is routed, as when CTarvexorDoc::OnCmdMsg compares an
 * id with ID_FILE_CLOSE. Values must stay distinct, or two commands could not be told apart. The
 * list is not in numeric order, so check a new value against all of it.
 */
#pragma once
// Command identifiers of menus, toolbar buttons and accelerators.

inline constexpr int ID_FOLDER_STABILITY = 32772;
inline constexpr int ID_FOLDER_DEPENDS = 32773;
inline constexpr int ID_EDIT_FIND = 32780;
inline constexpr int ID_EDIT_FIND_NEXT = 32781;
inline constexpr int ID_EDIT_FIND_PREVIOUS = 32782;
inline constexpr int ID_VIEW_MODULE_LIST = 32783;
inline constexpr int ID_FILE_EXPORT_REPORT = 32784;
inline constexpr int ID_FILE_EXPORT_GRAPH = 32785;
inline constexpr int ID_SEARCH_FOLDERS = 32786;
inline constexpr int ID_TRUST_ROOTS = 32787;
inline constexpr int ID_WINDOW_CLOSE_ALL = 32788;
inline constexpr int ID_VIEW_PROPORTIONAL_PANES = 32789;
inline constexpr int ID_FILE_OPEN_INSTALLER = 32790;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
// With kRecentFileCount at 4 the entries take 57616 to 57619, so no other command may use these
// values.
inline constexpr int ID_FILE_MRU_FILE1 = 57616;  ///< and the three after it
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// Raising this widens the range that starts at ID_FILE_MRU_FILE1; it must end below ID_EDIT_COPY.
inline constexpr int kRecentFileCount = 4;
