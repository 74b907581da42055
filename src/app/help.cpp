// The Help menu. Not written yet: both commands do nothing.
#include "app/help.h"

#include <allegro.h>

int menu_manual() { return D_CLOSE; }
int menu_about() { return D_CLOSE; }
