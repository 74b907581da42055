// The File commands New, Open, Save, Save As and Exit, with their prompts.
#pragma once

int menu_new();
int menu_open();
int menu_save();
int menu_save_as();
int menu_exit();
