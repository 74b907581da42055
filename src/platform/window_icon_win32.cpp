// The window's icon on Windows: Allegro's Windows driver loads the icon group resource named
// ALLEGRO_ICON from the program's own resources, which the build links in.
#include "platform/window_icon.h"

// Nothing to do at run time: the resource is part of the program.
void use_editor_icon() {}
