// Typed text on X11: Allegro's keyboard reads characters through the input method itself.
#include "platform/typed_text.h"

// Nothing to do.
void typed_text_start() {}
