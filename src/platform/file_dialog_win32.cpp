// The Windows common Open and Save dialogs behind the dialog record.
//
// The record that select_file fills mirrors OPENFILENAMEW field for field, with UTF-16 text
// held as uint16_t; wchar_t is 16 bits on Windows, so the text buffers are handed over as they
// are and the dialog writes the chosen path straight into the record's file name buffer. The
// other fields are copied into the system's own record and the dialog's answers copied back.
#include "platform/file_dialog.h"

#include "platform/allegro_window_win32.h"

// <commdlg.h> calls its record OPENFILENAMEW too; in this file the system's record is
// SYSTEM_OPENFILENAMEW, and OPENFILENAMEW stays the mirror.
#define OPENFILENAMEW SYSTEM_OPENFILENAMEW
#include <windows.h>
#include <commdlg.h>

namespace {

// The record's size as the dialogs are told it. The mirror is the record without the three
// fields that later Windows versions appended (pvReserved, dwReserved, FlagsEx); its fixed
// value of 76 bytes is that record's size on 32-bit Windows only, and a 64-bit dialog refuses
// it every time. This is the same record at this platform's size.
const DWORD RECORD_SIZE_WITHOUT_LATE_FIELDS = OPENFILENAME_SIZE_VERSION_400W;

} // namespace

#undef OPENFILENAMEW

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "the dialogs' text is UTF-16");

// The test seam: when set, it answers in place of the dialogs.
int (*file_dialog_override)(int save, OPENFILENAMEW *record) = nullptr;

namespace {

// The mirror's text as the system's.
LPCWSTR system_text(const uint16_t *text)
{
    return reinterpret_cast<LPCWSTR>(text);
}

// The mirror's text buffer as the system's.
LPWSTR system_buffer(uint16_t *buffer)
{
    return reinterpret_cast<LPWSTR>(buffer);
}

// Copies record into the system's record, field by field.
void fill_system_record(const OPENFILENAMEW &record, SYSTEM_OPENFILENAMEW *ofn)
{
    ZeroMemory(ofn, sizeof(*ofn));
    ofn->lStructSize       = RECORD_SIZE_WITHOUT_LATE_FIELDS;
    ofn->hwndOwner         = static_cast<HWND>(record.hwndOwner);
    ofn->hInstance         = static_cast<HINSTANCE>(record.hInstance);
    ofn->lpstrFilter       = system_text(record.lpstrFilter);
    ofn->lpstrCustomFilter = system_buffer(record.lpstrCustomFilter);
    ofn->nMaxCustFilter    = record.nMaxCustFilter;
    ofn->nFilterIndex      = record.nFilterIndex;
    ofn->lpstrFile         = system_buffer(record.lpstrFile);
    ofn->nMaxFile          = record.nMaxFile;
    ofn->lpstrFileTitle    = system_buffer(record.lpstrFileTitle);
    ofn->nMaxFileTitle     = record.nMaxFileTitle;
    ofn->lpstrInitialDir   = system_text(record.lpstrInitialDir);
    ofn->lpstrTitle        = system_text(record.lpstrTitle);
    ofn->Flags             = record.Flags;
    ofn->nFileOffset       = record.nFileOffset;
    ofn->nFileExtension    = record.nFileExtension;
    ofn->lpstrDefExt       = system_text(record.lpstrDefExt);
    ofn->lCustData         = record.lCustData;
    ofn->lpfnHook          = reinterpret_cast<LPOFNHOOKPROC>(record.lpfnHook);
    ofn->lpTemplateName    = system_text(record.lpTemplateName);
}

// Copies what the dialog answers in its record back into the mirror; the chosen path is in the
// shared file name buffer already.
void take_answers(const SYSTEM_OPENFILENAMEW &ofn, OPENFILENAMEW *record)
{
    record->nFilterIndex   = ofn.nFilterIndex;
    record->Flags          = ofn.Flags;
    record->nFileOffset    = ofn.nFileOffset;
    record->nFileExtension = ofn.nFileExtension;
}

// Shows the Save dialog when save is non-zero, else the Open dialog, modal over the owner.
int run_dialog_of_system(int save, OPENFILENAMEW *record)
{
    if (!record || !record->lpstrFile || record->nMaxFile == 0) return 0;

    SYSTEM_OPENFILENAMEW ofn;
    fill_system_record(*record, &ofn);
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    forget_buffered_keys();
    take_answers(ofn, record);
    return chosen != 0;
}

} // namespace

// Allegro's window, asked for on every call.
WINDOW_HANDLE win_get_window()
{
    return allegro_window_handle();
}

// The Open dialog, or the test's stand-in for it.
int get_open_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(0, record);
    return run_dialog_of_system(0, record);
}

// The Save dialog, or the test's stand-in for it.
int get_save_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(1, record);
    return run_dialog_of_system(1, record);
}
