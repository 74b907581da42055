// Undo and redo: every change of the commentary as one step of a history without a limit,
// which New and Open start afresh and Save keeps.
//
// A step holds the samples that are out of the commentary while it stands as it does (a
// deleted clip while the Delete is done, the clips of an Add while it is undone): every
// sample lives once, in the commentary or in the history, and is destroyed when neither can
// reach it any more. The "*" of the title follows the saved state: undoing or redoing back to
// exactly what was last saved or opened clears it.
#pragma once

#include <allegro.h>
#include <cstddef>

#include "commentary/commentary.h"

// A fresh history, for a commentary just made, opened or recovered: saved is 1 when the
// commentary is what its file holds (New, Open), 0 when it has unsaved changes (recovery).
// The samples the old history held are destroyed.
void history_reset(int saved);
// A Save wrote the commentary: the state now shown is the saved one.
void history_saved();

// Steps, each told once the change has been made (and recorded in the journal):
// count clips appended to event from index first on (one Add, a drop, a paste);
void history_add_done(int event, int first, int count);
// the clip at index clip of event removed, its sample spl now held by the history;
void history_delete_done(int event, int clip, SAMPLE *spl);
// the three tag fields, whole, changed from before to after (each field of the size the
// commentary's has, back to back: title, author, comment).
void history_tags_done(const char *before, const char *after);
// Bytes of the three tag fields, back to back.
constexpr int HISTORY_TAGS_SIZE =
    COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE + COMMENTARY_COMMENT_SIZE;

// Undoes the last step done, or does again the last undone, recorded in the journal first; the
// event and clip that changed become the selected ones. Returns 1 when there was one.
int history_undo();
int history_redo();

// Steps that can be undone and redone now.
int history_undo_count();
int history_redo_count();
// Bytes of sound the history holds outside the commentary.
size_t history_held_bytes();
