// The Help menu: the manual window and the About box.
#pragma once

int menu_manual();
int menu_about();
