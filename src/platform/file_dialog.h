// The common Open and Save dialogs and Allegro's win_get_window.
//
// The dialog record mirrors OPENFILENAMEW field for field, with UTF-16 text held as uint16_t.
// On Windows the two functions are GetOpenFileNameW and GetSaveFileNameW on the system's own
// record; on X11 they are the desktop's own file chooser, GTK 3's GtkFileChooserNative, set up
// from the record through FILE_DIALOG_SETTINGS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// clang-format off
constexpr uint32_t OFN_OVERWRITEPROMPT  = 0x00000002; // Save asks before it replaces a file
constexpr uint32_t OFN_HIDEREADONLY     = 0x00000004; // no read-only check box
constexpr uint32_t OFN_NOCHANGEDIR      = 0x00000008; // the working folder is left as it was
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x00000200; // Open takes several files at once
constexpr uint32_t OFN_PATHMUSTEXIST    = 0x00000800; // the chosen file's folder must exist
constexpr uint32_t OFN_FILEMUSTEXIST    = 0x00001000; // the chosen file must exist (Open only)
constexpr uint32_t OFN_EXPLORER         = 0x00080000; // several files come as folder and names
// clang-format on

// Whether a filter's label names its patterns itself, as the labels of Windows' own dialogs
// do ("All Picture Files (*.bmp;*.jpg)"); GTK's chooser labels a filter with its name alone.
#ifdef _WIN32
constexpr bool FILTER_LABELS_NAME_PATTERNS = true;
#else
constexpr bool FILTER_LABELS_NAME_PATTERNS = false;
#endif

// An owner window, as the dialogs take it.
typedef void *WINDOW_HANDLE;

// The dialog record, in the order of OPENFILENAMEW.
struct OPENFILENAMEW {
    uint32_t lStructSize;
    WINDOW_HANDLE hwndOwner;
    void *hInstance;
    const uint16_t *lpstrFilter; // pairs of description and pattern, ended by two NULs
    uint16_t *lpstrCustomFilter;
    uint32_t nMaxCustFilter;
    uint32_t nFilterIndex;
    uint16_t *lpstrFile; // in: the proposed name; out: the chosen path
    uint32_t nMaxFile;   // units of lpstrFile, terminating NUL included
    uint16_t *lpstrFileTitle;
    uint32_t nMaxFileTitle;
    const uint16_t *lpstrInitialDir;
    const uint16_t *lpstrTitle;
    uint32_t Flags;
    uint16_t nFileOffset;    // out: where the name starts in lpstrFile
    uint16_t nFileExtension; // out: where the extension starts, 0 when there is none
    const uint16_t *lpstrDefExt;
    intptr_t lCustData;
    uintptr_t (*lpfnHook)(WINDOW_HANDLE, uint32_t, uintptr_t, intptr_t);
    const uint16_t *lpTemplateName;
};

// The handle of the editor's window: Allegro's window on Windows. On X11 there is one window,
// the one Allegro opened, and its handle is a fixed non-null token: the dialogs always draw
// over Allegro's screen.
WINDOW_HANDLE win_get_window();

// The Open dialog: non-zero with the chosen path in record->lpstrFile, zero on cancel or
// failure (including a path that does not fit nMaxFile units).
int get_open_file_name(OPENFILENAMEW *record);
// The Save dialog: as the Open dialog, but it accepts a new file name in an existing folder.
int get_save_file_name(OPENFILENAMEW *record);

// When set, both dialogs call this instead of showing anything (save is 1 for the Save
// dialog), so that tests can inspect the record and answer for the user.
extern int (*file_dialog_override)(int save, OPENFILENAMEW *record);

// One named filter of a chooser: the patterns of one pair of lpstrFilter, split at ';'.
struct FILE_DIALOG_FILTER {
    std::string name;                  // UTF-8, as the type box shows it
    std::vector<std::string> patterns; // "*.wav", "*.a", ...
};

// What a chooser is asked to show and to accept, as read from the dialog record.
struct FILE_DIALOG_SETTINGS {
    int save;                                // the Save chooser rather than the Open chooser
    std::string title;                       // UTF-8 caption
    std::vector<FILE_DIALOG_FILTER> filters; // the first one is chosen
    std::string folder;                      // bytes: the absolute folder to start in
    std::string name;                        // bytes: the proposed name (Save), or ""
    int file_must_exist;                     // Open: only an existing file is taken
    int folder_must_exist;                   // only a path in an existing folder is taken
    int ask_overwrite;                       // Save: ask before an existing file is replaced
    int keep_working_folder;                 // the working folder stays as it was
    int multiple;                            // Open: several files may be chosen at once
};

// Reads the record as the Windows dialogs would. The start folder is the folder part of
// lpstrFile when it has one, else lpstrInitialDir when that is a folder, else the folder of
// the file it names, else the working folder; a relative start is taken from the working
// folder. The proposed name is the rest of lpstrFile, for Save only.
FILE_DIALOG_SETTINGS file_dialog_settings(int save, const OPENFILENAMEW *record);

// Writes path (bytes) into record->lpstrFile as UTF-16 with nFileOffset and nFileExtension.
// Zero, with lpstrFile emptied, when it does not fit in nMaxFile units: never a cut path.
int file_dialog_answer(const char *path, OPENFILENAMEW *record);
// Writes the paths chosen together as the Windows dialogs do with OFN_ALLOWMULTISELECT and
// OFN_EXPLORER: one path as file_dialog_answer writes it; several as their common folder, NUL,
// each name below it, NUL, and one more NUL, nFileOffset at the first name. Zero, with
// lpstrFile emptied, for no path or when they do not fit in nMaxFile units.
int file_dialog_answer_files(const std::vector<std::string> &paths, OPENFILENAMEW *record);

// A pattern of lpstrFilter as a desktop chooser matches it: in any letter case, as the Windows
// dialogs match ("*.wav" becomes "*.[wW][aA][vV]"), and "*.*" as every name, with or without
// a dot.
std::string any_case_pattern(const std::string &pattern);
