// The modal dialog runner and the GUI look.
#include "gui/dialog_runner.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "gui/pacing_clock.h"
#include "gui/scaled_screen.h"
#include "platform/file_drop.h"
#include "platform/text_clipboard.h"
#include "theme/theme.h"

// 1 while the first started edit field of a dialog is enlarged.
int tall_edit_active = 0;
// What files dropped on the window become; null while nothing takes them.
int (*dialog_drop_handler)(const std::vector<std::string> &paths) = nullptr;
// What the editor's keys do; null while nothing takes them.
int (*dialog_key_handler)(int scancode, int shifts, DIALOG *focus)       = nullptr;
bool (*dialog_key_wanted)(int scancode, int shifts, const DIALOG *focus) = nullptr;

namespace {

using click_clock = std::chrono::steady_clock;

// How long, and for how many of the dialogs' looks, every press counts as held at least from
// the first look at it: as long as a brisk tap, and long enough for the dialog step that takes
// the press and for the button that it clicks, which tracks the mouse until it is up, to see
// it down, as they see a real press.
constexpr click_clock::rep LATCHED_HOLD =
    std::chrono::duration_cast<click_clock::duration>(std::chrono::milliseconds(50)).count();
constexpr int LATCHED_LOOKS = 3;
// Mouse buttons, as the bits of mouse_b: left, right, middle.
constexpr int BUTTONS = 3;

// Presses of each button not yet shown to the dialogs, counted by the mouse callback on
// Allegro's input thread.
std::atomic<int> presses_pending[BUTTONS];
// The buttons shown held for a press, until when (clock ticks) and for how many more looks.
std::atomic<int> latched_buttons{0};
std::atomic<click_clock::rep> latched_until{0};
int latched_looks = 0;
// The thread that runs the dialogs: only its looks take a press. Allegro's double-click
// check reads the buttons too, from its timer thread; it sees a press without taking it.
std::thread::id dialog_thread;
// The hook that was installed before the latch: Allegro's own reading of mouse_b.
int (*plain_mouse_b)() = nullptr;

// Counts every button press. Runs on Allegro's input thread, so it only counts.
void note_press(int flags)
{
    const int down[BUTTONS] = {MOUSE_FLAG_LEFT_DOWN, MOUSE_FLAG_RIGHT_DOWN, MOUSE_FLAG_MIDDLE_DOWN};
    for (int b = 0; b < BUTTONS; b++)
        if (flags & down[b]) presses_pending[b]++;
}

// Takes one pending press of each button that has one; the buttons taken.
int take_pending_presses()
{
    int taken = 0;
    for (int b = 0; b < BUTTONS; b++) {
        int n = presses_pending[b].load();
        while (n > 0 && !presses_pending[b].compare_exchange_weak(n, n - 1)) {}
        if (n > 0) taken |= 1 << b;
    }
    return taken;
}

// The buttons pending a press, without taking any.
int pending_buttons()
{
    int pending = 0;
    for (int b = 0; b < BUTTONS; b++)
        if (presses_pending[b].load() > 0) pending |= 1 << b;
    return pending;
}

// The buttons as the GUI sees them: those held now, and every press, one after the other, for
// a brisk tap's time: pressed and released between two looks, which the GUI would miss
// altogether, or still down at the look that finds it, when the button it clicks would find
// it gone. Between two presses one look at least sees the button up, so that two taps that
// come together while the editor is busy are two clicks, not one.
int latched_mouse_b()
{
    const int held             = plain_mouse_b ? plain_mouse_b() : mouse_b;
    const click_clock::rep now = click_clock::now().time_since_epoch().count();
    if (std::this_thread::get_id() != dialog_thread) {
        const int shown = now < latched_until.load() ? latched_buttons.load() : 0;
        return held | pending_buttons() | shown;
    }
    if (latched_buttons) {
        if (latched_looks > 0 || now < latched_until.load()) {
            if (latched_looks > 0) latched_looks--;
            return held | latched_buttons;
        }
        // The release, before the next press: a button held down now that has a press waiting
        // is held for that press, which comes next.
        latched_buttons = 0;
        return held & ~pending_buttons();
    }
    const int pressed = take_pending_presses();
    if (pressed) {
        latched_until   = now + LATCHED_HOLD;
        latched_looks   = LATCHED_LOOKS - 1;
        latched_buttons = pressed;
    }
    return held | pressed;
}

// Hands what was dropped on the window to the editor, after a wait of the main window and
// before its next step, so that a drop made while the window waited comes before any command
// that the step begins; ends the run, as a menu command does, when the handler says so.
void take_drops(DIALOG_PLAYER *player)
{
    std::vector<std::string> paths;
    while (dialog_drop_handler && file_drop_take(&paths)) {
        if (dialog_drop_handler(paths) & D_CLOSE) {
            player->res |= D_CLOSE;
            player->obj = 0; // closed by a command, not by Escape
            return;
        }
    }
}

// Runs that have started and not ended: the main window's is the first.
std::atomic<int> runs_open{0};

// The editor's keys. While the main window is the dialog on the screen, Allegro's input thread
// hands every key pressed to this queue instead of Allegro's buffer, with the modifiers held
// as it was pressed (the main thread reads keys some milliseconds later, perhaps after Shift
// went up). Between two steps the queue is worked through in the order of the presses: a key
// of the editor's runs its command; any other goes to Allegro's buffer once that is empty, for
// the window's widgets to take at the next step, one at a time, as they take keys typed ahead.
// Keys pressed between two runs of the main window (after a menu command) wait for the next.
// While another window runs (a nested run, or one of Allegro's boxes, which becomes its active
// dialog) the keys go to it; a chooser has the keyboard to itself; a command that reads keys itself
// over the main window (the progress box of a batch) has them passed to Allegro's buffer meanwhile.
struct KEY_PRESS {
    int c, scancode, shifts;
};
std::mutex pressed_lock;
std::deque<KEY_PRESS> pressed;                     // guarded by pressed_lock
std::atomic<DIALOG *> keys_dialog{nullptr};        // the main window, once it has run
std::atomic<int> keys_passed{0};                   // commands that read Allegro's buffer themselves
int (*earlier_key_callback)(int, int *) = nullptr; // the keyboard's own, installed before ours

// On Allegro's input thread: takes every key pressed while the main window is up.
int note_key(int c, int *scancode)
{
    // Keys given back to Allegro's buffer from the queue, on the dialogs' thread, were taken
    // here once already, and went through the keyboard's own callback then.
    if (std::this_thread::get_id() == dialog_thread) return c;
    // The keyboard's own callback goes first (which characters give way to typed text, which
    // keys count by their places); what it keeps back never reaches the window.
    if (earlier_key_callback) {
        c = earlier_key_callback(c, scancode);
        if (!c && !*scancode) return 0;
    }
    DIALOG *window = keys_dialog;
    const int open = runs_open;
    // Between two runs no dialog is active, unless a box asks something there (Exit's).
    const bool main_up = (open == 1 && active_dialog == window) ||
                         (open == 0 && (!active_dialog || active_dialog == window));
    const bool taken = window && main_up && keys_passed == 0;
    if (!taken) return c;
    std::lock_guard<std::mutex> hold(pressed_lock);
    pressed.push_back({c, *scancode, key_shifts});
    *scancode = 0;
    return 0; // kept from the buffer
}

// The entry of player that has the focus, or null.
DIALOG *focus_of(DIALOG_PLAYER *player)
{
    return player->focus_obj >= 0 ? &player->dialog[player->focus_obj] : nullptr;
}

// Runs the command of one of the editor's keys; true when it ended the run.
bool run_key(DIALOG_PLAYER *player, const KEY_PRESS &k)
{
    const int result = dialog_key_handler(k.scancode, k.shifts, focus_of(player));
    if (result & D_REDRAW) {
        int obj = 0;
        dialog_message(player->dialog, MSG_DRAW, 0, &obj);
    }
    if (!(result & D_CLOSE)) return false;
    player->res |= D_CLOSE;
    player->obj = 0; // closed by a command, not by Escape
    return true;
}

// Between two steps of the main window: the keys taken, in order, up to the first that the
// window's widgets must see (or the run's end).
void take_keys(DIALOG_PLAYER *player)
{
    for (;;) {
        KEY_PRESS k;
        {
            std::lock_guard<std::mutex> hold(pressed_lock);
            if (pressed.empty()) return;
            k = pressed.front();
            const bool editors =
                dialog_key_wanted && dialog_key_wanted(k.scancode, k.shifts, focus_of(player));
            if (!editors) {
                if (keypressed()) return;
                pressed.pop_front();
                simulate_ukeypress(k.c, k.scancode);
                return;
            }
            pressed.pop_front();
        }
        if (run_key(player, k)) return;
    }
}

// Forgets every key still held, except Shift, Ctrl, Alt and AltGr.
void release_held_keys()
{
    for (int i = 0; i < KEY_MAX; i++) {
        if (i >= KEY_LSHIFT && i <= KEY_ALTGR) continue;
        key[i] = 0;
    }
}

} // namespace

