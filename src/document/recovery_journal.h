// The recovery journal: while the commentary has unsaved changes, every change is on disk
// before the window shows it, so that a crash, a kill or a power cut costs no work that was
// shown. Each running editor writes a journal of its own, which it holds while it runs; a
// journal that nobody holds was left by an editor that died, and is offered at start-up.
//
// The journal begins at the first change after the commentary last had none (start-up, New,
// Open, a Save that wrote the file) and names what the commentary was then; it goes when the
// commentary again has nothing unsaved and when the editor ends normally.
#pragma once

#include <allegro.h>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "document/journal_records.h"
#include "platform/journal_files.h"

/* ---------------------------------------------------------------------------------------- */
/*  This editor's journal                                                                   */
/* ---------------------------------------------------------------------------------------- */

// The commentary now has no unsaved changes and is the file at path as just read or written
// (null: untitled, as New makes it). The journal goes; the next change begins a new one that
// names the file with its size, time and checksum.
void journal_set_base(const char *path);

// Record one change of the current commentary before it is made: the sample spl added at the
// end of event, the clip deleted from event, the three tag fields (whole) after a Tags change.
// When a journal can't be written the user is told once, and nothing more is recorded until
// the next journal_set_base.
void journal_record_add(int event, const SAMPLE *spl);
void journal_record_delete(int event, int clip);
void journal_record_tags(const char *title, const char *author, const char *comment);
// The clip at index from of event moved to index to (an undone Delete: added, then moved back).
void journal_record_move(int event, int from, int to);

// Changes recorded between journal_hold and journal_flush go to disk together, with one flush
// at the end, before the window shows any of them (an undo or redo of many clips). The sound
// of the samples recorded meanwhile is written from the samples, which must live until then.
void journal_hold();
void journal_flush();

// The commentary is again exactly what its base was (every change undone): the journal goes,
// and the next change begins a new one on the same base.
void journal_clean();

// The editor ends normally: the journal goes.
void journal_end();

// Lets this editor's journal go and keeps it as it stands, as if the editor had died: for
// tests, which play both the editor that dies and the one that starts after it.
void journal_leave_behind();

// Keeps journals in folder instead of the user's recovery folder ("" for the user's again);
// for tests, which must not touch the user's own.
void journal_use_folder(const std::string &folder);

// The folder journals are kept in, made where missing; "" when there is none.
std::string journal_folder_in_use();

/* ---------------------------------------------------------------------------------------- */
/*  Journals left behind                                                                    */
/* ---------------------------------------------------------------------------------------- */

// A journal that no running editor holds, held by this one while it is dealt with.
struct LEFT_JOURNAL {
    JOURNAL_FILE *file; // null once dealt with
    std::string path;
    int64_t time; // when it was last written, nanoseconds since 1970 (UTC)
    JOURNAL_SUMMARY summary;
    int base_matches; // the file it began from is still as it was (size, time and checksum)
};

// Finds and holds every journal in the folder that no running editor holds, newest first,
// each read once through (journal_scan). Leftovers of journals never begun are removed.
std::vector<LEFT_JOURNAL> journal_find_left();

// Rebuilds the commentary that a whole or cut-short journal holds: on its base file when that
// still matches, else the clips and tags alone (*on_base tells which). *partial is set when
// the base file does not read whole. Returns null when the journal can't be read after all.
COMMENTARY *journal_recover(LEFT_JOURNAL *journal, int *on_base, int *partial);

// Makes the journal of a recovered commentary (installed as the current one) this editor's
// journal, in place of any it had: the left journal itself, cut back to its last whole change,
// when the commentary was rebuilt on its base; otherwise a new journal of the clips and tags
// on an untitled commentary, after which the left one goes.
void journal_take_over(LEFT_JOURNAL *journal, const COMMENTARY *recovered, int on_base);

// Removes a left journal (the user declined it, or it holds nothing).
void journal_discard(LEFT_JOURNAL *journal);

// Moves a journal that can't be read aside, under its name with ".refused" behind it, and
// lets it go. Returns 1 with the new path in *new_path, or 0 when it could not be moved.
int journal_move_aside(LEFT_JOURNAL *journal, std::string *new_path);

// Lets a left journal go as it is: it is offered again at the next start.
void journal_let_go(LEFT_JOURNAL *journal);
