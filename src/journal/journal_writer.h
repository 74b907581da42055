// The recovery journal's writer: while a commentary has unsaved changes, every change is on
// disk before the window shows it, so that a crash, a kill or a power cut costs no work that
// was shown. Each running editor writes a journal of its own, which it holds while it runs; a
// journal that nobody holds was left by an editor that died (see journal_recovery.h).
//
// A journal begins at the first change after the commentary last had none (start-up, New,
// Open, a Save that wrote the file) and names what the commentary was then; it goes when the
// commentary again has nothing unsaved and when the editor ends normally.
//
// The writer keeps no state of its own outside the JOURNAL_WRITER it is handed, shows
// nothing, and is told the commentary at every call. To record a change, call the record
// function of its kind with the commentary as it stands *before* the change, then make the
// change: Add, Delete, Tags and Move cover every change a commentary can take (an undone Add
// is a Delete, an undone Delete an Add of the same sample moved back into its place, an undone
// Tags change a Tags change back), and the journal replays them in order.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "journal/journal_records.h"
#include "platform/file_access.h"
#include "platform/journal_files.h"

// One editor's journal.
struct JOURNAL_WRITER {
    std::string folder;                 // where journals are made; "" when there is none
    std::function<void()> tell_stopped; // called once when recording stops (may be empty)

    // The writer's own: the journal file (null until the first change after the base), the
    // bytes written and flushed, whether a write failed, and what the commentary was when it
    // last had no unsaved changes.
    JOURNAL_FILE *file = nullptr;
    int64_t end        = 0;
    bool stopped       = false;
    JOURNAL_BASE base{};
    // Changes held for one write (journal_hold), and the commentary as it stood before them.
    bool holding = false;
    std::vector<JOURNAL_ADD_RECORD> held;
    const COMMENTARY *held_from = nullptr;
};

// The commentary now has no unsaved changes and is the file at path as just read or written
// (null: untitled, as New makes it). The journal goes; the next change begins a new one that
// names the file with its size and checksum, and commentary's clip counts and tags.
void journal_set_base(JOURNAL_WRITER *writer, const COMMENTARY *commentary, const char *path);

// Begins the writer's journal afresh on base (what a recovered commentary stands on), holding
// commentary whole: every clip of the base deleted, every clip of commentary added, its tags.
// Returns 0, the writer stopped, when it can't be written.
int journal_begin_with(JOURNAL_WRITER *writer, const JOURNAL_BASE &base,
                       const COMMENTARY *commentary);

// Record one change of commentary before it is made: the sample spl added at the end of
// event, the clip deleted from event, the three tag fields (whole) after a Tags change.
// When a write fails, the journal is cut back to its last whole change and marked with the
// time recording stopped, and tell_stopped is called; while it is stopped each change tries to
// start a fresh journal of the whole commentary, which on success takes the stopped one's
// place.
void journal_record_add(JOURNAL_WRITER *writer, const COMMENTARY *commentary, int event,
                        const SAMPLE *spl);
void journal_record_delete(JOURNAL_WRITER *writer, const COMMENTARY *commentary, int event,
                           int clip);
void journal_record_tags(JOURNAL_WRITER *writer, const COMMENTARY *commentary, const char *title,
                         const char *author, const char *comment);
// The clip at index from of event moved to index to, the clips between closing up.
void journal_record_move(JOURNAL_WRITER *writer, const COMMENTARY *commentary, int event, int from,
                         int to);

// Changes recorded between journal_hold and journal_flush are written together and flushed
// once, before the window shows any of them (an undo or redo of many clips): each is handed
// the commentary as it stands before them all, and the samples of the Adds held meanwhile
// must live until the flush.
void journal_hold(JOURNAL_WRITER *writer);
void journal_flush(JOURNAL_WRITER *writer);

// The commentary is again exactly its base (every change since undone): the journal goes, and
// the next change begins a new one on the same base.
void journal_clean(JOURNAL_WRITER *writer);

// What a Save hands replace_file: it notes in the journal, before the new file takes its
// place at path, the file's size and checksum, so that a journal left by a kill right after
// the Save is known to be saved work.
FILE_READY_HOOK journal_save_hook(JOURNAL_WRITER *writer, const char *path);

// The editor ends normally: the journal goes.
void journal_end(JOURNAL_WRITER *writer);

// Lets the journal go and keeps it as it stands, as if the editor had died: for tests, which
// play both the editor that dies and the one that starts after it.
void journal_leave_behind(JOURNAL_WRITER *writer);

// The CRC-32 and size of every byte that fd reads from where it stands. Returns 0 when it
// can't be read.
int journal_checksum_fd(int fd, int64_t *size, uint32_t *checksum);
