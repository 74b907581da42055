// The history of changes behind undo and redo.
//
// Steps [0, position) are done, steps [position, end) undone. A new step forgets the undone
// ones. Each undo and redo is recorded in the recovery journal before the commentary changes,
// in the journal's own records (an added clip, a deleted clip, the tags, a clip moved), so that
// a recovery rebuilds what the window showed; when the commentary comes back to its saved
// state the journal goes instead, as after a Save.
#include "document/edit_history.h"

#include <cstring>
#include <string>
#include <vector>

#include "document/editor_state.h"

namespace {

enum STEP_KIND { STEP_ADD, STEP_DELETE, STEP_TAGS };

// One change. The samples are held here only while they are out of the commentary.
struct STEP {
    STEP_KIND kind = STEP_ADD;
    int event = 0, clip = 0, count = 0; // Add: clips from clip on; Delete: the clip at clip
    std::vector<SAMPLE *> samples;
    std::string before, after; // Tags: the three fields, whole
};

// The history, where the done steps end, and the position of the saved state (-1 when no
// position is: the work was recovered, or the saved state was undone and then left).
std::vector<STEP> steps;
size_t position = 0;
long saved_at   = 0;

// Bytes of sound in spl.
size_t sample_bytes(const SAMPLE *spl)
{
    return spl ? static_cast<size_t>(spl->len) * (spl->stereo ? 2 : 1) * (spl->bits == 16 ? 2 : 1)
               : 0;
}

// Destroys the samples a step holds.
void forget(STEP &step)
{
    for (SAMPLE *spl : step.samples)
        if (spl) destroy_sample(spl);
    step.samples.clear();
}

// The counter the title reads after an undo or redo: zero exactly in the saved state, and
// otherwise the edits counted since the last Save (one at least). A change counts itself, as
// its command always has.
void count_unsaved()
{
    if (saved_at >= 0 && position == static_cast<size_t>(saved_at))
        unsaved_changes = 0;
    else if (unsaved_changes == 0)
        unsaved_changes = 1;
}

// A step just done: the undone ones go, and with them the saved state if it was among them.
void push(STEP step)
{
    for (size_t i = position; i < steps.size(); i++)
        forget(steps[i]);
    steps.resize(position);
    if (saved_at > static_cast<long>(position)) saved_at = -1;
    steps.push_back(std::move(step));
    position++;
}

// Makes row the selected row of the list d and scrolls it into view.
void select_row(DIALOG *d, int row)
{
    if (!d) return;
    const int rows = (d->h - 4) / text_height(font);
    d->d1          = row < 0 ? 0 : row;
    if (d->d1 < d->d2) d->d2 = d->d1;
    if (rows > 0 && d->d1 >= d->d2 + rows) d->d2 = d->d1 - rows + 1;
}

// Selects the event and, within it, clip (or its last clip when clip lies past the end).
void select_change(int event, int clip)
{
    const int count = current_commentary->events[event].voice_count;
    select_row(event_list_entry, event);
    select_row(clip_list_entry, clip < count ? clip : count - 1);
}

// Whether the commentary will be in its saved state once the step at position moves to next.
bool back_to_saved(size_t next)
{
    return saved_at >= 0 && next == static_cast<size_t>(saved_at);
}

// Puts the clips of an Add back at the end of their event, or takes them out again.
void apply_add(STEP &step, bool redo, bool record)
{
    COMMENTARY_EVENT &slot = current_commentary->events[step.event];
    if (record) {
        journal_hold(&editor_journal);
        for (int k = step.count - 1; !redo && k >= 0; k--)
            journal_record_delete(&editor_journal, current_commentary, step.event, step.clip + k);
        for (int k = 0; redo && k < step.count; k++)
            journal_record_add(&editor_journal, current_commentary, step.event, step.samples[k]);
        journal_flush(&editor_journal);
    }
    if (redo) {
        for (int k = 0; k < step.count; k++)
            slot.voices[step.clip + k].sample = step.samples[k];
        slot.voice_count += step.count;
        step.samples.clear();
    } else {
        step.samples.assign(step.count, nullptr);
        for (int k = 0; k < step.count; k++) {
            SAMPLE *&spl    = slot.voices[step.clip + k].sample;
            step.samples[k] = spl;
            if (spl) stop_sample(spl);
            spl = nullptr;
        }
        slot.voice_count -= step.count;
    }
    select_change(step.event, step.clip);
}

// Deletes the clip of a Delete again, or puts it back in its place.
void apply_delete(STEP &step, bool redo, bool record)
{
    COMMENTARY_EVENT &slot = current_commentary->events[step.event];
    COMMENTARY_VOICE *v    = slot.voices;
    if (redo) {
        if (record)
            journal_record_delete(&editor_journal, current_commentary, step.event, step.clip);
        SAMPLE *spl = v[step.clip].sample;
        if (spl) stop_sample(spl);
        for (int j = step.clip; j < slot.voice_count - 1; j++)
            v[j].sample = v[j + 1].sample;
        v[slot.voice_count - 1].sample = nullptr;
        slot.voice_count--;
        step.samples = {spl};
    } else {
        if (record) {
            journal_hold(&editor_journal);
            journal_record_add(&editor_journal, current_commentary, step.event, step.samples[0]);
            if (step.clip != slot.voice_count)
                journal_record_move(&editor_journal, current_commentary, step.event,
                                    slot.voice_count, step.clip);
            journal_flush(&editor_journal);
        }
        for (int j = slot.voice_count; j > step.clip; j--)
            v[j].sample = v[j - 1].sample;
        v[step.clip].sample = step.samples[0];
        slot.voice_count++;
        step.samples.clear();
    }
    select_change(step.event, step.clip);
}

// Gives the commentary the tag fields of a Tags step, before or after it.
void apply_tags(const STEP &step, bool redo, bool record)
{
    const char *fields = redo ? step.after.data() : step.before.data();
    const char *author = fields + COMMENTARY_TITLE_SIZE;
    const char *text   = author + COMMENTARY_AUTHOR_SIZE;
    if (record) journal_record_tags(&editor_journal, current_commentary, fields, author, text);
    memcpy(current_commentary->title, fields, COMMENTARY_TITLE_SIZE);
    memcpy(current_commentary->author, author, COMMENTARY_AUTHOR_SIZE);
    memcpy(current_commentary->comment, text, COMMENTARY_COMMENT_SIZE);
}

// Moves the step at index one way: journal first (or the journal goes when the result is the
// saved state), then the commentary, then the counter.
void apply(STEP &step, bool redo, size_t next)
{
    const bool clean = back_to_saved(next);
    if (clean) journal_clean(&editor_journal);
    switch (step.kind) {
    case STEP_ADD:
        apply_add(step, redo, !clean);
        break;
    case STEP_DELETE:
        apply_delete(step, redo, !clean);
        break;
    case STEP_TAGS:
        apply_tags(step, redo, !clean);
        break;
    }
    position = next;
    count_unsaved();
}

} // namespace

