// The Win95 theme kit: dialog procedures that draw Allegro's GUI in the look of Windows 95.
#pragma once

#include <allegro.h>
#include <string>

// Starts the theme of that name ("Win95") for the current colour depth: makes its colours,
// installs its font and its menu drawing hooks. Non-zero on success.
int theme_init(const char *name);

// The theme's font: Allegro's 8 x 8 font, unchanged where it has glyphs, with 8 x 8 glyphs
// for Greek, Cyrillic, Hebrew, Latin Extended-A and -B and common punctuation and symbols,
// and one box glyph of the same cell for any other character. Made once; null only when
// memory ran out. theme_init makes it Allegro's `font`, which every text routine draws with.
FONT *theme_font();
int theme_install_font();

// The started theme's foreground, background and middle colours.
extern int theme_fg_color;
extern int theme_bg_color;
extern int theme_mg_color;

// 1 while the caret of the focused edit field shows. The theme's 500 ms timer calls
// theme_caret_blink_tick, which toggles it; typing into a field shows the caret again.
extern volatile int theme_caret_blink;
void theme_caret_blink_tick();
// The timer runs only while a started edit field has the focus: theme_caret_start makes
// field the one whose caret blinks (and starts the timer), theme_caret_stop ends that if it
// was field's.
void theme_caret_start(DIALOG *field);
void theme_caret_stop(DIALOG *field);

// Where the edit fields' clipboard keys take and give text: Ctrl+C and Ctrl+X copy and cut the
// field's text (the whole field: a field has no selection), Ctrl+V and Shift+Insert paste the
// first line of the clipboard's text at the caret, as many whole characters as the field has
// room for. Null until set (the dialog runner's look sets the system's clipboard): the keys
// then do nothing.
struct THEME_TEXT_CLIPBOARD {
    int (*get)(std::string *text);
    int (*set)(const std::string &text);
};
extern THEME_TEXT_CLIPBOARD theme_text_clipboard;

// Widgets. Behaviour follows Allegro's procedure of the same kind unless noted.
// clang-format off
int d_theme_menu_proc(int msg, DIALOG *d, int c);       // menu bar: dp is the MENU array
int d_theme_box_proc(int msg, DIALOG *d, int c);        // 3-D frame only; dp is not drawn
int d_theme_list_proc(int msg, DIALOG *d, int c);       // dp list callback, d1 selection, d2 top row
int d_theme_push_proc(int msg, DIALOG *d, int c);       // dp label, dp3 int (*)(DIALOG *) on click
int d_theme_window_proc(int msg, DIALOG *d, int c);     // frame with a title bar; dp is the title
int d_theme_text_proc(int msg, DIALOG *d, int c);       // dp text
int d_theme_edit_proc(int msg, DIALOG *d, int c);       // d1 max characters, dp buffer (*)
int d_theme_button_proc(int msg, DIALOG *d, int c);     // dp label; D_EXIT closes the dialog
int d_theme_textbox_proc(int msg, DIALOG *d, int c);    // word-wrapped; d1 lines, d2 top line
int d_theme_shadow_box_proc(int msg, DIALOG *d, int c); // for Allegro's alert boxes
int d_theme_ctext_proc(int msg, DIALOG *d, int c);      // centred text
int d_theme_text_list_proc(int msg, DIALOG *d, int c);  // Allegro's text list, as its GUI hook
// clang-format on

// (*) An edit field draws its sunken box on its own rectangle when that is at least 14 pixels
// tall (tall_edit_proc makes it so), the text centred in it. A lower field, such as the 8-pixel
// fields of the Tags window, gets a 16-pixel box from its y down, its text 4 pixels lower (level
// with a text entry 4 pixels below the field). An entry whose proc is d_theme_edit_proc itself
// has h 16 from MSG_START to MSG_END, so that the mouse finds the whole box; MSG_END gives it
// its own h back. A wrapping procedure (tall_edit_proc) keeps the geometry it gives its entry.
