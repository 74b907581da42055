// Start-up and the main loop.
#include "app/editor.h"

#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/editor_keys.h"
#include "app/main_window.h"
#include "app/recovery_offer.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "files/file_chooser.h"
#include "gui/dialog_runner.h"
#include "gui/pacing_clock.h"
#include "gui/scaled_screen.h"
#include "platform/clip_clipboard.h"
#include "platform/file_access.h"
#include "platform/file_drop.h"
#include "platform/journal_files.h"
#include "platform/screen_density.h"
#include "platform/system_start.h"
#include "platform/typed_text.h"
#include "platform/window_icon.h"
#include "platform/window_name.h"
#include "sound/sound_start.h"
#include "voice/sound_files.h"
#include "voice/voice_commands.h"

namespace {

// Files dropped on the main window: sound files are added as Add adds them, one commentary is
// opened as File -> Open opens it; the window's drop target has refused anything else.
int take_dropped_files(const std::vector<std::string> &paths)
{
    switch (drop_kind(paths)) {
    case DROP_SOUNDS:
        voice_add_files(paths);
        return D_O_K;
    case DROP_COMMENTARY:
        return menu_open_path(paths[0].c_str());
    default:
        return D_O_K;
    }
}

// The window's scale: the one asked for, else TARVO_SCALE's, else the desktop's, as large as
// the work area takes. Tells on standard error of a TARVO_SCALE it passes over.
int window_scale(int asked, bool *from_desktop)
{
    const char *variable     = getenv("TARVO_SCALE");
    const bool variable_good = whole_number(variable) >= 1 && whole_number(variable) <= SCALE_MAX;
    const SCREEN_DENSITY density = screen_density();
    if (!asked && variable && *variable && !variable_good)
        fprintf(stderr,
                "tarvo-commentary-editor: TARVO_SCALE=%s is not 1, 2, 3 or 4; passed over\n",
                variable);
    *from_desktop = !asked && !variable_good;
    return choose_scale(asked, variable, density.scale, density.work_width, density.work_height);
}

// Tells the user, once for each journal, that the work is no longer being kept for recovery.
void tell_journal_stopped()
{
    alert("Unsaved work can no longer be kept for recovery:",
          "the recovery journal could not be written.", "Save to keep your work safe.", "OK",
          nullptr, '\r', 0);
}

} // namespace

// Installs Allegro and everything the editor needs, in this order, and opens the window.
int init_editor(int scale)
{
    file_drop_prepare();
    use_editor_icon();
    std::string why;
    if (start_allegro_system(&why) != 0) {
        fprintf(stderr, "Can't initialise Allegro: %s\n", why.c_str());
        return 0;
    }
    use_native_file_names();
    set_whole_window_title("Tarvo Commentary Editor");
    // Allegro's timers: the GUI's and the theme's, and rest() in Allegro's own dialogs (the
    // alert boxes), which without them returns at once. Its thread sleeps while none runs.
    install_timer();
    if (install_keyboard() != 0) {
        allegro_message("Can't set up keyboard!");
        return 0;
    }
    typed_text_start();
    if (install_mouse() < 0) {
        allegro_message("Can't set up mouse!");
        return 0;
    }
    install_click_latch();
    sound_start();

    commentary_filters = file_filter_list_create();
    if (!commentary_filters) {
        allegro_message("Could not create file list filter!");
        return 0;
    }
    file_filter_list_add(commentary_filters, "tc", "Commentary Files (*.tc)", 1);
    sound_filters = file_filter_list_create();
    if (!sound_filters) {
        allegro_message("Could not create file list filter!");
        return 0;
    }
    add_sound_filters(sound_filters);
    export_filters = file_filter_list_create();
    if (!export_filters) {
        allegro_message("Could not create file list filter!");
        return 0;
    }
    file_filter_list_add(export_filters, "wav", "Sound Files (*.wav)", 1);

    pacing_timer_start();
    set_color_depth(desktop_color_depth());
    bool from_desktop = false;
    const int shown   = window_scale(scale, &from_desktop);
    if (!open_scaled_window(shown, from_desktop)) return 0;
    chooser_opening = show_drawing;
    init_gui_look();
    file_drop_start(drop_welcome);
    dialog_drop_handler = take_dropped_files;
    dialog_key_wanted   = editor_key_wanted;
    dialog_key_handler  = editor_key;

    // The first commentary, made as New makes it when there is none yet.
    current_commentary = commentary_create();
    if (!current_commentary) {
        allegro_message("Not enough memory for a commentary!");
        return 0;
    }
    current_file_name[0]        = 0;
    unsaved_changes             = 0;
    editor_journal.folder       = journal_folder();
    editor_journal.tell_stopped = tell_journal_stopped;
    journal_set_base(&editor_journal, current_commentary, nullptr);
    history_reset(1);
    update_window_title();

    attach_main_window();
    return 1;
}

namespace {

// Opens the file named on the command line over the main window, as File -> Open does. When
// work recovered at start-up is open, the file is left alone if it is the one that work was
// made on, and otherwise opened only after the question that guards unsaved changes.
void open_at_start_up(const char *file)
{
    if (unsaved_changes) {
        if (current_file_name[0] && same_file(current_file_name, file)) return;
        if (!ask_save_changes()) return;
        draw_main_window();
    }
    open_commentary_file(file);
}

} // namespace

// Draws the main window, offers what editors that died left in their recovery journals,
// opens the file named on the command line, then runs the main window again and again until
// Exit sets quit_requested. A normal end removes the journal.
int run_editor(const char *file, int scale)
{
    if (!init_editor(scale)) return -1;
    draw_main_window();
    offer_recovery();
    if (file) open_at_start_up(file);
    // Each run starts with the focus where the last one left it, so that a command that
    // closes a run (Save, Tags) does not take the keys away from the list the user was in.
    int focus = 0;
    while (!quit_requested) {
        clear_keybuf();
        link_clip_list();
        if (run_dialog(main_dialog, focus) == -1) menu_exit();
        for (int i = 0; main_dialog[i].proc; i++)
            if (main_dialog[i].flags & D_GOTFOCUS) focus = i;
    }
    file_drop_stop();
    journal_end(&editor_journal);
    clipboard_hand_over();
    return 0;
}
