// The keys every editor has, on the main window: undo and redo, the File commands, the manual,
// the clipboard, and Delete and Listen on the clip list.
#pragma once

#include <allegro.h>

// Whether a key pressed with the modifiers shifts (key_shifts) is one of these where focus has
// the focus: the dialog runner's dialog_key_wanted. Only looks at its arguments.
bool editor_key_wanted(int scancode, int shifts, const DIALOG *focus);
// Runs the command of such a key: the dialog runner's dialog_key_handler.
int editor_key(int scancode, int shifts, DIALOG *focus);

// Undo and redo as commands: the change undone or done again, the title and the window drawn
// again. Return D_REDRAW.
int command_undo();
int command_redo();
