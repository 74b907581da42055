// Start-up and the main loop of the editor.
#pragma once

// The start-up sequence. Non-zero when the editor is ready; zero after a failure, whose
// message has been shown.
int init_editor();
// Runs the main window until the user quits. Returns the process's exit status.
int run_editor();
