// The recovery journal's writer: a journal written change by change.
//
// The order of its file operations, and what a power cut leaves at each step:
//   1. The first change makes the file (held, under its own name; the folder flushed), then
//      writes header, zero slot, base and the change together and flushes the file once.
//      A cut before the flush leaves an empty file or a torn first write: read as holding
//      nothing, or as one change lost. The window has not shown that change yet.
//   2. Every later change is appended and flushed before the window shows it. A cut leaves
//      the journal whole up to the change before, with the change cut short (perhaps zeros).
//   3. A Save writes its new file and flushes it, then appends a Save record naming it and
//      flushes, then the file takes the old one's place (rename, folder flushed), then the
//      journal is removed (folder flushed). A cut between rename and removal leaves a journal
//      whose Save matches the file on disk: saved work, removed at the next start.
//   4. A failed write cuts the journal back to its last whole change (flushed), then writes
//      the stop time over the zero slot in place (flushed): no new room is needed for it.
//   5. A journal of the whole commentary (after a stop, or for recovered work) is written with
//      its slot saying it is being made, flushed, then the slot is cleared in place and
//      flushed; only then does the journal it replaces go. A cut before the slot is cleared
//      leaves a journal that holds nothing beside the old one, whole.
#include "journal/journal_writer.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commentary/commentary_file.h"

namespace {

// A journal's name ends so.
constexpr char JOURNAL_SUFFIX[] = ".journal";

// Bytes read at a time for a file's checksum.
constexpr size_t CHECKSUM_PIECE = 256 * 1024;

// One piece of bytes of a record.
struct PIECE {
    const void *p;
    size_t n;
};

// The record of one change, ready to be written: an Add's three pieces, or the whole record
// of another kind in head alone.
using CHANGE = JOURNAL_ADD_RECORD;

// Appends the pieces of change to pieces (which point into the change).
void pieces_into(const CHANGE &change, std::vector<PIECE> *pieces)
{
    pieces->push_back({change.head.data(), change.head.size()});
    if (change.size) pieces->push_back({change.data, change.size});
    if (!change.tail.empty()) pieces->push_back({change.tail.data(), change.tail.size()});
}

// A change of a kind other than Add, from its whole record.
CHANGE small_change(std::string bytes)
{
    return CHANGE{std::move(bytes), nullptr, 0, {}};
}

// The time now, in nanoseconds since 1970 (UTC).
int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A name for a new journal that no other editor picks: the time, and 64 random bits (mixed
// with the time in nanoseconds, where the system's randomness is weak).
std::string new_journal_name()
{
    std::random_device device;
    const uint64_t bits =
        (static_cast<uint64_t>(device()) << 32 | device()) ^ static_cast<uint64_t>(now_ns());
    char name[64];
    const time_t now = time(nullptr);
    char stamp[32]   = "0";
    if (const tm *t = gmtime(&now)) strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", t);
    snprintf(name, sizeof(name), "%s-%016llx%s", stamp, static_cast<unsigned long long>(bits),
             JOURNAL_SUFFIX);
    return name;
}

// Makes and holds a new journal file in the writer's folder; null when there is none.
JOURNAL_FILE *create_journal_file(const JOURNAL_WRITER *w)
{
    if (w->folder.empty()) return nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        if (JOURNAL_FILE *file =
                journal_file_create(journal_folder_path(w->folder, new_journal_name())))
            return file;
    }
    return nullptr;
}

// Removes the writer's journal, if it has one.
void remove_journal(JOURNAL_WRITER *w)
{
    if (w->file) journal_file_remove(w->file);
    w->file = nullptr;
    w->end  = 0;
}

// Writes pieces at the journal's end and flushes them. Returns the new end, or -1.
int64_t write_pieces(JOURNAL_FILE *file, int64_t at, const std::vector<PIECE> &pieces)
{
    for (const PIECE &piece : pieces) {
        if (!journal_file_write(file, at, piece.p, piece.n)) return -1;
        at += static_cast<int64_t>(piece.n);
    }
    return journal_file_sync(file) ? at : -1;
}

// Recording stops: the journal is cut back to its last whole change and told when, and the
// user once.
void stop(JOURNAL_WRITER *w)
{
    w->stopped = true;
    if (w->file && journal_file_truncate(w->file, w->end)) {
        const std::string slot = journal_stop_slot(now_ns());
        if (journal_file_write(w->file, JOURNAL_HEADER_SIZE, slot.data(), slot.size()))
            journal_file_sync(w->file);
    }
    if (w->tell_stopped) w->tell_stopped();
}

// A new journal file holding header, slot, the base, the changes that make commentary
// of it (when given: every clip of the base deleted, every clip of commentary added, its tags),
// then the changes. Returns the file, with its length in *end, or null (nothing left behind).
JOURNAL_FILE *write_fresh(const JOURNAL_WRITER *w, const COMMENTARY *commentary,
                          const std::vector<PIECE> &changes, int64_t *end)
{
    JOURNAL_FILE *file = create_journal_file(w);
    if (!file) return nullptr;

    std::string opening = journal_header() +
                          (commentary ? journal_making_slot() : journal_stop_slot(0)) +
                          journal_base_record(w->base);
    std::vector<CHANGE> whole;
    if (commentary) {
        for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
            for (int i = 0; i < w->base.counts[e]; i++)
                opening += journal_delete_record(e, 0);
        for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
            for (int i = 0; i < commentary->events[e].voice_count; i++) {
                CHANGE add;
                if (journal_add_record(e, commentary->events[e].voices[i].sample, &add))
                    whole.push_back(std::move(add));
            }
        }
        whole.push_back(small_change(
            journal_tags_record(commentary->title, commentary->author, commentary->comment)));
    }
    std::vector<PIECE> pieces{{opening.data(), opening.size()}};
    for (const CHANGE &c : whole)
        pieces_into(c, &pieces);
    pieces.insert(pieces.end(), changes.begin(), changes.end());
    *end = write_pieces(file, 0, pieces);
    // A journal of the whole commentary counts only once all of it is on disk.
    const std::string running = journal_stop_slot(0);
    if (*end >= 0 && commentary &&
        write_pieces(file, JOURNAL_HEADER_SIZE, {{running.data(), running.size()}}) < 0)
        *end = -1;
    if (*end < 0) {
        journal_file_remove(file);
        return nullptr;
    }
    return file;
}

