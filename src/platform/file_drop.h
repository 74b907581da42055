// Files dropped on the editor's window from the desktop's file manager.
//
// The system delivers a drop on a thread of its own (X11: the XDND protocol through a proxy
// window of our own connection; Windows: WM_DROPFILES on Allegro's window thread). There the
// drop is taken only when the editor welcomes one at that moment (its main window waits for
// the user: no command, box or chooser is running) and what it brings is welcome (the test
// given to file_drop_start); otherwise the source is told that it was refused, where the
// system has a way to tell it, and nothing comes. A drop taken is handed to the editor's
// thread as the paths of its files, which takes it between two steps of its main window.
#pragma once

#include <string>
#include <vector>

// Readies the window system for the drop target's thread: Xlib's locks (XInitThreads) on X11.
// Called first, before anything opens a connection to the display.
void file_drop_prepare();

// Starts taking drops on the editor's window, once it is open. welcome says whether a drop of
// these paths (bytes, files that exist) would be taken; it is called on the drop's thread.
// Zero when the window cannot take drops.
int file_drop_start(int (*welcome)(const std::vector<std::string> &paths));

// Tells whether the editor's main window waits for the user now. Only the editor's thread
// calls it: with 1 as it goes to wait between two steps, with 0 as it goes back to work.
void file_drop_editor_waits(int waits);

// Takes the oldest drop not yet handed over: non-zero with its paths in paths, zero when no
// drop has come. Its source is told that it was taken. Only the editor's thread calls it.
int file_drop_take(std::vector<std::string> *paths);

// Tells that the main window's run has ended (a command closed it): the drops that came in it
// and were not taken are refused. Only the editor's thread calls it.
void file_drop_run_ends();

// Refuses every drop not yet taken, and all that come later, and waits a moment for the
// sources to be told. Called as the editor ends.
void file_drop_stop();

// The paths of the local files that a text/uri-list names (RFC 2483: one URI a line, lines
// ended by CR LF, '#' starting a comment), each file:// URI on this host ("", "localhost" or
// host) decoded byte for byte: %XX is the byte XX, so a name may hold any bytes but NUL. Zero,
// with paths emptied, when the list names nothing or anything but such files.
int file_paths_of_uri_list(const std::string &list, const std::string &host,
                           std::vector<std::string> *paths);
