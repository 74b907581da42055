// The File commands: New, Open, Save, Save As and Exit, and the prompts that guard unsaved
// work. Every command returns D_CLOSE, so the main window is drawn afresh afterwards.
//
// Nothing here ever loses work quietly: a save that wrote nothing stops the command that
// asked for it, a failed write or read is shown, and Open replaces the current commentary
// only once the chosen file has been read.
#include "document/file_commands.h"

#include <allegro.h>
#include <string>

#include "commentary/commentary_file.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "files/file_chooser.h"
#include "files/path_names.h"
#include "gui/scaled_screen.h"
#include "platform/file_access.h"

namespace {

// Answers of the save-changes prompt, by button.
// clang-format off
enum {
    SAVE_CHANGES_SAVE    = 1,
    SAVE_CHANGES_DISCARD = 2,
    SAVE_CHANGES_CANCEL  = 3
};
// clang-format on

// Tells the user that the commentary was not written; the unsaved mark stays.
void tell_save_failed()
{
    alert("", "Could not save the commentary.", "", "OK", nullptr, 0, 0);
}

// Characters of an alert line that fit the window.
constexpr int ALERT_LINE_CHARS = 52;

// Tells the user that the file at path was not opened, with the system's reason when the file
// could not be opened at all, on two lines when it is long; the current commentary stays.
void tell_open_failed(const char *path)
{
    const std::string why = file_open_failure(path);
    if (why.empty()) {
        alert("", "Could not open that file as a commentary.", "", "OK", nullptr, 0, 0);
        return;
    }
    std::string first = why + ".", second;
    const size_t cut  = first.rfind(' ', ALERT_LINE_CHARS);
    if (ustrlen(first.c_str()) > ALERT_LINE_CHARS && cut != std::string::npos) {
        second = first.substr(cut + 1);
        first.erase(cut);
    }
    alert("Could not open that file as a commentary.", first.c_str(), second.c_str(), "OK", nullptr,
          0, 0);
}

// Makes path, with its extension replaced by "tc", the current file name. Returns 0, with
// the file name unchanged, when the result would not fit whole.
int set_commentary_file_name(const char *path)
{
    const std::string name = path_with_extension(path, "tc");

    if (name.size() >= sizeof(current_file_name)) return 0;
    ustrzcpy(current_file_name, sizeof(current_file_name), name.c_str());
    return 1;
}

// Writes the current commentary under the current file name, given the extension "tc"
// first. Returns 1 when the file was written. The window shows what was drawn before (the
// menu closed) while the writing, which may take a while, goes on.
int write_current_commentary()
{
    int written = 0;

    show_drawing();

    if (set_commentary_file_name(current_file_name))
        written = commentary_save(current_commentary, current_file_name,
                                  journal_save_hook(&editor_journal, current_file_name));
    if (written) {
        unsaved_changes = 0;
        history_saved();
        journal_set_base(&editor_journal, current_commentary, current_file_name);
    }
    update_window_title();
    if (!written) tell_save_failed();
    return written;
}

// Asks for a name and writes the current commentary under it. Returns 1 when written.
int save_commentary_as()
{
    if (!current_commentary) return 0;

    // The current file's name is offered, to be kept or changed.
    const char *chosen = select_file(1, current_file_name, "Save Commentary As", commentary_filters,
                                     current_file_name);
    if (!chosen) return 0;
    if (!set_commentary_file_name(chosen)) {
        tell_save_failed();
        return 0;
    }
    return write_current_commentary();
}

// Writes the current commentary, asking for a name while it is untitled. Returns 1 when
// the file was written.
int save_commentary()
{
    if (!current_commentary) return 0;
    if (current_file_name[0] == 0) return save_commentary_as();
    return write_current_commentary();
}

// Whether a command that replaces or leaves the commentary may go on: yes when there is
// nothing unsaved, otherwise as the user answers the save-changes prompt.
int may_leave_commentary()
{
    if (!current_commentary || !unsaved_changes) return 1;
    return ask_save_changes();
}

} // namespace

// The save-changes prompt: Save writes (and lets the caller go on only if it did), Discard
// lets the caller go on, Cancel and Escape stop it.
int ask_save_changes()
{
    switch (alert3("", "You have unsaved changes.", "", "Save", "Discard", "Cancel", 0, 0, 0)) {
    case SAVE_CHANGES_SAVE:
        return save_commentary();
    case SAVE_CHANGES_DISCARD:
        return 1;
    default:
        return 0;
    }
}

// File -> New: an empty, untitled commentary in place of the current one. The new one is
// made first, so the old one stays when there is no memory for it.
int menu_new()
{
    if (!may_leave_commentary()) return D_CLOSE;

    COMMENTARY *fresh = commentary_create();
    if (!fresh) return D_CLOSE;
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = fresh;
    history_reset(1);
    unsaved_changes      = 0;
    current_file_name[0] = 0;
    journal_set_base(&editor_journal, current_commentary, nullptr);
    update_window_title();
    return D_CLOSE;
}

// File -> Open: reads a chosen commentary and, once it has been read, puts it in place of
// the current one under the chosen name, extension unchanged.
int menu_open()
{
    if (!may_leave_commentary()) return D_CLOSE;

    const char *chosen =
        select_file(0, current_file_name, "Select Commentary File", commentary_filters);
    if (chosen) open_commentary_file(chosen);
    link_clip_list();
    return D_CLOSE;
}

// Opens the file at path as File -> Open opens the file chosen in its chooser (a commentary
// dropped on the window comes this way), the unsaved-changes question first.
int menu_open_path(const char *path)
{
    if (!may_leave_commentary()) return D_CLOSE;
    open_commentary_file(path);
    link_clip_list();
    return D_CLOSE;
}

// Reads the file first and replaces the current commentary only once it has been read. A
// file read only in part opens as far as it reads, and the user learns that a Save would
// write no more than that.
int open_commentary_file(const char *path)
{
    COMMENTARY *loaded = nullptr;
    COMMENTARY_READING reading;
    if (ustrsizez(path) <= static_cast<int>(sizeof(current_file_name)))
        loaded = commentary_read(path, &reading, 0);
    if (!loaded) {
        tell_open_failed(path);
        return 0;
    }
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = loaded;
    history_reset(1);
    ustrzcpy(current_file_name, sizeof(current_file_name), path);
    unsaved_changes = 0;
    journal_set_base(&editor_journal, current_commentary, current_file_name);
    update_window_title();
    if (!commentary_reading_whole(&reading)) tell_partial_read();
    return 1;
}

// Tells the user that the file just opened holds more than could be read. Return answers it
// wherever the pointer rests, also when it comes up at start-up.
void tell_partial_read()
{
    if (!screen) return;
    alert("Part of this file could not be read.", "A Save will write only what is shown.", "", "OK",
          nullptr, '\r', 0);
}

// File -> Save: writes under the current name, or asks for one while untitled.
int menu_save()
{
    save_commentary();
    return D_CLOSE;
}

// File -> Save As: writes under a newly chosen name, which stays the file name even when
// the write fails.
int menu_save_as()
{
    save_commentary_as();
    return D_CLOSE;
}

// File -> Exit and Escape: asks "Want to quit?" and, on Yes, guards unsaved changes before
// it ends the editor.
int menu_exit()
{
    if (alert("", "Want to quit?", "", "Yes", "No", 0, 0) != 1) return D_CLOSE;
    if (!may_leave_commentary()) return D_CLOSE;
    quit_requested = 1;
    return D_CLOSE;
}
