// Start-up and the main loop of the editor.
#pragma once

// The start-up sequence. Non-zero when the editor is ready; zero after a failure, whose
// message has been shown.
int init_editor();
// Runs the main window until the user quits, after offering the work left in recovery journals
// and opening file when it is not null (as File -> Open would, an alert and the untitled
// commentary when it can't be read). Returns the process's exit status.
int run_editor(const char *file = nullptr);
