// The window's icon, as each windowing system takes it.
#pragma once

// Makes the editor's icon the one Allegro gives its window. Called before allegro_init.
void use_editor_icon();
