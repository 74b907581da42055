// The editor's state and the window title built from it.
#include "document/editor_state.h"

#include <cstring>

#include "platform/window_name.h"

// The commentary being edited; the editor owns it.
COMMENTARY *current_commentary = nullptr;
// Path the commentary was opened from or saved to; "" while untitled.
char current_file_name[EDITOR_PATH_SIZE] = "";
// Edits since the last New, Open or Save; non-zero shows the "*".
int unsaved_changes = 0;
// Set once the user confirmed Exit; ends the main loop.
int quit_requested = 0;
// Writes nothing until start-up gives it a folder.
JOURNAL_WRITER editor_journal;
// The main window's two list entries.
DIALOG *event_list_entry = nullptr;
DIALOG *clip_list_entry  = nullptr;

namespace {

// Appends src to dst (holding size bytes) character by character while whole characters fit.
void append_whole_characters(char *dst, int size, const char *src)
{
    int used = ustrsize(dst);
    for (const char *s = src; ugetc(s); s += uwidth(s)) {
        int width = uwidth(s);
        if (used + width + ucwidth(0) > size) break;
        memcpy(dst + used, s, width);
        used += width;
        dst[used] = 0;
    }
}

} // namespace

// The marker "*" while there are unsaved changes, the product words, and the path or Untitled.
void format_window_title(char *buffer, int size)
{
    memset(buffer, 0, size);
    ustrzcpy(buffer, size, unsaved_changes ? "*" : "");
    append_whole_characters(buffer, size, "Tarvo Commentary Editor - ");
    append_whole_characters(buffer, size,
                            ustricmp(current_file_name, "") != 0 ? current_file_name : "Untitled");
}

// Rebuilds the title after a change of the file name or of the counter. Allegro's title keeps
// only its first 127 bytes in Latin-1; the window's UTF-8 name carries the whole of it.
void update_window_title()
{
    char title[WINDOW_TITLE_SIZE];
    format_window_title(title, sizeof(title));
    set_whole_window_title(title);
}

// Entry 2's dp3 gets entry 3, so the event list keeps the clip list in step.
void link_clip_list()
{
    if (event_list_entry) event_list_entry->dp3 = clip_list_entry;
}

// Index of the event whose clips are listed.
int selected_event()
{
    return event_list_entry ? event_list_entry->d1 : 0;
}

// Index of the selected clip within the selected event (may lie past the last clip).
int selected_clip()
{
    return clip_list_entry ? clip_list_entry->d1 : 0;
}
