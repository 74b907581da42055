// The Win95 theme kit: dialog procedures that draw Allegro's GUI in the look of Windows 95.
#pragma once

#include <allegro.h>

// Starts the theme of that name ("Win95") for the current colour depth: makes its colours,
// installs its menu drawing hooks and its 500 ms caret-blink timer. Non-zero on success.
int theme_init(const char *name);

// The started theme's foreground, background and middle colours.
extern int theme_fg_color;
extern int theme_bg_color;
extern int theme_mg_color;

// Widgets. Behaviour follows Allegro's procedure of the same kind unless noted.
int d_theme_menu_proc(int msg, DIALOG *d, int c);       // menu bar: dp is the MENU array
int d_theme_box_proc(int msg, DIALOG *d, int c);        // 3-D frame only; dp is not drawn
int d_theme_list_proc(int msg, DIALOG *d, int c);       // dp list callback, d1 selection, d2 top row
int d_theme_push_proc(int msg, DIALOG *d, int c);       // dp label, dp3 int (*)(DIALOG *) on click
int d_theme_window_proc(int msg, DIALOG *d, int c);     // frame with a title bar; dp is the title
int d_theme_text_proc(int msg, DIALOG *d, int c);       // dp text
int d_theme_edit_proc(int msg, DIALOG *d, int c);       // d1 max characters, dp buffer
int d_theme_button_proc(int msg, DIALOG *d, int c);     // dp label; D_EXIT closes the dialog
int d_theme_textbox_proc(int msg, DIALOG *d, int c);    // word-wrapped; d1 lines, d2 top line
int d_theme_shadow_box_proc(int msg, DIALOG *d, int c); // for Allegro's alert and file selector
int d_theme_ctext_proc(int msg, DIALOG *d, int c);      // centred text
int d_theme_text_list_proc(int msg, DIALOG *d, int c);  // Allegro's text list (file selector)
