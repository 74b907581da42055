// The start-up offer of recovered work, in boxes laid out as Allegro's own alerts lay out the
// editor's other questions, but with as many lines as the text needs: file names and paths
// are broken over lines rather than cut.
#include "app/recovery_offer.h"

#include <allegro.h>
#include <ctime>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "document/recovery_journal.h"
#include "gui/dialog_runner.h"
#include "platform/journal_files.h"
#include "theme/theme.h"

namespace {

// Box texts are Allegro's void *; the box never writes to them.
#define BOX_TEXT(s) const_cast<char *>(s)

// A box's paragraphs broken into lines, and the table that shows them; kept while it runs.
std::vector<std::string> box_lines;
std::vector<DIALOG> box_dialog;

// Bytes of the longest start of text, by whole characters, no wider than width pixels; it
// ends behind a slash where one allows, so that a path breaks between its folders. At least
// one character.
size_t fitting_start(const std::string &text, int width)
{
    size_t fits = 0, after_slash = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t next = at + static_cast<size_t>(uwidth(text.c_str() + at));
        if (text_length(font, text.substr(0, next).c_str()) > width) break;
        at = fits = next;
        if (text[next - 1] == '/' || text[next - 1] == '\\') after_slash = next;
    }
    if (fits == 0) return static_cast<size_t>(uwidth(text.c_str()));
    return after_slash > 0 && fits < text.size() ? after_slash : fits;
}

