// The File commands New, Open, Save, Save As and Exit, with their prompts.
#pragma once

// Menu callbacks of the File menu; each returns D_CLOSE.
int menu_new();
int menu_open();
int menu_save();
int menu_save_as();
int menu_exit();
// File -> Open with path already chosen: the unsaved-changes question, then the file read in
// place of the current commentary. Returns D_CLOSE.
int menu_open_path(const char *path);

// Reads the commentary at path and puts it in place of the current one under that name, as
// Open does with the chosen file; tells the user and keeps the current one when it can't be
// read. Returns 1 when it was opened.
int open_commentary_file(const char *path);

// Tells the user that the commentary just opened is only part of its file, and that a Save
// writes only what is shown.
void tell_partial_read();

// Asks "You have unsaved changes." with Save, Discard and Cancel. Returns non-zero when the
// calling command may go on (the changes were written, or are to be discarded), zero on
// Cancel and when Save wrote nothing.
int ask_save_changes();
