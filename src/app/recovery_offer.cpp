// The start-up offer of recovered work, in boxes laid out as Allegro's own alerts lay out the
// editor's other questions, but with as many lines as the text needs: file names and paths
// are broken over lines rather than cut.
#include "app/recovery_offer.h"

#include <algorithm>
#include <allegro.h>
#include <ctime>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "document/edit_history.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "journal/journal_recovery.h"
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

// Answers of a box, as show_box returns them.
enum BOX_ANSWER { BOX_ESCAPE = 0, BOX_FIRST = 1, BOX_SECOND = 2, BOX_THIRD = 3 };

// Shows the paragraphs, an empty line between two, with one to three buttons of one width in
// a row, laid out as alert3 lays out its box. Return presses the button numbered
// return_button (from 0), which has the focus. Returns the button pressed (BOX_FIRST...), or
// BOX_ESCAPE for Escape.
int show_box(const std::vector<std::string> &paragraphs, const std::vector<const char *> &buttons,
             int return_button = 0)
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

    const int count = static_cast<int>(buttons.size());
    int button_w    = 0;
    for (const char *button : buttons)
        button_w = std::max(button_w, text_length(font, button));
    button_w += avg_w * 3;
    const int gap = avg_w * 2;
    const int row = button_w * count + gap * (count - 1);
    int box_w     = row;
    for (const std::string &line : box_lines)
        box_w = std::max(box_w, text_length(font, line.c_str()));
    box_w += avg_w * 4;

    box_dialog.clear();
    box_dialog.push_back({d_theme_shadow_box_proc, 0, 0, box_w, avg_h * (lines + 5), 0, 0, 0, 0, 0,
                          0, nullptr, nullptr, nullptr});
    for (int i = 0; i < lines; i++)
        box_dialog.push_back({d_theme_ctext_proc, avg_w, avg_h * (i + 1), box_w - avg_w * 2, avg_h,
                              0, 0, 0, 0, 0, 0, BOX_TEXT(box_lines[i].c_str()), nullptr, nullptr});
    const int button_y = avg_h * (lines + 2);
    const int first_at = static_cast<int>(box_dialog.size());
    for (int b = 0; b < count; b++)
        box_dialog.push_back({d_theme_button_proc, (box_w - row) / 2 + b * (button_w + gap),
                              button_y, button_w, avg_h * 2, 0, 0, b == return_button ? '\r' : 0,
                              D_EXIT, 0, 0, BOX_TEXT(buttons[static_cast<size_t>(b)]), nullptr,
                              nullptr});
    box_dialog.push_back({nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr});

    apply_dialog_colors(box_dialog.data(), gui_fg_color, gui_bg_color);
    for (int i = 1; i <= lines; i++)
        box_dialog[static_cast<size_t>(i)].bg = -1;
    centre_dialog(box_dialog.data());
    const int closed = run_dialog(box_dialog.data(), first_at + return_button);
    return closed >= first_at && closed < first_at + count ? closed - first_at + 1 : BOX_ESCAPE;
}

// A time as the user's clock showed it, to the second: the date too, or the time of day alone.
std::string local_time_text(int64_t nanoseconds, bool with_date = true)
{
    const time_t when = static_cast<time_t>(nanoseconds / 1000000000);
    char text[32]     = "an unknown time";
    if (const tm *local = localtime(&when))
        strftime(text, sizeof(text), with_date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", local);
    return text;
}

// "1 change", "7 changes".
std::string changes_text(int n)
{
    return std::to_string(n) + (n == 1 ? " change" : " changes");
}

// The name of the file a journal's work was made on, as the user knows it.
std::string base_name(const LEFT_JOURNAL &left)
{
    const JOURNAL_BASE &base = left.summary.base;
    if (!left.summary.base_read) return "an unknown file";
    return base.titled ? path_leaf_name(base.path) : "Untitled";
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
        show_box({what + " It has been moved aside, as:", moved}, {"OK"});
    } else {
        show_box({what + " It could not be moved aside and stays as:", left->path}, {"OK"});
    }
    draw_main_window();
}