void history_reset(int saved)
{
    for (STEP &step : steps)
        forget(step);
    steps.clear();
    position = 0;
    saved_at = saved ? 0 : -1;
}

void history_saved()
{
    saved_at = static_cast<long>(position);
}

void history_add_done(int event, int first, int count)
{
    if (count <= 0) return;
    STEP step;
    step.kind  = STEP_ADD;
    step.event = event;
    step.clip  = first;
    step.count = count;
    push(std::move(step));
}

void history_delete_done(int event, int clip, SAMPLE *spl)
{
    STEP step;
    step.kind    = STEP_DELETE;
    step.event   = event;
    step.clip    = clip;
    step.count   = 1;
    step.samples = {spl};
    push(std::move(step));
}

void history_tags_done(const char *before, const char *after)
{
    STEP step;
    step.kind = STEP_TAGS;
    step.before.assign(before, HISTORY_TAGS_SIZE);
    step.after.assign(after, HISTORY_TAGS_SIZE);
    push(std::move(step));
}

int history_undo()
{
    if (!current_commentary || position == 0) return 0;
    apply(steps[position - 1], false, position - 1);
    return 1;
}

int history_redo()
{
    if (!current_commentary || position >= steps.size()) return 0;
    apply(steps[position], true, position + 1);
    return 1;
}

int history_undo_count()
{
    return static_cast<int>(position);
}

int history_redo_count()
{
    return static_cast<int>(steps.size() - position);
}

size_t history_held_bytes()
{
    size_t bytes = 0;
    for (const STEP &step : steps)
        for (const SAMPLE *spl : step.samples)
            bytes += sample_bytes(spl);
    return bytes;
}
