// The File commands. New, Open, Save and Save As are not written yet: they do nothing.
#include "commentary/file_commands.h"

#include <allegro.h>

#include "commentary/editor_state.h"

int menu_new() { return D_CLOSE; }
int menu_open() { return D_CLOSE; }
int menu_save() { return D_CLOSE; }
int menu_save_as() { return D_CLOSE; }

// File -> Exit and Escape: asks "Want to quit?" and ends the editor on Yes.
int menu_exit()
{
    if (alert("", "Want to quit?", "", "Yes", "No", 0, 0) != 1) return D_CLOSE;
    quit_requested = 1;
    return D_CLOSE;
}
