// The main window's table, its menus, and the two lists' procedures.
#include "app/main_window.h"

#include <cstdio>

#include "app/help.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "document/tags_dialog.h"
#include "gui/scaled_screen.h"
#include "theme/theme.h"
#include "voice/voice_commands.h"

// Label of the clip list row being drawn.
char clip_label[128];

// Menu texts are Allegro's char *; the tables never write to them.
#define MENU_TEXT(s) const_cast<char *>(s)

// clang-format off
MENU file_menu[] = {
    /* text                    proc            child       flags  dp */
    { MENU_TEXT("&New"),       menu_new,       nullptr,    0,     nullptr },
    { MENU_TEXT("&Open"),      menu_open,      nullptr,    0,     nullptr },
    { MENU_TEXT("&Save"),      menu_save,      nullptr,    0,     nullptr },
    { MENU_TEXT("Save &As"),   menu_save_as,   nullptr,    0,     nullptr },
    { MENU_TEXT(""),           nullptr,        nullptr,    0,     nullptr },
    { MENU_TEXT("&Tags"),      menu_tags,      nullptr,    0,     nullptr },
    { MENU_TEXT(""),           nullptr,        nullptr,    0,     nullptr },
    { MENU_TEXT("E&xit"),      menu_exit,      nullptr,    0,     nullptr },
    { nullptr,                 nullptr,        nullptr,    0,     nullptr },
};

MENU help_menu[] = {
    /* text                    proc            child       flags  dp */
    { MENU_TEXT("&Manual"),    menu_manual,    nullptr,    0,     nullptr },
    { MENU_TEXT(""),           nullptr,        nullptr,    0,     nullptr },
    { MENU_TEXT("&About"),     menu_about,     nullptr,    0,     nullptr },
    { nullptr,                 nullptr,        nullptr,    0,     nullptr },
};

MENU menu_bar[] = {
    /* text                    proc            child       flags  dp */
    { MENU_TEXT("&File"),      nullptr,        file_menu,  0,     nullptr },
    { MENU_TEXT("&Help"),      nullptr,        help_menu,  0,     nullptr },
    { nullptr,                 nullptr,        nullptr,    0,     nullptr },
};

#define CALLBACK(f) reinterpret_cast<void *>(f)

DIALOG main_dialog[] = {
    /* proc               x    y    w    h    fg  bg  key flags d1  d2  dp                               dp2      dp3 */
    { d_theme_menu_proc,  0,   0,   464, 16,  0,  0,  0,  0,    0,  0,  menu_bar,                        nullptr, nullptr },
    { d_theme_box_proc,   0,   16,  464, 184, 2,  23, 0,  0,    0,  0,  (void *)"Commentary",            nullptr, nullptr },
    { event_list_proc,    16,  32,  160, 152, 2,  23, 0,  0,    0,  0,  CALLBACK(event_list_getter),     nullptr, nullptr },
    { d_theme_list_proc,  192, 32,  160, 152, 2,  23, 0,  0,    0,  0,  CALLBACK(clip_list_getter),      nullptr, nullptr },
    { d_theme_push_proc,  368, 152, 80,  32,  2,  23, 0,  0,    0,  0,  (void *)"Listen",                nullptr, CALLBACK(voice_listen) },
    { d_theme_push_proc,  368, 32,  80,  32,  2,  23, 0,  0,    0,  0,  (void *)"Add",                   nullptr, CALLBACK(voice_add) },
    { d_theme_push_proc,  368, 72,  80,  32,  2,  23, 0,  0,    0,  0,  (void *)"Delete",                nullptr, CALLBACK(voice_delete) },
    { d_theme_push_proc,  368, 112, 80,  32,  2,  23, 0,  0,    0,  0,  (void *)"Export",                nullptr, CALLBACK(voice_export) },
    { nullptr,            0,   0,   0,   0,   0,  0,  0,  0,    0,  0,  nullptr,                         nullptr, nullptr },
};
// clang-format on

// The event list: keeps the linked clip list in step with the selected event, then acts
// as a plain list.
int event_list_proc(int msg, DIALOG *d, int c)
{
    auto *clips = static_cast<DIALOG *>(d->dp3);
    if (clips) {
        if (msg == MSG_DRAW)
            object_message(clips, MSG_DRAW, 0);
        else if (msg == MSG_CLICK || msg == MSG_CHAR)
            clips->d1 = 0;
    }
    return d_theme_list_proc(msg, d, c);
}

// The clip list's rows: "Voice n" numbered from 1, as many as the selected event has clips.
const char *clip_list_getter(int index, int *list_size)
{
    if (index >= 0) {
        sprintf(clip_label, "Voice %d", index + 1);
        return clip_label;
    }
    int event  = main_dialog[MAIN_EVENT_LIST].d1;
    *list_size = current_commentary ? current_commentary->events[event].voice_count : 0;
    return nullptr;
}

// Hands the two list entries to the editor state and links them.
void attach_main_window()
{
    event_list_entry = &main_dialog[MAIN_EVENT_LIST];
    clip_list_entry  = &main_dialog[MAIN_CLIP_LIST];
    link_clip_list();
}

// Runs one step of the main window, which draws it whole, ends the run at once, and shows it.
void draw_main_window()
{
    link_clip_list();
    DIALOG_PLAYER *player = init_dialog(main_dialog, 0);
    if (!player) return;
    update_dialog(player);
    shutdown_dialog(player);
    show_drawing();
}
