// The Win95 theme kit: starting the theme, its colours and its caret-blink timer.
#include "theme/theme.h"

#include <cstring>

#include "theme/win95_paint.h"

// The started theme's foreground, background and middle colours, as Allegro's GUI takes them.
int theme_fg_color = 0;
int theme_bg_color = 0;
int theme_mg_color = 0;

// Caret state of the focused edit field, toggled on Allegro's timer thread.
volatile int theme_caret_blink = 1;

namespace {

// The edit field whose caret blinks, or null: the blink timer runs only while there is one,
// so that a window without a caret leaves Allegro's timer thread asleep.
DIALOG *caret_owner = nullptr;

// Whether Allegro can run timers here: not without a platform driver (SYSTEM_NONE, the unit
// tests), where its install_timer crashes and the caret simply does not blink.
bool timers_usable()
{
    return system_driver && system_driver->id != SYSTEM_NONE;
}

} // namespace

// Toggles the caret; the edit fields see the change on their next MSG_IDLE and redraw.
void theme_caret_blink_tick()
{
    theme_caret_blink = !theme_caret_blink;
}

// Starts the "Win95" theme: colours for the current depth, the font, the menu hooks. Without
// memory for the font, Allegro's own stays.
int theme_init(const char *name)
{
    if (!name || std::strcmp(name, "Win95") != 0) return 0;

    win95_make_colors();
    theme_fg_color = win95.window_text;
    theme_bg_color = win95.face;
    theme_mg_color = win95.disabled_text;

    theme_install_font();
    gui_menu_draw_menu      = win95_draw_menu;
    gui_menu_draw_menu_item = win95_draw_menu_item;

    theme_caret_blink = 1;
    return 1;
}

// Makes field the one whose caret blinks, starting the blink timer if none blinked.
void theme_caret_start(DIALOG *field)
{
    if (caret_owner == field) return;
    const bool was_running = caret_owner != nullptr;
    caret_owner            = field;
    theme_caret_blink      = 1;
    if (!was_running && timers_usable()) install_int(theme_caret_blink_tick, 500);
}

// Stops the blink timer if field's caret was the one blinking.
void theme_caret_stop(DIALOG *field)
{
    if (caret_owner != field) return;
    caret_owner = nullptr;
    if (timers_usable()) remove_int(theme_caret_blink_tick);
}
