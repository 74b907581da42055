// The window's icon on X11: Allegro's X11 driver takes it from the XPM that its global
// allegro_icon points at when allegro_init runs.
#include "platform/window_icon.h"

#include "../../data/tarvo_icon.xpm"

extern "C" void *allegro_icon;

// Points Allegro at the editor's XPM.
void use_editor_icon()
{
    allegro_icon = const_cast<char **>(tarvo_icon_xpm);
}
