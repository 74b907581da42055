// The Tags window: edits the title, author and comment of the current commentary.
#include "document/tags_dialog.h"

#include <cstring>

#include "document/edit_history.h"
#include "document/editor_state.h"
#include "gui/dialog_runner.h"
#include "theme/theme.h"

// The edit fields' working copies of the tags; refreshed from the commentary at every
// opening, taken over by an Okay that changes anything.
char tags_title_buffer[tags_buffer_size(TAGS_TITLE_CHARS)];
char tags_author_buffer[tags_buffer_size(TAGS_AUTHOR_CHARS)];
char tags_comment_buffer[tags_buffer_size(TAGS_COMMENT_CHARS)];

namespace {
// What the working buffers held when the window opened: the tags as the edit fields read
// them, which differs from the stored bytes where a tag is not valid UTF-8.
char tags_title_shown[sizeof(tags_title_buffer)];
char tags_author_shown[sizeof(tags_author_buffer)];
char tags_comment_shown[sizeof(tags_comment_buffer)];
} // namespace

// Texts of the table are Allegro's void *; the window never writes to them.
#define TAGS_TEXT(s) const_cast<char *>(s)

// clang-format off
DIALOG tags_dialog[] = {
    /* proc                 x    y   w    h    fg bg key flags   d1                  d2 dp                           dp2      dp3 */
    { d_theme_window_proc,  0,   0,  376, 136, 0, 0, 0,  0,      0,                  0, TAGS_TEXT("Tags"),           nullptr, nullptr },
    { d_theme_text_proc,    8,   28, 96,  8,   0, 0, 0,  0,      0,                  0, TAGS_TEXT("Title:"),         nullptr, nullptr },
    { d_theme_edit_proc,    112, 24, 256, 8,   0, 0, 0,  0,      TAGS_TITLE_CHARS,   0, tags_title_buffer,           nullptr, nullptr },
    { d_theme_text_proc,    8,   52, 96,  8,   0, 0, 0,  0,      0,                  0, TAGS_TEXT("Author:"),        nullptr, nullptr },
    { d_theme_edit_proc,    112, 48, 256, 8,   0, 0, 0,  0,      TAGS_AUTHOR_CHARS,  0, tags_author_buffer,          nullptr, nullptr },
    { d_theme_text_proc,    8,   76, 96,  8,   0, 0, 0,  0,      0,                  0, TAGS_TEXT("Comment:"),       nullptr, nullptr },
    { d_theme_edit_proc,    112, 72, 256, 8,   0, 0, 0,  0,      TAGS_COMMENT_CHARS, 0, tags_comment_buffer,         nullptr, nullptr },
    { d_theme_button_proc,  8,   96, 360, 32,  0, 0, 13, D_EXIT, 0,                  0, TAGS_TEXT("Okay"),           nullptr, nullptr },
    { nullptr,              0,   0,  0,   0,   0, 0, 0,  0,      0,                  0, nullptr,                     nullptr, nullptr },
};
// clang-format on

namespace {

// Whether any working buffer differs, byte for byte, from what it held at the opening;
// a tag the fields could not show as stored is thus kept unless the user edits.
bool tags_edited()
{
    return strcmp(tags_title_buffer, tags_title_shown) != 0 ||
           strcmp(tags_author_buffer, tags_author_shown) != 0 ||
           strcmp(tags_comment_buffer, tags_comment_shown) != 0;
}

} // namespace

// Runs the Tags window over copies of the tags and stores all three after an Okay that
// changed any of them, counting that as one change.
int menu_tags()
{
    COMMENTARY *commentary = current_commentary;
    if (!commentary) return D_CLOSE;
    ASSERT(uwidth_max(U_CURRENT) <= TAGS_WIDEST_CHARACTER);

    ustrzcpy(tags_title_buffer, sizeof(tags_title_buffer), commentary->title);
    ustrzcpy(tags_author_buffer, sizeof(tags_author_buffer), commentary->author);
    ustrzcpy(tags_comment_buffer, sizeof(tags_comment_buffer), commentary->comment);
    strcpy(tags_title_shown, tags_title_buffer);
    strcpy(tags_author_shown, tags_author_buffer);
    strcpy(tags_comment_shown, tags_comment_buffer);

    apply_dialog_colors(tags_dialog, gui_fg_color, gui_bg_color);
    centre_dialog(tags_dialog);
    if (run_dialog(tags_dialog, 0) != TAGS_OKAY) return D_CLOSE;
    if (!tags_edited()) return D_CLOSE;

    // The fields as they will stand, bytes behind the text included, go to the journal first.
    char title[sizeof(commentary->title)], author[sizeof(commentary->author)];
    char comment[sizeof(commentary->comment)];
    memcpy(title, commentary->title, sizeof(title));
    memcpy(author, commentary->author, sizeof(author));
    memcpy(comment, commentary->comment, sizeof(comment));
    ustrzcpy(title, sizeof(title), tags_title_buffer);
    ustrzcpy(author, sizeof(author), tags_author_buffer);
    ustrzcpy(comment, sizeof(comment), tags_comment_buffer);
    journal_record_tags(&editor_journal, current_commentary, title, author, comment);

    char before[HISTORY_TAGS_SIZE], after[HISTORY_TAGS_SIZE];
    memcpy(before, commentary->title, COMMENTARY_TITLE_SIZE);
    memcpy(before + COMMENTARY_TITLE_SIZE, commentary->author, COMMENTARY_AUTHOR_SIZE);
    memcpy(before + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE, commentary->comment,
           COMMENTARY_COMMENT_SIZE);
    memcpy(commentary->title, title, sizeof(title));
    memcpy(commentary->author, author, sizeof(author));
    memcpy(commentary->comment, comment, sizeof(comment));
    memcpy(after, title, COMMENTARY_TITLE_SIZE);
    memcpy(after + COMMENTARY_TITLE_SIZE, author, COMMENTARY_AUTHOR_SIZE);
    memcpy(after + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE, comment,
           COMMENTARY_COMMENT_SIZE);
    unsaved_changes++;
    history_tags_done(before, after);
    update_window_title();
    return D_CLOSE;
}