// What "Yes" brings back from a journal whose file is not as it began.
std::string changed_base_text(const JOURNAL_BASE &base)
{
    FILE_STAMP stamp;
    return std::string(file_stamp(base.path.c_str(), &stamp) ? "That file has changed since:"
                                                             : "That file is no longer there:") +
           " Yes brings back the added clips and the tags alone, on an untitled commentary.";
}

// The question for a journal that can be recovered, with what the user should know first.
// The time to the second and the number of changes tell two journals on one file apart.
std::vector<std::string> question_for(const LEFT_JOURNAL &left)
{
    const JOURNAL_SUMMARY &summary = left.summary;
    // The time stays whole on a line of its own.
    std::vector<std::string> text{"Recover unsaved work on " + base_name(left) + "\nfrom " +
                                  local_time_text(left.time) + " (" +
                                  changes_text(summary.changes) + ")?"};
    if (summary.base.titled && !left.base_matches) text.push_back(changed_base_text(summary.base));
    if (summary.stopped)
        text.push_back("Recording stopped " +
                       (summary.stop_time ? "at " + local_time_text(summary.stop_time, false)
                                          : std::string("early")) +
                       ": later changes were not kept.");
    if (summary.lost)
        text.push_back("The journal ends inside a change: " + changes_text(summary.lost) +
                       (summary.lost == 1 ? " is lost." : " are lost."));
    return text;
}

// A journal cut short before its first change was whole: nothing to bring back, but the user
// learns that a change was lost.
void tell_nothing_kept(LEFT_JOURNAL *left)
{
    show_box({"Unsaved work on " + base_name(*left) + " from " + local_time_text(left->time) +
              " ends inside its first change: " + changes_text(left->summary.lost) +
              " is lost, and there is nothing to recover."},
             {"OK"});
    journal_discard(left);
    draw_main_window();
}

// Discard asks once more before anything is removed; Return and Escape answer No. Returns 1
// when the user confirms.
int confirm_discard(const LEFT_JOURNAL &left)
{
    const int answer = show_box({"Discard the unsaved work on " + base_name(left) + " for good?"},
                                {"Yes", "No"}, 1);
    draw_main_window();
    return answer == BOX_FIRST;
}

// Puts what a journal holds in place of the current commentary.
void recover(LEFT_JOURNAL *left)
{
    const bool said_on_base = left->base_matches;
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
    journal_take_over(&editor_journal, left, recovered, on_base);
    update_window_title();
    draw_main_window();
    if (said_on_base && !on_base) {
        // The file changed between the question and the answer.
        show_box({"That file has changed since the question: the added clips and the tags "
                  "alone are back, on an untitled commentary."},
                 {"OK"});
        draw_main_window();
    }
    if (partial) {
        tell_partial_read();
        draw_main_window();
    }
}

// Offers one journal: Yes recovers it (after the unsaved-changes question when work is open
// already), Later and Escape keep it for the next start, Discard removes it once confirmed.
void offer(LEFT_JOURNAL *left)
{
    // The file may have changed since the journals were found: a recovery just saved it.
    journal_check_base(left);
    for (;;) {
        const int answer = show_box(question_for(*left), {"Yes", "Later", "Discard"});
        draw_main_window();
        if (answer == BOX_THIRD) {
            if (!confirm_discard(*left)) continue;
            journal_discard(left);
            return;
        }
        if (answer != BOX_FIRST || (unsaved_changes && !ask_save_changes())) {
            journal_let_go(left);
            draw_main_window();
            return;
        }
        recover(left);
        return;
    }
}

} // namespace

// Newest first; each journal is let go or removed before the next is offered.
void offer_recovery()
{
    std::vector<LEFT_JOURNAL> journals = journal_find_left(editor_journal.folder);
    for (LEFT_JOURNAL &left : journals) {
        if (left.saved) {
            // Left by a kill after a Save that finished: the work is in the file.
            journal_discard(&left);
            continue;
        }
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
            if (left.summary.changes == 0)
                tell_nothing_kept(&left);
            else
                offer(&left);
            break;
        }
    }
}
