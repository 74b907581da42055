// Journals left behind: found at start-up, checked, and rebuilt into the commentary they hold.
// A journal that no running editor holds was left by an editor that died.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "journal/journal_records.h"
#include "journal/journal_writer.h"
#include "platform/journal_files.h"

// A journal that no running editor holds, held by this one while it is dealt with.
struct LEFT_JOURNAL {
    JOURNAL_FILE *file; // null once dealt with
    std::string path;
    int64_t time; // when it was last written, nanoseconds since 1970 (UTC)
    JOURNAL_SUMMARY summary;
    int base_matches; // the file it began from is still as it was (size and checksum)
    int saved;        // its last record is a Save whose file is on disk as saved: no work is lost
};

// Finds and holds every journal in folder that no running editor holds, newest first, each
// read once through (journal_scan). Leftovers of journals never begun are removed.
std::vector<LEFT_JOURNAL> journal_find_left(const std::string &folder);

// Looks at the journal's base file again, as it is now, and sets base_matches: the file may
// have changed since the journal was found (another editor saved it, a copy went over it).
void journal_check_base(LEFT_JOURNAL *journal);

// Rebuilds the commentary that a whole or cut-short journal holds: on its base file when the
// bytes read from it are the bytes the journal began from (checked as they are read), else
// the clips and tags alone (*on_base tells which, and base_matches is cleared when the file
// turned out to have changed). *partial is set when the base file does not read whole.
// Returns null when the journal can't be read after all.
COMMENTARY *journal_recover(LEFT_JOURNAL *journal, int *on_base, int *partial);

// Makes a recovered commentary (installed as the current one) the writer's, in place of any
// journal it had: a fresh journal holds it, on the left journal's base when it was rebuilt on
// it, else as an untitled commentary; once that is on disk the left journal goes. When it
// can't be written, the left journal stays for the next start and the writer is stopped.
void journal_take_over(JOURNAL_WRITER *writer, LEFT_JOURNAL *journal, const COMMENTARY *recovered,
                       int on_base);

// Removes a left journal (the user discarded it, or it holds nothing).
void journal_discard(LEFT_JOURNAL *journal);

// Moves a journal that can't be read aside, under its name with ".refused" behind it, and
// lets it go. Returns 1 with the new path in *new_path, or 0 when it could not be moved.
int journal_move_aside(LEFT_JOURNAL *journal, std::string *new_path);

// Lets a left journal go as it is: it is offered again at the next start.
void journal_let_go(LEFT_JOURNAL *journal);
