// The main window: menu bar, event list, clip list and the four voice buttons.
#pragma once

#include <allegro.h>

// Entries of main_dialog that other code reaches by position.
enum MAIN_DIALOG_ENTRY {
    MAIN_MENU_BAR   = 0,
    MAIN_FRAME      = 1,
    MAIN_EVENT_LIST = 2,
    MAIN_CLIP_LIST  = 3,
    MAIN_LISTEN     = 4,
    MAIN_ADD        = 5,
    MAIN_DELETE     = 6,
    MAIN_EXPORT     = 7,
};

extern DIALOG main_dialog[];
extern MENU menu_bar[];
extern MENU file_menu[];
extern MENU help_menu[];
extern char clip_label[128];

int event_list_proc(int msg, DIALOG *d, int c);
const char *clip_list_getter(int index, int *list_size);
// Tells the editor state which entries are the two lists and links them.
void attach_main_window();
// Draws the main window once as a run would show it, for boxes shown between runs.
void draw_main_window();