// Breaks a paragraph into lines no wider than width pixels: at each '\n', between words
// where it can, and inside a word too long for a line.
void wrap(const std::string &paragraph, int width, std::vector<std::string> *lines)
{
    const size_t newline = paragraph.find('\n');
    if (newline != std::string::npos) {
        wrap(paragraph.substr(0, newline), width, lines);
        wrap(paragraph.substr(newline + 1), width, lines);
        return;
    }
    std::string line;
    size_t start = 0;
    while (start <= paragraph.size()) {
        size_t space = paragraph.find(' ', start);
        if (space == std::string::npos) space = paragraph.size();
        std::string word = paragraph.substr(start, space - start);
        start            = space + 1;

        const std::string longer = line.empty() ? word : line + " " + word;
        if (text_length(font, longer.c_str()) <= width) {
            line = longer;
            continue;
        }
        if (!line.empty()) lines->push_back(line);
        while (text_length(font, word.c_str()) > width) {
            const size_t cut = fitting_start(word, width);
            lines->push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty()) lines->push_back(line);
}

// Shows the paragraphs, an empty line between two, with one or two buttons, laid out as
// alert3 lays out its box. Return presses the first button and Escape answers with the last.
// Returns 1 for the first button, 2 for the second.
int show_box(const std::vector<std::string> &paragraphs, const char *first, const char *second)
{
    const int avg_w = text_length(font, " ");
    const int avg_h = text_height(font);
    const int width = SCREEN_W - avg_w * 6;
    const int most  = SCREEN_H / avg_h - 6;

    box_lines.clear();
    for (const std::string &paragraph : paragraphs) {
        if (!box_lines.empty()) box_lines.emplace_back();
        wrap(paragraph, width, &box_lines);
    }
    if (static_cast<int>(box_lines.size()) > most) {
        box_lines.resize(static_cast<size_t>(most));
        box_lines.back() += "...";
    }
    const int lines = static_cast<int>(box_lines.size());

    const int buttons = second ? 2 : 1;
    int button_w      = text_length(font, first);
    if (second && text_length(font, second) > button_w) button_w = text_length(font, second);
    button_w += avg_w * 3;
    int box_w = button_w * buttons;
    for (const std::string &line : box_lines)
        if (text_length(font, line.c_str()) > box_w) box_w = text_length(font, line.c_str());
    box_w += avg_w * 4;

    box_dialog.clear();
    box_dialog.push_back({d_theme_shadow_box_proc, 0, 0, box_w, avg_h * (lines + 5), 0, 0, 0, 0, 0,
                          0, nullptr, nullptr, nullptr});
    for (int i = 0; i < lines; i++)
        box_dialog.push_back({d_theme_ctext_proc, avg_w, avg_h * (i + 1), box_w - avg_w * 2, avg_h,
                              0, 0, 0, 0, 0, 0, BOX_TEXT(box_lines[i].c_str()), nullptr, nullptr});
    const int button_y = avg_h * (lines + 2);
    const int first_x  = buttons == 2 ? box_w / 2 - button_w - avg_w : box_w / 2 - button_w / 2;
    const int first_at = static_cast<int>(box_dialog.size());
    box_dialog.push_back({d_theme_button_proc, first_x, button_y, button_w, avg_h * 2, 0, 0, '\r',
                          D_EXIT, 0, 0, BOX_TEXT(first), nullptr, nullptr});
    if (second)
        box_dialog.push_back({d_theme_button_proc, box_w / 2 + avg_w, button_y, button_w, avg_h * 2,
                              0, 0, 0, D_EXIT, 0, 0, BOX_TEXT(second), nullptr, nullptr});
    box_dialog.push_back({nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});

    apply_dialog_colors(box_dialog.data(), gui_fg_color, gui_bg_color);
    for (int i = 1; i <= lines; i++)
        box_dialog[static_cast<size_t>(i)].bg = -1;
    centre_dialog(box_dialog.data());
    return run_dialog(box_dialog.data(), first_at) == first_at ? 1 : 2;
}

// When the journal was last written, as the user's clock showed it.
std::string local_time_text(int64_t nanoseconds)
{
    const time_t when = static_cast<time_t>(nanoseconds / 1000000000);
    char text[32]     = "an unknown time";
    if (const tm *local = localtime(&when)) strftime(text, sizeof(text), "%Y-%m-%d %H:%M", local);
    return text;
}

// Moves a journal that can't be read aside and says so and where.
void refuse(LEFT_JOURNAL *left, bool other_version)
{
    const std::string when = local_time_text(left->time);
    std::string what       = "The recovery journal from " + when +
                       (other_version ? " was written by another version of the editor and "
                                        "can't be read here."
                                      : " is damaged and can't be read.");
    std::string moved;
    if (journal_move_aside(left, &moved)) {
        show_box({what + " It has been moved aside, as:", moved}, "OK", nullptr);
    } else {
        show_box({what + " It could not be moved aside and stays as:", left->path}, "OK", nullptr);
    }
    draw_main_window();
}

// The question for a journal that can be recovered, with what the user should know first.
std::vector<std::string> question_for(const LEFT_JOURNAL &left)
{
    const JOURNAL_BASE &base = left.summary.base;
    const std::string name   = base.titled ? path_leaf_name(base.path) : "Untitled";
    // The time stays whole on a line of its own.
    std::vector<std::string> text{"Recover unsaved work on " + name + "\nfrom " +
                                  local_time_text(left.time) + "?"};
    if (base.titled && !left.base_matches) {
        FILE_STAMP stamp;
        text.push_back(std::string(file_stamp(base.path.c_str(), &stamp)
                                       ? "That file has changed since:"
                                       : "That file is no longer there:") +
                       " Yes brings back the added clips and the tags alone, on an untitled "
                       "commentary.");
    }
    if (left.summary.lost)
        text.push_back("The journal ends inside a change: " + std::to_string(left.summary.lost) +
                       (left.summary.lost == 1 ? " change is lost." : " changes are lost."));
    return text;
}

// Offers one journal; on Yes puts what it holds in place of the current commentary.
void offer(LEFT_JOURNAL *left)
{
    const int answer = show_box(question_for(*left), "Yes", "No");
    draw_main_window();
    if (answer != 1) {
        journal_discard(left);
        return;
    }
    if (unsaved_changes && !ask_save_changes()) {
        journal_let_go(left);
        draw_main_window();
        return;
    }

    int on_base = 0, partial = 0;
    COMMENTARY *recovered = journal_recover(left, &on_base, &partial);
    if (!recovered) {
        refuse(left, false);
        return;
    }
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = recovered;
    if (on_base)
        ustrzcpy(current_file_name, sizeof(current_file_name), left->summary.base.path.c_str());
    else
        current_file_name[0] = 0;
    history_reset(0);
    unsaved_changes = left->summary.changes;
    journal_take_over(left, recovered, on_base);
    update_window_title();
    draw_main_window();
    if (partial) {
        tell_partial_read();
        draw_main_window();
    }
}

} // namespace

// Newest first; each journal is let go or removed before the next is offered.
void offer_recovery()
{
    std::vector<LEFT_JOURNAL> journals = journal_find_left();
    for (LEFT_JOURNAL &left : journals) {
        switch (left.summary.condition) {
        case JOURNAL_EMPTY:
            journal_discard(&left);
            break;
        case JOURNAL_DAMAGED:
        case JOURNAL_OTHER_VERSION:
            refuse(&left, left.summary.condition == JOURNAL_OTHER_VERSION);
            break;
        case JOURNAL_WHOLE:
        case JOURNAL_CUT_SHORT:
            offer(&left);
            break;
        }
    }
}
