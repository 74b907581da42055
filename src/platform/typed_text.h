// Typed text, as the system's own text input makes it.
#pragma once

// Makes characters typed on any keyboard layout reach Allegro's key buffer as the characters
// they are. Allegro's Windows keyboard turns scan codes into characters itself, through the
// ANSI code page, and drops what it does not know (ä on a Finnish layout, every Cyrillic
// letter, a dead key's accented letter); so on Windows the characters come from the window's
// WM_CHAR messages in UTF-16 instead (dead keys, AltGr, surrogate pairs and the input
// method's composed text included), and Allegro's own characters give way to them. Keys
// that are no characters (arrows, Enter, Backspace, Escape, Alt and Ctrl combinations) keep
// their way through Allegro. Allegro's X11 keyboard already reads characters through the
// input method: there this does nothing. Called once the keyboard is installed.
void typed_text_start();
