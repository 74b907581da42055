// The main window's key table, consulted by the dialog runner before the window's widgets see
// a key. Keys not in it (arrows, Tab, Alt with a menu letter, Escape, Return) keep the meaning
// the widgets give them. Boxes, the Tags and help windows and the choosers run loops of their
// own, so no key of this table acts while one of them is open.
#include "app/editor_keys.h"

#include "app/help.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "voice/voice_commands.h"

namespace {

// Modifiers a key of the table is pressed with; Alt is for the menus and never one of them.
// clang-format off
enum {
    PLAIN = 0,
    CTRL  = KB_CTRL_FLAG,
    SHIFT = KB_SHIFT_FLAG,
};
// clang-format on

// Where a key acts: anywhere in the main window, or only while the clip list has the focus.
enum KEY_PLACE { ANYWHERE, ON_CLIP_LIST };

// Command behind a key: a menu command (returns D_CLOSE) or a button's (takes its entry).
struct EDITOR_KEY {
    int scancode;
    int modifiers;
    KEY_PLACE place;
    int (*command)();
};

int key_delete()
{
    return voice_delete(nullptr);
}

int key_listen()
{
    return voice_listen(nullptr);
}

int key_copy()
{
    return voice_copy(nullptr);
}

int key_cut()
{
    return voice_cut(nullptr);
}

int key_paste()
{
    return voice_paste(nullptr);
}

// clang-format off
constexpr EDITOR_KEY editor_keys[] = {
    /* key        modifiers      place          command */
    { KEY_Z,      CTRL,          ANYWHERE,      command_undo },
    { KEY_Y,      CTRL,          ANYWHERE,      command_redo },
    { KEY_Z,      CTRL | SHIFT,  ANYWHERE,      command_redo },
    { KEY_N,      CTRL,          ANYWHERE,      menu_new },
    { KEY_O,      CTRL,          ANYWHERE,      menu_open },
    { KEY_S,      CTRL,          ANYWHERE,      menu_save },
    { KEY_S,      CTRL | SHIFT,  ANYWHERE,      menu_save_as },
    { KEY_Q,      CTRL,          ANYWHERE,      menu_exit },
    { KEY_F1,     PLAIN,         ANYWHERE,      menu_manual },
    { KEY_C,      CTRL,          ANYWHERE,      key_copy },
    { KEY_X,      CTRL,          ANYWHERE,      key_cut },
    { KEY_V,      CTRL,          ANYWHERE,      key_paste },
    { KEY_DEL,    PLAIN,         ON_CLIP_LIST,  key_delete },
    { KEY_SPACE,  PLAIN,         ON_CLIP_LIST,  key_listen },
};
// clang-format on

// What the main window does after a key's command. A menu command ends the run so that the
// next one draws the window afresh; after a key the run goes on instead, drawn again with its
// lists started as a new run starts them, so that keys typed right behind it are not lost
// between two runs. Only Exit ends the run.
int carry_on(int result)
{
    if (!(result & D_CLOSE) || quit_requested) return result;
    link_clip_list();
    if (event_list_entry) object_message(event_list_entry, MSG_START, 0);
    if (clip_list_entry) object_message(clip_list_entry, MSG_START, 0);
    return D_REDRAW;
}

// The row of the table for a key, or null.
const EDITOR_KEY *find_key(int scancode, int shifts, const DIALOG *focus)
{
    const int held = shifts & (KB_CTRL_FLAG | KB_SHIFT_FLAG | KB_ALT_FLAG);
    for (const EDITOR_KEY &k : editor_keys) {
        if (k.scancode != scancode || k.modifiers != held) continue;
        if (k.place == ON_CLIP_LIST && (!focus || focus != clip_list_entry)) continue;
        return &k;
    }
    return nullptr;
}

} // namespace

bool editor_key_wanted(int scancode, int shifts, const DIALOG *focus)
{
    return find_key(scancode, shifts, focus) != nullptr;
}

int editor_key(int scancode, int shifts, DIALOG *focus)
{
    const EDITOR_KEY *k = find_key(scancode, shifts, focus);
    return k ? carry_on(k->command()) : D_O_K;
}

int command_undo()
{
    if (!history_undo()) return D_O_K;
    update_window_title();
    return D_REDRAW;
}

int command_redo()
{
    if (!history_redo()) return D_O_K;
    update_window_title();
    return D_REDRAW;
}
