// The common Open and Save dialogs and Allegro's win_get_window.
//
// The dialog record mirrors OPENFILENAMEW field for field, with UTF-16 text held as uint16_t.
// On Windows the two functions are GetOpenFileNameW and GetSaveFileNameW on the system's own
// record; on X11 the dialogs are Allegro's file selector drawn over the editor's window.
#pragma once

#include <cstdint>

// clang-format off
constexpr uint32_t OFN_HIDEREADONLY   = 0x00000004;  // no read-only check box
constexpr uint32_t OFN_NOCHANGEDIR    = 0x00000008;  // the working folder is left as it was
constexpr uint32_t OFN_PATHMUSTEXIST  = 0x00000800;  // the chosen file's folder must exist
constexpr uint32_t OFN_FILEMUSTEXIST  = 0x00001000;  // the chosen file must exist (Open only)
// clang-format on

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
