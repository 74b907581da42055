// What the editor holds while it runs: the commentary, its file name, the unsaved-changes
// counter, the quit flag, and the main window's two lists (selected event and clip).
#pragma once

#include <allegro.h>

#include "commentary/commentary.h"
#include "journal/journal_writer.h"

// Bytes of a stored path: room for the longest path a file chooser can return.
constexpr int EDITOR_PATH_SIZE = 4096;
// Bytes of the window title, terminator included: the marker and the product words, then a
// whole stored path.
constexpr int WINDOW_TITLE_SIZE = sizeof("*Tarvo Commentary Editor - ") - 1 + EDITOR_PATH_SIZE;

extern COMMENTARY *current_commentary;
extern char current_file_name[EDITOR_PATH_SIZE];
extern int unsaved_changes;
extern int quit_requested;
// The recovery journal of the current commentary: every change is recorded in it before the
// commentary takes it. Its folder and its word to the user are set at start-up.
extern JOURNAL_WRITER editor_journal;

// The main window's event list and clip list; their d1 fields are the selected event and
// the selected clip. The main window points these at its own entries before its first run.
extern DIALOG *event_list_entry;
extern DIALOG *clip_list_entry;

// Formats the title for the current state into buffer (at most size bytes, always
// terminated, cut only at a whole character).
void format_window_title(char *buffer, int size);
void update_window_title();

// Lets the event list redraw the clip list and reset its selection (the list's dp3).
void link_clip_list();

int selected_event();
int selected_clip();
