// File choosers and filter lists.
//
// All text in the editor is UTF-8; the dialogs speak UTF-16. select_file converts in both
// directions, here and nowhere else.
#include "files/file_chooser.h"

#include "platform/file_dialog.h"
#include "platform/utf16_text.h"

#include <allegro.h>
#include <cstdlib>
#include <cstring>

// The editor's two lists, made at start-up and kept until the end.
FILE_FILTER_LIST *commentary_filters = nullptr;
FILE_FILTER_LIST *sound_filters      = nullptr;

namespace {

// clang-format off
constexpr int      CHOSEN_PATH_SIZE  = 4096;     // bytes of UTF-8
constexpr int      UTF16_TEXT_SIZE   = 4096;     // bytes: 2047 units and the NUL
constexpr int      FILTER_UNITS      = 512;      // 1024 bytes of UTF-16
constexpr uint32_t RECORD_SIZE       = 76;       // OPENFILENAMEW without its three late fields
constexpr uint32_t MAX_FILE_UNITS    = 1024;
constexpr uint32_t CHOOSER_FLAGS     = OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
// clang-format on

// Buffers of select_file, overwritten by every call.
char chosen_path[CHOSEN_PATH_SIZE];
uint16_t title_text[UTF16_TEXT_SIZE / 2];
uint16_t initial_dir[UTF16_TEXT_SIZE / 2];
uint16_t file_name[UTF16_TEXT_SIZE / 2];
uint16_t filter_string[FILTER_UNITS];
OPENFILENAMEW record;

// Converts UTF-8 text into a UTF-16 buffer of size bytes, cut behind the last whole character
// that fits; returns its length in units. Characters beyond 16 bits become surrogate pairs, as
// the dialogs expect (Allegro's U_UNICODE keeps only 16 bits of them), and bytes that are not
// UTF-8 become the lone surrogates U+DC80-U+DCFF, so that such a file name comes back whole.
int to_utf16(const char *text, uint16_t *buffer, int size)
{
    return utf8_to_utf16(text, buffer, size / 2);
}

// Converts NUL-terminated UTF-16 into size bytes of UTF-8, cut behind the last whole character
// that fits: a surrogate pair becomes the one character it stands for, U+DC80-U+DCFF the byte
// it carries, and any other lone surrogate a character of its own.
void from_utf16(const uint16_t *text, char *out, int size)
{
    utf16_to_utf8(text, out, size);
}

// Writes the pattern of one extension text, "*." before it and each ';' as ";*.".
void make_pattern(const char *extension, char *pattern, int size)
{
    int pos  = 0;
    auto put = [&](char c) {
        if (pos < size - 1) pattern[pos++] = c;
    };
    put('*');
    put('.');
    for (const char *p = extension; *p; p++) {
        put(*p);
        if (*p == ';') {
            put('*');
            put('.');
        }
    }
    pattern[pos] = 0;
}

// Fills filter_string from the list: description, NUL, pattern, NUL for each entry that fits
// whole, then one more NUL. The buffer must be zero already.
void build_filter_string(const FILE_FILTER_LIST *filters)
{
    char pattern[FILE_FILTER_TEXT_SIZE * 3 + 2];
    uint16_t description16[UTF16_TEXT_SIZE / 2];
    uint16_t pattern16[sizeof(pattern) + 1];
    int pos = 0;

    for (int i = 0; i < filters->count; i++) {
        const FILE_FILTER *entry = &filters->entries[i];
        make_pattern(entry->extension, pattern, sizeof(pattern));
        int description_units = to_utf16(entry->description, description16, sizeof(description16));
        int pattern_units     = to_utf16(pattern, pattern16, sizeof(pattern16));
        // The entry, its two NULs and the string's closing NUL must all fit.
        if (pos + description_units + 1 + pattern_units + 1 + 1 > FILTER_UNITS) break;
        memcpy(filter_string + pos, description16, description_units * 2);
        pos += description_units + 1;
        memcpy(filter_string + pos, pattern16, pattern_units * 2);
        pos += pattern_units + 1;
    }
}

} // namespace

// An empty list, or null when memory is short.
FILE_FILTER_LIST *file_filter_list_create()
{
    auto *list = static_cast<FILE_FILTER_LIST *>(malloc(sizeof(FILE_FILTER_LIST)));
    if (!list) return nullptr;
    memset(list, 0, sizeof(FILE_FILTER_LIST));
    return list;
}

// Appends one filter. A full list or a text over 255 bytes is refused with 0, unchanged.
int file_filter_list_add(FILE_FILTER_LIST *list, const char *extension, const char *description,
                         int is_default)
{
    if (!list || !extension || !description) return 0;
    if (list->count < 0 || list->count >= FILE_FILTER_MAX_ENTRIES) return 0;
    if (strlen(extension) >= FILE_FILTER_TEXT_SIZE) return 0;
    if (strlen(description) >= FILE_FILTER_TEXT_SIZE) return 0;

    FILE_FILTER *entry = &list->entries[list->count];
    strcpy(entry->extension, extension);
    strcpy(entry->description, description);
    if (is_default) list->default_index = list->count;
    list->count++;
    return 1;
}

// Shows the Open (save zero) or Save dialog and returns the chosen path as UTF-8 in a static
// buffer, or null when the user cancelled or the dialog failed.
char *select_file(int save, const char *initial_path, const char *dialog_title,
                  FILE_FILTER_LIST *filters)
{
    memset(filter_string, 0, sizeof(filter_string));
    memset(&record, 0, sizeof(record));
    WINDOW_HANDLE owner = win_get_window();
    if (filters) build_filter_string(filters);

    chosen_path[0] = 0;
    memset(file_name, 0, sizeof(file_name));
    to_utf16(dialog_title ? dialog_title : "", title_text, sizeof(title_text));
    to_utf16(initial_path ? initial_path : "", initial_dir, sizeof(initial_dir));

    record.lStructSize       = RECORD_SIZE;
    record.hwndOwner         = owner;
    record.hInstance         = nullptr;
    record.lpstrFilter       = filter_string;
    record.lpstrCustomFilter = nullptr;
    record.nMaxCustFilter    = 0;
    record.nFilterIndex      = 0;
    record.lpstrFile         = file_name;
    record.nMaxFile          = MAX_FILE_UNITS;
    record.lpstrFileTitle    = nullptr;
    record.nMaxFileTitle     = 0;
    record.lpstrInitialDir   = initial_dir;
    record.lpstrTitle        = title_text;
    record.Flags             = CHOOSER_FLAGS;
    record.lpstrDefExt       = nullptr;
    record.lCustData         = 0;
    record.lpfnHook          = nullptr;
    record.lpTemplateName    = nullptr;

    int chosen = save ? get_save_file_name(&record) : get_open_file_name(&record);
    if (!chosen) return nullptr;

    file_name[sizeof(file_name) / 2 - 1] = 0;
    from_utf16(file_name, chosen_path, sizeof(chosen_path));
    return chosen_path;
}
