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
#include <string>
#include <vector>

// The editor's lists, made at start-up and kept until the end.
FILE_FILTER_LIST *commentary_filters = nullptr;
FILE_FILTER_LIST *sound_filters      = nullptr;
FILE_FILTER_LIST *export_filters     = nullptr;

namespace {

// clang-format off
constexpr int      CHOSEN_PATH_SIZE  = 4096;     // bytes of UTF-8
constexpr int      UTF16_TEXT_SIZE   = 4096;     // bytes: 2047 units and the NUL
constexpr int      FILTER_UNITS      = 512;      // 1024 bytes of UTF-16
constexpr uint32_t RECORD_SIZE       = 76;       // OPENFILENAMEW without its three late fields
constexpr uint32_t MAX_FILE_UNITS    = 1024;
constexpr uint32_t MANY_FILE_UNITS   = 32768;    // 64 names of 255 units, and their folder
constexpr uint32_t MANY_FLAGS        = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
constexpr uint32_t CHOOSER_FLAGS     = OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                                       OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
// clang-format on

// Buffers of select_file, overwritten by every call.
char chosen_path[CHOSEN_PATH_SIZE];
uint16_t title_text[UTF16_TEXT_SIZE / 2];
uint16_t initial_dir[UTF16_TEXT_SIZE / 2];
uint16_t file_name[UTF16_TEXT_SIZE / 2];
uint16_t many_file_names[MANY_FILE_UNITS];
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

void (*chooser_opening)() = nullptr;

namespace {

// Fills the record for the Open (save zero) or Save dialog, with buffer of units units as its
// file name buffer, holding proposed_name (empty when there is none).
void fill_record(const char *initial_path, const char *dialog_title, FILE_FILTER_LIST *filters,
                 uint16_t *buffer, uint32_t units, const char *proposed_name = nullptr)
{
    if (chooser_opening) chooser_opening();
    memset(filter_string, 0, sizeof(filter_string));
    memset(&record, 0, sizeof(record));
    WINDOW_HANDLE owner = win_get_window();
    if (filters) build_filter_string(filters);

    memset(buffer, 0, units * sizeof(uint16_t));
    // A name is proposed whole or not at all.
    if (proposed_name && utf16_length(proposed_name) < units)
        to_utf16(proposed_name, buffer, static_cast<int>(units * sizeof(uint16_t)));
    to_utf16(dialog_title ? dialog_title : "", title_text, sizeof(title_text));
    to_utf16(initial_path ? initial_path : "", initial_dir, sizeof(initial_dir));

    record.lStructSize       = RECORD_SIZE;
    record.hwndOwner         = owner;
    record.hInstance         = nullptr;
    record.lpstrFilter       = filter_string;
    record.lpstrCustomFilter = nullptr;
    record.nMaxCustFilter    = 0;
    record.nFilterIndex      = 0;
    record.lpstrFile         = buffer;
    record.nMaxFile          = units;
    record.lpstrFileTitle    = nullptr;
    record.nMaxFileTitle     = 0;
    record.lpstrInitialDir   = initial_dir;
    record.lpstrTitle        = title_text;
    record.Flags             = CHOOSER_FLAGS;
    record.lpstrDefExt       = nullptr;
    record.lCustData         = 0;
    record.lpfnHook          = nullptr;
    record.lpTemplateName    = nullptr;
}

// NUL-terminated UTF-16 of at most units units (the end counts as a NUL) as UTF-8.
std::string utf8_of(const uint16_t *text, size_t units)
{
    std::vector<uint16_t> whole(text, text + units);
    whole.push_back(0);
    std::string bytes(units * 3 + 1, '\0');
    bytes.resize(utf16_to_utf8(whole.data(), bytes.data(), static_cast<int>(bytes.size())));
    return bytes;
}

} // namespace

// Shows the Open (save zero) or Save dialog and returns the chosen path as UTF-8 in a static
// buffer, or null when the user cancelled or the dialog failed.
char *select_file(int save, const char *initial_path, const char *dialog_title,
                  FILE_FILTER_LIST *filters, const char *proposed_name)
{
    fill_record(initial_path, dialog_title, filters, file_name, MAX_FILE_UNITS, proposed_name);
    chosen_path[0] = 0;

    int chosen = save ? get_save_file_name(&record) : get_open_file_name(&record);
    if (!chosen) return nullptr;

    file_name[sizeof(file_name) / 2 - 1] = 0;
    from_utf16(file_name, chosen_path, sizeof(chosen_path));
    return chosen_path;
}

// The Open dialog for several files: the answer taken apart into whole paths.
int select_files(const char *initial_path, const char *dialog_title, FILE_FILTER_LIST *filters,
                 std::vector<std::string> *chosen)
{
    chosen->clear();
    fill_record(initial_path, dialog_title, filters, many_file_names, MANY_FILE_UNITS);
    record.Flags |= MANY_FLAGS;
    if (!get_open_file_name(&record)) return 0;
    *chosen = chosen_paths(many_file_names, MANY_FILE_UNITS);
    return static_cast<int>(chosen->size());
}

// One path, or a folder and its names joined with the folder's own separator.
std::vector<std::string> chosen_paths(const uint16_t *answer, size_t units)
{
    std::vector<std::string> texts;
    size_t at = 0;
    while (at < units && answer[at]) {
        size_t end = at;
        while (end < units && answer[end])
            end++;
        texts.push_back(utf8_of(answer + at, end - at));
        at = end + 1;
    }
    if (texts.size() <= 1) return texts;

    const std::string folder = texts[0];
    const char separator     = folder.find('/') != std::string::npos ? '/' : '\\';
    std::vector<std::string> paths;
    for (size_t i = 1; i < texts.size(); i++) {
        const bool ends = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
        paths.push_back(ends ? folder + texts[i] : folder + separator + texts[i]);
    }
    return paths;
}
