// The Tags window: title, author and comment of the current commentary.
#pragma once

#include <allegro.h>

#include "commentary/commentary.h"

// Largest number of characters each edit field of the window accepts.
constexpr int TAGS_TITLE_CHARS   = 128;
constexpr int TAGS_AUTHOR_CHARS  = 256;
constexpr int TAGS_COMMENT_CHARS = 1024;

// Bytes of the widest character of UTF-8 as Allegro writes it (its uwidth_max(U_UTF8)).
constexpr int TAGS_WIDEST_CHARACTER = 4;

// Bytes of a working buffer that holds chars characters of the widest kind and the
// terminator, so that nothing an edit field accepts can overrun it.
constexpr int tags_buffer_size(int chars)
{
    return chars * TAGS_WIDEST_CHARACTER + 1;
}

// Entries of tags_dialog that other code reaches by position.
enum TAGS_DIALOG_ENTRY {
    TAGS_WINDOW        = 0,
    TAGS_TITLE_LABEL   = 1,
    TAGS_TITLE_EDIT    = 2,
    TAGS_AUTHOR_LABEL  = 3,
    TAGS_AUTHOR_EDIT   = 4,
    TAGS_COMMENT_LABEL = 5,
    TAGS_COMMENT_EDIT  = 6,
    TAGS_OKAY          = 7,
};

extern DIALOG tags_dialog[];
extern char tags_title_buffer[tags_buffer_size(TAGS_TITLE_CHARS)];
extern char tags_author_buffer[tags_buffer_size(TAGS_AUTHOR_CHARS)];
extern char tags_comment_buffer[tags_buffer_size(TAGS_COMMENT_CHARS)];

// File -> Tags: edits the current commentary's tags; Okay stores them when any changed.
int menu_tags();