// Records changes (the pieces of one or more): appended to the journal, or the journal begun
// with them, or, while recording is stopped, a fresh journal of the whole commentary begun
// with them. All of them are flushed together.
void record_pieces(JOURNAL_WRITER *w, const COMMENTARY *commentary,
                   const std::vector<PIECE> &pieces)
{
    if (!commentary || pieces.empty()) return;
    if (w->stopped) {
        int64_t end;
        JOURNAL_FILE *fresh = write_fresh(w, commentary, pieces, &end);
        if (!fresh) return;
        remove_journal(w);
        w->file    = fresh;
        w->end     = end;
        w->stopped = false;
        return;
    }
    if (!w->file) {
        w->file = write_fresh(w, nullptr, pieces, &w->end);
        if (!w->file) stop(w);
        return;
    }
    const int64_t end = write_pieces(w->file, w->end, pieces);
    if (end < 0) {
        stop(w);
        return;
    }
    w->end = end;
}

// Records one change, or holds it for journal_flush.
void record(JOURNAL_WRITER *w, const COMMENTARY *commentary, CHANGE change)
{
    if (w->holding) {
        if (!w->held_from) w->held_from = commentary;
        w->held.push_back(std::move(change));
        return;
    }
    std::vector<PIECE> pieces;
    pieces_into(change, &pieces);
    record_pieces(w, commentary, pieces);
}

// The stamp and checksum of the file at path, taken so that a file changed while it was read
// is not taken for what it became. Returns 0 when they can't be had.
int stamp_and_checksum(const char *path, FILE_STAMP *stamp, uint32_t *checksum)
{
    FILE_STAMP after;
    int64_t size = 0;
    if (!file_stamp(path, stamp)) return 0;
    const int fd = file_descriptor_open(path, 0);
    if (fd < 0) return 0;
    const int read = journal_checksum_fd(fd, &size, checksum);
    file_descriptor_close(fd);
    return read && file_stamp(path, &after) && after.size == stamp->size &&
           after.time_ns == stamp->time_ns && size == stamp->size;
}

} // namespace

int journal_checksum_fd(int fd, int64_t *size, uint32_t *checksum)
{
    std::vector<unsigned char> piece(CHECKSUM_PIECE);
    uint32_t crc  = 0;
    int64_t total = 0;
    long n;
    while ((n = file_descriptor_read(fd, piece.data(), piece.size())) > 0) {
        crc = journal_crc32(crc, piece.data(), static_cast<size_t>(n));
        total += n;
    }
    if (n < 0) return 0;
    *size     = total;
    *checksum = crc;
    return 1;
}

