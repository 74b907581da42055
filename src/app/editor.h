// Start-up and the main loop of the editor.
#pragma once

// The start-up sequence, with the window at scale (1 to 4), or when scale is 0 at the scale
// that TARVO_SCALE or else the desktop asks for. Non-zero when the editor is ready; zero
// after a failure, whose message has been shown.
int init_editor(int scale = 0);
// Runs the main window until the user quits, after offering the work left in recovery journals
// and opening file when it is not null (as File -> Open would, an alert and the untitled
// commentary when it can't be read), with the window at scale as init_editor takes it.
// Returns the process's exit status.
int run_editor(const char *file = nullptr, int scale = 0);
