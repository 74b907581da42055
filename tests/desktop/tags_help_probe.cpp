// The editor with a report: it starts and runs exactly as the editor does, and after start-up
// and after every run of the main window (every menu command) it prints the state that the
// Tags and help windows leave behind, so that tests can see counts and stored bytes.
//
// Each report is a block of lines:
//   report N
//   unsaved_changes=...
//   title=... / author=... / comment=...     the stored tags, as bytes
//   title_buffer=... / author_buffer=... / comment_buffer=...   the Tags window's working buffers
//   comment_buffer_chars=...                 characters in the Comment field's working buffer
//   comment_buffer_bytes=...
//   help_text=...                            the help window's text, with newlines as "\n"
//   help_top_line=...                        the text box's first visible line
//   end
//
// With the argument --grave-types-hiragana, the key ` types U+3042 (three bytes in UTF-8), for
// tests that need wide characters, which the virtual display's keyboard cannot type.
#include <allegro.h>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "app/help.h"
#include "app/main_window.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "document/tags_dialog.h"
#include "gui/dialog_runner.h"

namespace {

// The text on one line: newlines and backslashes escaped.
std::string one_line(const char *text)
{
    std::string line;
    for (const char *p = text; *p; p++) {
        if (*p == '\n')
            line += "\\n";
        else if (*p == '\\')
            line += "\\\\";
        else
            line += *p;
    }
    return line;
}

// Prints one report block and flushes it at once, for the test that polls for it.
void report(int number)
{
    printf("report %d\n", number);
    printf("unsaved_changes=%d\n", unsaved_changes);
    printf("title=%s\n", current_commentary->title);
    printf("author=%s\n", current_commentary->author);
    printf("comment=%s\n", current_commentary->comment);
    printf("title_buffer=%s\n", tags_title_buffer);
    printf("author_buffer=%s\n", tags_author_buffer);
    printf("comment_buffer=%s\n", tags_comment_buffer);
    printf("comment_buffer_chars=%d\n", ustrlen(tags_comment_buffer));
    printf("comment_buffer_bytes=%d\n", ustrsize(tags_comment_buffer));
    printf("help_text=%s\n", one_line(help_text).c_str());
    printf("help_top_line=%d\n", help_dialog[HELP_TEXTBOX].d2);
    printf("end\n");
    fflush(stdout);
}

// Turns the grave accent into HIRAGANA LETTER A on its way into the key buffer.
int grave_types_hiragana(int key, int *)
{
    return key == '`' ? 0x3042 : key;
}

} // namespace

// The editor's start-up and main loop, reporting after each run of the main window.
int main(int argc, char **argv)
{
    if (!init_editor()) return -1;
    if (argc > 1 && std::string(argv[1]) == "--grave-types-hiragana")
        keyboard_ucallback = grave_types_hiragana;
    int number = 0;
    report(number++);
    while (!quit_requested) {
        clear_keybuf();
        link_clip_list();
        if (run_dialog(main_dialog, 0) == -1) menu_exit();
        report(number++);
    }
    return 0;
}
END_OF_MAIN()
