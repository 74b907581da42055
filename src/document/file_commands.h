// The File commands New, Open, Save, Save As and Exit, with their prompts.
#pragma once

// Menu callbacks of the File menu; each returns D_CLOSE.
int menu_new();
int menu_open();
int menu_save();
int menu_save_as();
int menu_exit();

// Asks "You have unsaved changes." with Save, Discard and Cancel. Returns non-zero when the
// calling command may go on (the changes were written, or are to be discarded), zero on
// Cancel and when Save wrote nothing.
int ask_save_changes();