// Drives Allegro's dialog player one step per pacing wait until the dialog closes.
int run_dialog(DIALOG *dialog, int focus)
{
    DIALOG_PLAYER *player = init_dialog(dialog, focus);
    if (!player) {
        allegro_message("no player!");
        return 0;
    }
    clear_keybuf();
    const bool outermost = ++runs_open == 1;
    if (outermost) keys_dialog = dialog;
    while (update_dialog(player)) {
        // After a click Allegro's player waits some 200 ms for a second one that would make it
        // a double click, and meanwhile takes a press only when its double-click check, every
        // 20 ms on Allegro's timer thread, finds the button down: a brisk tap in that time
        // went nowhere, as did a press on Add right after a chooser that answered at once. No
        // window of the editor does anything with a double click (a push button takes it as a
        // press, the lists have no double-click action), so the player never waits: every
        // press is a click of its own.
        player->click_wait = FALSE;
        if (outermost) file_drop_editor_waits(1);
        show_drawing();
        pacing_wait(10);
        if (outermost) {
            file_drop_editor_waits(0);
            take_drops(player);
            if (!(player->res & D_CLOSE)) take_keys(player);
        }
    }
    // A drop that came during the step that closed the run was meant for what the window
    // showed; the command that closed it may have replaced that, or be about to end the editor.
    if (outermost) file_drop_run_ends();
    runs_open--;
    int ret = shutdown_dialog(player);
    clear_keybuf();
    release_held_keys();
    return ret;
}

