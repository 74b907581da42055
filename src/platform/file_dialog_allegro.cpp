// Stand-in for the Windows common Open and Save dialogs: Allegro's file selector over the
// editor's window, fed from and answering into the dialog record.
//
// The selector works in Allegro's current text format (UTF-8); the record holds UTF-16, which
// is converted here by hand so that characters beyond 16 bits travel as surrogate pairs, as
// they would from the Windows dialogs.
#include "platform/file_dialog.h"

#include <allegro.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The test seam: when set, it answers in place of the dialogs.
int (*file_dialog_override)(int save, OPENFILENAMEW *record) = nullptr;

namespace {

// clang-format off
constexpr int CHOOSER_W     = 448;   // inside the 464 x 200 window
constexpr int CHOOSER_H     = 184;
constexpr int PATH_SIZE     = 4096;  // bytes of UTF-8 for the selector's path
constexpr int TEXT_SIZE     = 1024;  // bytes of UTF-8 for the title and the extensions
// clang-format on

// What win_get_window hands out: Allegro's one window has no handle worth passing around.
char allegro_window_token;

// Copies NUL-terminated UTF-16 (null counts as empty) into size bytes of UTF-8, cutting at a
// whole character. Unpaired surrogates are kept as they are, one character each.
void utf16_to_utf8(const uint16_t *text, char *out, int size)
{
    int pos = 0;
    for (int i = 0; text && text[i]; i++) {
        int c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        if (pos + ucwidth(c) >= size) break;
        pos += usetc(out + pos, c);
    }
    out[pos] = 0;
}

// Converts UTF-8 into at most max_units UTF-16 units, NUL included. Returns the length in
// units, or -1 when the text does not fit.
int utf8_to_utf16(const char *text, uint16_t *out, int max_units)
{
    int pos       = 0;
    const char *p = text;
    for (int c = ugetxc(&p); c; c = ugetxc(&p)) {
        int units = c >= 0x10000 ? 2 : 1;
        if (pos + units + 1 > max_units) return -1;
        if (units == 2) {
            out[pos++] = 0xD800 + ((c - 0x10000) >> 10);
            out[pos++] = 0xDC00 + ((c - 0x10000) & 0x3FF);
        } else {
            out[pos++] = c;
        }
    }
    out[pos] = 0;
    return pos;
}

// 1 when path names an existing folder.
int is_folder(const char *path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// 1 when path names an existing file that is not a folder.
int is_file(const char *path)
{
    struct stat st;
    return path[0] && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Adds a '/' to a folder path that lacks one, so that the selector proposes no file name.
void end_with_slash(char *path, int size)
{
    int len = strlen(path);
    if (len > 0 && path[len - 1] != '/' && len + 1 < size) {
        path[len]     = '/';
        path[len + 1] = 0;
    }
}

// The working folder with its '/', or "" when it cannot be had.
void working_folder(char *path, int size)
{
    if (!getcwd(path, size - 1)) path[0] = 0;
    end_with_slash(path, size);
}

// The folder the selector starts in: the initial path when it is a folder, else its parent,
// else the working folder.
void start_folder(const uint16_t *initial_dir, char *path, int size)
{
    utf16_to_utf8(initial_dir, path, size);
    if (is_folder(path)) {
        end_with_slash(path, size);
        return;
    }
    char *name = get_filename(path);
    *name      = 0;
    if (!is_folder(path)) working_folder(path, size);
}

// The selector's extension list from the first pattern of the filter string: "*.wav" gives
// "wav", "*.a;*.b" gives "a;b". Empty, for all files, without a filter or for a "*" pattern.
void first_filter_extensions(const uint16_t *filter, char *out, int size)
{
    out[0] = 0;
    if (!filter || !filter[0]) return;
    const uint16_t *first_pattern = filter;
    while (*first_pattern)
        first_pattern++;
    char pattern[TEXT_SIZE];
    utf16_to_utf8(first_pattern + 1, pattern, sizeof(pattern));

    int pos = 0;
    for (char *part = pattern; *part;) {
        char *end = strchr(part, ';');
        if (end) *end = 0;
        if (strncmp(part, "*.", 2) == 0) part += 2;
        if (!strcmp(part, "*") || !part[0]) {
            out[0] = 0;
            return;
        }
        int len = strlen(part);
        if (pos + len + 2 > size) break;
        if (pos) out[pos++] = ';';
        memcpy(out + pos, part, len + 1);
        pos += len;
        if (!end) break;
        part = end + 1;
    }
}

// Shows the selector from inside the folder of path, so that a bare name typed into it names
// a file there rather than in the working folder, which is put back afterwards.
int select_in_folder(const char *title, char *path, const char *extensions)
{
    char saved[PATH_SIZE], folder[PATH_SIZE];
    int moved = 0;
    replace_filename(folder, path, "", sizeof(folder));
    if (getcwd(saved, sizeof(saved)) && is_folder(folder)) moved = chdir(folder) == 0;
    int chosen = file_select_ex(title, path, extensions[0] ? extensions : nullptr, PATH_SIZE,
                                CHOOSER_W, CHOOSER_H);
    if (moved && chdir(saved) != 0) chosen = 0;
    return chosen;
}

// Tells the user why a name was refused; the selector then opens again.
void refuse(const char *why)
{
    alert(why, nullptr, nullptr, "OK", nullptr, 0, 0);
}

// Runs the selector until it is cancelled or gives a name that the flags allow, then writes
// that path into the record. Zero on cancel, without a screen, or for a path that does not fit.
int run_chooser(int save, OPENFILENAMEW *record)
{
    if (!record || !record->lpstrFile || record->nMaxFile == 0 || !screen) return 0;

    char title[TEXT_SIZE], extensions[TEXT_SIZE], path[PATH_SIZE];
    utf16_to_utf8(record->lpstrTitle, title, sizeof(title));
    first_filter_extensions(record->lpstrFilter, extensions, sizeof(extensions));
    start_folder(record->lpstrInitialDir, path, sizeof(path));

    char shown[PATH_SIZE];
    for (;;) {
        strcpy(shown, path);
        if (!select_in_folder(title, path, extensions)) return 0;

        char folder[PATH_SIZE];
        replace_filename(folder, path, "", sizeof(folder));
        if ((record->Flags & OFN_PATHMUSTEXIST) && folder[0] && !is_folder(folder)) {
            refuse("That folder does not exist.");
            strcpy(path, shown);
            continue;
        }
        // A folder chosen is a folder entered.
        if (is_folder(path) || !*get_filename(path)) {
            end_with_slash(path, sizeof(path));
            continue;
        }
        // Save creates files: it accepts a new name whatever OFN_FILEMUSTEXIST says.
        if (!save && (record->Flags & OFN_FILEMUSTEXIST) && !is_file(path)) {
            refuse("That file does not exist.");
            continue;
        }
        break;
    }

    int units = utf8_to_utf16(path, record->lpstrFile, record->nMaxFile);
    if (units < 0) {
        record->lpstrFile[0] = 0;
        return 0;
    }
    int offset = 0, extension = 0;
    for (int i = 0; i < units; i++) {
        if (record->lpstrFile[i] == '/') offset = i + 1, extension = 0;
        if (record->lpstrFile[i] == '.') extension = i + 1;
    }
    record->nFileOffset    = offset;
    record->nFileExtension = extension;
    return 1;
}

} // namespace

// The editor's window: a fixed token, since the dialogs always draw over Allegro's screen.
WINDOW_HANDLE win_get_window()
{
    return &allegro_window_token;
}

// The Open dialog, or the test's stand-in for it.
int get_open_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(0, record);
    return run_chooser(0, record);
}

// The Save dialog, or the test's stand-in for it.
int get_save_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(1, record);
    return run_chooser(1, record);
}