// The file's size and checksum are taken now, so that a later recovery knows whether the file
// is still the one the changes were made to; the clip counts and tags name the commentary.
void journal_set_base(JOURNAL_WRITER *w, const COMMENTARY *commentary, const char *path)
{
    remove_journal(w);
    w->stopped = false;
    w->base    = JOURNAL_BASE{};
    if (commentary) {
        for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
            w->base.counts[e] = commentary->events[e].voice_count;
        memcpy(w->base.title, commentary->title, sizeof(w->base.title));
        memcpy(w->base.author, commentary->author, sizeof(w->base.author));
        memcpy(w->base.comment, commentary->comment, sizeof(w->base.comment));
    }
    if (!path || !path[0]) return;

    w->base.titled = 1;
    w->base.path   = full_path(path);
    if (w->base.path.empty() || w->base.path.size() > JOURNAL_PATH_MAX) {
        // Not a path that can be found again: a recovery brings back the changes alone.
        w->base.path = std::string(path).substr(0, JOURNAL_PATH_MAX);
        return;
    }
    w->base.stamped = stamp_and_checksum(w->base.path.c_str(), &w->base.stamp, &w->base.checksum);
}

// The fresh journal is on disk before the writer lets go of anything.
int journal_begin_with(JOURNAL_WRITER *w, const JOURNAL_BASE &base, const COMMENTARY *commentary)
{
    remove_journal(w);
    w->stopped = false;
    w->base    = base;
    int64_t end;
    JOURNAL_FILE *fresh = write_fresh(w, commentary, {}, &end);
    if (!fresh) {
        stop(w);
        return 0;
    }
    w->file = fresh;
    w->end  = end;
    return 1;
}

void journal_record_add(JOURNAL_WRITER *w, const COMMENTARY *commentary, int event,
                        const SAMPLE *spl)
{
    CHANGE change;
    if (!journal_add_record(event, spl, &change)) return;
    record(w, commentary, std::move(change));
}

void journal_record_delete(JOURNAL_WRITER *w, const COMMENTARY *commentary, int event, int clip)
{
    record(w, commentary, small_change(journal_delete_record(event, clip)));
}

void journal_record_tags(JOURNAL_WRITER *w, const COMMENTARY *commentary, const char *title,
                         const char *author, const char *comment)
{
    record(w, commentary, small_change(journal_tags_record(title, author, comment)));
}

void journal_record_move(JOURNAL_WRITER *w, const COMMENTARY *commentary, int event, int from,
                         int to)
{
    record(w, commentary, small_change(journal_move_record(event, from, to)));
}

void journal_hold(JOURNAL_WRITER *w)
{
    w->holding   = true;
    w->held_from = nullptr;
}

void journal_flush(JOURNAL_WRITER *w)
{
    std::vector<PIECE> pieces;
    for (const CHANGE &change : w->held)
        pieces_into(change, &pieces);
    w->holding = false;
    record_pieces(w, w->held_from, pieces);
    w->held.clear();
    w->held_from = nullptr;
}

// The base stays: the next change begins a new journal on it.
void journal_clean(JOURNAL_WRITER *w)
{
    remove_journal(w);
    w->stopped = false;
}

// Appended to the journal as it stands, stopped or not (the Save record needs room, but a
// stopped journal left behind is still better told apart from a changed file). A journal that
// can't take it is cut back; the Save goes on.
FILE_READY_HOOK journal_save_hook(JOURNAL_WRITER *w, const char *path)
{
    const std::string full = full_path(path);
    return [w, full](int fd) {
        int64_t size;
        uint32_t checksum;
        if (!w->file || full.empty() || full.size() > JOURNAL_PATH_MAX ||
            !journal_checksum_fd(fd, &size, &checksum))
            return;
        const std::string save = journal_save_record(full, size, checksum);
        const int64_t end      = write_pieces(w->file, w->end, {{save.data(), save.size()}});
        if (end >= 0)
            w->end = end;
        else
            journal_file_truncate(w->file, w->end);
    };
}

void journal_end(JOURNAL_WRITER *w)
{
    remove_journal(w);
}

void journal_leave_behind(JOURNAL_WRITER *w)
{
    if (w->file) journal_file_close(w->file);
    w->file = nullptr;
    w->end  = 0;
}
