// What the desktop says of its screen: how much larger than at 96 dots an inch it draws, and
// the room a window has on it.
#pragma once

// The desktop's scale and the work area of the screen the editor's window opens on.
struct SCREEN_DENSITY {
    int scale       = 1; // whole times 96 dpi, at least 1
    int work_width  = 0; // the work area in pixels; 0 x 0 when it is not known
    int work_height = 0;
};

// Asks the desktop, once its display is open (after allegro_init). X11: GDK_SCALE where it
// holds a whole number of at least 1, else the Xft.dpi resource; the work area is the window
// manager's _NET_WORKAREA, else the whole screen. Windows: the DPI of the monitor that holds
// the editor's window, else of the primary one (the program declares itself per-monitor
// aware), and that monitor's work area.
SCREEN_DENSITY screen_density();

// The scale a move of the window to a monitor of another density asks for since the last
// call, or 0 when none came. Windows tells it with WM_DPICHANGED; X11 never does.
int take_density_change();
#ifdef _WIN32
// Notes the DPI that a WM_DPICHANGED brings. Called on Allegro's window thread.
void note_density_change(int dpi);
#endif

// The whole scale for a density of dpi dots an inch: dpi / 96 rounded to the nearest whole
// number, at least 1; 1 for a value that is not a positive finite number.
int scale_for_dpi(double dpi);
// The whole number that text spells in decimal digits alone ("2"), or 0 for anything else:
// empty, signs, spaces, fractions, other characters, or more than 9 digits.
int whole_number(const char *text);
