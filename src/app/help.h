// The Help menu: the manual window and the About box.
#pragma once

#include <allegro.h>

// Bytes of help_text: the manual's text and its terminating zero.
constexpr int HELP_TEXT_SIZE = 4096;

// Entries of help_dialog that other code reaches by position.
enum HELP_DIALOG_ENTRY {
    HELP_WINDOW  = 0,
    HELP_TEXTBOX = 1,
    HELP_OKAY    = 2,
};

// The manual as the help window shows it; filled from the file at every showing.
extern char help_text[HELP_TEXT_SIZE];
extern DIALOG help_dialog[];

// The manual's file name, looked for in the working folder and then among the files
// installed with the program.
#define HELP_MANUAL_FILE "commentary_editor.txt"
// What the help window shows when the manual cannot be opened.
#define HELP_MANUAL_MISSING "The manual (" HELP_MANUAL_FILE ") was not found in the working folder."

// Reads at most size - 1 bytes of the file at path into buffer and ends them with a zero,
// cut behind the last whole character; the missing-manual line when it can't be opened.
void read_manual(char *buffer, int size, const char *path);

// Help -> Manual: shows the manual in a scrollable window.
int menu_manual();
// Help -> About: the program's name and version.
int menu_about();
