// The Tags window. Not written yet: the command does nothing.
#include "commentary/tags_dialog.h"

#include <allegro.h>

int menu_tags() { return D_CLOSE; }
