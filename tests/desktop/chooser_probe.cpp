// A small program for the chooser's desktop tests: the editor's window and look, then one
// select_file call per request on the command line, each answer printed on its own line.
//
// Usage: chooser_probe MODE FILTER INITIAL TITLE [MODE FILTER INITIAL TITLE ...]
//   MODE "open" or "save"; FILTER "tc", "wav" or "none"; INITIAL a path or "(null)".
// Prints the chosen path, or "(null)" when nothing was chosen.
#include "files/file_chooser.h"
#include "gui/dialog_runner.h"

#include <allegro.h>
#include <cstdio>
#include <cstring>

namespace {

// The list a request's FILTER names, made as the editor's start-up makes it.
FILE_FILTER_LIST *filter_list(const char *name)
{
    if (!strcmp(name, "none")) return nullptr;
    FILE_FILTER_LIST *list = file_filter_list_create();
    if (!strcmp(name, "tc"))
        file_filter_list_add(list, "tc", "Commentary Files (*.tc)", 1);
    else
        file_filter_list_add(list, "wav", "Sound Files (*.wav)", 1);
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5 || (argc - 1) % 4) {
        fprintf(stderr, "usage: %s MODE FILTER INITIAL TITLE ...\n", argv[0]);
        return 2;
    }
    allegro_init();
    set_window_title("Tarvo Commentary Editor - chooser probe");
    if (install_keyboard() || install_mouse() < 0 || install_timer()) return 1;
    set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 464, 200, 0, 0)) return 1;
    show_mouse(NULL);
    show_os_cursor(MOUSE_CURSOR_ARROW);
    init_gui_look();
    // A teal background, which neither the chooser nor an alert box uses.
    clear_to_color(screen, makecol(0, 128, 128));

    for (int i = 1; i < argc; i += 4) {
        const char *initial = strcmp(argv[i + 2], "(null)") ? argv[i + 2] : nullptr;
        char *path =
            select_file(!strcmp(argv[i], "save"), initial, argv[i + 3], filter_list(argv[i + 1]));
        // The background first, so that a test that has read the answer sees no chooser.
        clear_to_color(screen, makecol(0, 128, 128));
        printf("%s\n", path ? path : "(null)");
        fflush(stdout);
    }
    return 0;
}
END_OF_MAIN()
