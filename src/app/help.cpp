// The Help menu: the manual in a scrollable window, and the About box.
#include "app/help.h"

#include <cstring>

#include "gui/dialog_runner.h"
#include "platform/installed_files.h"
#include "theme/theme.h"

// The manual's text for the help window's text box.
char help_text[HELP_TEXT_SIZE];

// Texts of the table are Allegro's void *; the window never writes to them.
#define HELP_TEXT(s) const_cast<char *>(s)

// clang-format off
DIALOG help_dialog[] = {
    /* proc                  x  y    w    h    fg bg key flags   d1 d2 dp                                            dp2      dp3 */
    { d_theme_window_proc,   0, 0,   464, 200, 2, 23, 0,  0,      0, 0, HELP_TEXT("Tarvo Commentary Editor Help"),  nullptr, nullptr },
    { d_theme_textbox_proc,  8, 32,  448, 120, 2, 23, 0,  0,      0, 0, help_text,                                  nullptr, nullptr },
    { d_theme_button_proc,   8, 160, 448, 32,  2, 23, 13, D_EXIT, 0, 0, HELP_TEXT("Okay"),                          nullptr, nullptr },
    { nullptr,               0, 0,   0,   0,   0, 0,  0,  0,      0, 0, nullptr,                                    nullptr, nullptr },
};
// clang-format on

namespace {

// Length of the longest prefix of the length bytes of text that ends with a whole UTF-8
// character, so that a manual cut at the buffer's end never ends in half a character.
int whole_characters(const char *text, int length)
{
    int start = length;
    while (start > 0 && (text[start - 1] & 0xC0) == 0x80)
        start--;
    if (start == 0) return length;
    unsigned char lead = text[start - 1];
    int width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) >= width ? length : start - 1;
}

// Whether the file at path can be opened for reading.
int readable(const char *path)
{
    PACKFILE *file = pack_fopen(path, F_READ);
    if (!file) return 0;
    pack_fclose(file);
    return 1;
}

// The manual in the working folder, or else the copy installed with the program; when
// neither can be read, the working folder's, whose reading then gives the missing line.
const char *manual_path()
{
    if (readable(HELP_MANUAL_FILE)) return HELP_MANUAL_FILE;
    const char *installed = installed_file_path(HELP_MANUAL_FILE);
    return installed && readable(installed) ? installed : HELP_MANUAL_FILE;
}

} // namespace

// Fills buffer with the start of the file, always terminated, or with the missing line.
void read_manual(char *buffer, int size, const char *path)
{
    PACKFILE *file = pack_fopen(path, F_READ);
    if (!file) {
        ustrzcpy(buffer, size, HELP_MANUAL_MISSING);
        return;
    }
    long read = pack_fread(buffer, size - 1, file);
    pack_fclose(file);
    if (read < 0) read = 0;
    int length = static_cast<int>(read);
    if (length == size - 1) length = whole_characters(buffer, length);
    buffer[length] = 0;
}

// Reads the manual afresh, from the working folder or else the installed copy, and shows it;
// the text box keeps its scroll position while the text stays the same, and starts at the
// top when the manual has changed.
int menu_manual()
{
    static char text[HELP_TEXT_SIZE];
    read_manual(text, sizeof(text), manual_path());
    if (strcmp(text, help_text) != 0) {
        memcpy(help_text, text, sizeof(help_text));
        help_dialog[HELP_TEXTBOX].d2 = 0;
    }

    apply_dialog_colors(help_dialog, gui_fg_color, gui_bg_color);
    centre_dialog(help_dialog);
    run_dialog(help_dialog, 0);
    return D_CLOSE;
}

// Shows the program's name and version in a one-button alert.
int menu_about()
{
    alert("Tarvo Commentary Editor v1.1", "", "Made for the Tarvo golf game.", "OK", nullptr, 0, 0);
    return D_CLOSE;
}