// Empties the keys taken and not yet run.
void dialog_forget_keys()
{
    std::lock_guard<std::mutex> hold(pressed_lock);
    pressed.clear();
}

// A command that reads keys from Allegro's buffer itself starts or ends.
void dialog_keys_to_buffer(int on)
{
    keys_passed += on ? 1 : -1;
}

// Puts the latch between the mouse and the GUI, once. After install_mouse.
void install_click_latch()
{
    if (gui_mouse_b == latched_mouse_b) return;
    dialog_thread        = std::this_thread::get_id();
    plain_mouse_b        = gui_mouse_b;
    gui_mouse_b          = latched_mouse_b;
    mouse_callback       = note_press;
    earlier_key_callback = keyboard_ucallback;
    keyboard_ucallback   = note_key;
}

// Theme procedures for Allegro's own dialogs, the Win95 theme, and its colours.
void init_gui_look()
{
    gui_shadow_box_proc = d_theme_shadow_box_proc;
    gui_button_proc     = d_theme_button_proc;
    gui_ctext_proc      = d_theme_ctext_proc;
    gui_text_list_proc  = d_theme_text_list_proc;
    gui_edit_proc       = tall_edit_proc;

    theme_init("Win95");
    theme_text_clipboard = {text_clipboard_get, text_clipboard_set};
    gui_fg_color         = theme_fg_color;
    gui_bg_color         = theme_bg_color;
    gui_mg_color         = theme_mg_color;
}

// Gives every entry before the terminator the colours fg and bg.
void apply_dialog_colors(DIALOG *dialog, int fg, int bg)
{
    for (DIALOG *d = dialog; d->proc; d++) {
        d->fg = fg;
        d->bg = bg;
    }
}

// Enlarges the first edit field to start and restores it at its end, for taller text fields.
int tall_edit_proc(int msg, DIALOG *d, int c)
{
    if (msg == MSG_START && !tall_edit_active) {
        d->y -= 3;
        d->h += 6;
        tall_edit_active = 1;
    } else if (msg == MSG_END && tall_edit_active) {
        d->y += 3;
        d->h -= 6;
        tall_edit_active = 0;
    }
    return d_theme_edit_proc(msg, d, c);
}
