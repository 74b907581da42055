// Text through the system's clipboard, for the edit fields: what Ctrl+C, Ctrl+X, Ctrl+V and
// Shift+Insert copy and paste.
//
// X11: the CLIPBOARD selection as UTF8_STRING (STRING, Latin-1, when the owner has no UTF-8),
// served and fetched on a connection of our own by a thread of ours, since Allegro reads its
// own connection; a paste waits for the owner at most a couple of seconds. Windows:
// CF_UNICODETEXT. Texts are UTF-8 on this side.
#pragma once

#include <string>

// Puts text on the clipboard. Returns 0 when the system would not take it.
int text_clipboard_set(const std::string &text);

// The text on the clipboard, into *text. Returns 0, with *text empty, when there is none (or
// the owner did not answer in time).
int text_clipboard_get(std::string *text);
