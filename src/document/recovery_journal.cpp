// The recovery journal: this editor's, written change by change, and those that editors
// before it left behind.
//
// A change is appended as one record and flushed to disk before the command that made it
// changes the commentary, so that the window never shows a change the journal lacks. The first
// change after the commentary last had none makes the journal, with the base record in front
// of it. A write that fails cuts the journal back to its last whole change and stops it, with
// a word to the user: a journal with a change missing would rebuild the wrong commentary.
#include "document/recovery_journal.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "commentary/commentary_file.h"
#include "document/editor_state.h"
#include "platform/file_access.h"

namespace {

// Names: a journal's, a journal moved aside, and the passing name of one being made.
constexpr char JOURNAL_SUFFIX[] = ".journal";
constexpr char REFUSED_SUFFIX[] = ".refused";
constexpr char NEW_SUFFIX[]     = ".journal.new";

// Bytes read at a time for a file's checksum.
constexpr size_t CHECKSUM_PIECE = 256 * 1024;

// This editor's journal.
struct RUNNING_JOURNAL {
    JOURNAL_FILE *file = nullptr; // null until the first change after the base
    int64_t end        = 0;       // bytes written and flushed
    bool stopped       = false;   // a write failed: nothing is recorded until the next base
    JOURNAL_BASE base{};          // what the commentary was without unsaved changes
    std::string folder;           // the tests' folder in place of the user's, when set
};
RUNNING_JOURNAL journal;

// One piece of bytes of a record.
struct PIECE {
    const void *p;
    size_t n;
};

// Changes held for one flush (journal_hold): their pieces, and copies of the small ones. A
// large piece is sound data, written from its sample.
constexpr size_t HELD_COPY_MAX = 4096;
bool holding                   = false;
std::vector<PIECE> held_pieces;
std::deque<std::string> held_copies;

// Whether name ends with suffix.
bool ends_with(const std::string &name, const char *suffix)
{
    const size_t n = strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// Reads a held journal file.
JOURNAL_SOURCE source_of(JOURNAL_FILE *file)
{
    return {
        [file](int64_t offset, void *p, size_t n) { return journal_file_read(file, offset, p, n); },
        journal_file_size(file)};
}

// The CRC-32 of all bytes of the file at path. Returns 0 when it can't be read.
int file_checksum(const char *path, uint32_t *checksum)
{
    const int fd = file_descriptor_open(path, 0);
    if (fd < 0) return 0;
    std::vector<unsigned char> piece(CHECKSUM_PIECE);
    uint32_t crc = 0;
    long n;
    while ((n = file_descriptor_read(fd, piece.data(), piece.size())) > 0)
        crc = journal_crc32(crc, piece.data(), static_cast<size_t>(n));
    file_descriptor_close(fd);
    if (n < 0) return 0;
    *checksum = crc;
    return 1;
}

// The stamp and checksum of the file at path, taken so that a file changed while it was read
// is not taken for what it became. Returns 0 when they can't be had.
int stamp_and_checksum(const char *path, FILE_STAMP *stamp, uint32_t *checksum)
{
    FILE_STAMP after;
    return file_stamp(path, stamp) && file_checksum(path, checksum) && file_stamp(path, &after) &&
           after.size == stamp->size && after.time_ns == stamp->time_ns;
}

// A name for a new journal that no other editor picks: the time, and 64 random bits.
std::string new_journal_name()
{
    static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(time(nullptr))
                                                               << 20);
    char name[64];
    const time_t now = time(nullptr);
    char stamp[32]   = "0";
    if (const tm *t = gmtime(&now)) strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", t);
    snprintf(name, sizeof(name), "%s-%016llx%s", stamp, static_cast<unsigned long long>(random()),
             JOURNAL_SUFFIX);
    return name;
}

// Makes and holds a new journal file in the folder; null when there is no folder or no file.
JOURNAL_FILE *create_journal_file()
{
    const std::string folder = journal_folder_in_use();
    if (folder.empty()) return nullptr;
    for (int attempt = 0; attempt < 8; attempt++) {
        if (JOURNAL_FILE *file =
                journal_file_create(journal_folder_path(folder, new_journal_name())))
            return file;
    }
    return nullptr;
}

// Removes this editor's journal, if it has one.
void remove_running_journal()
{
    if (journal.file) journal_file_remove(journal.file);
    journal.file = nullptr;
    journal.end  = 0;
}

// Tells the user, once for this journal, that the work is no longer being kept for recovery.
// Without a screen (the unit tests run Allegro with no window) there is nothing to show it on.
void stop_journal()
{
    journal.stopped = true;
    if (screen)
        alert("Unsaved work can no longer be kept for recovery:",
              "the recovery journal could not be written.", "Save to keep your work safe.", "OK",
              nullptr, '\r', 0);
}

// The base record of the running journal: its file, and the clip counts and tags of
// commentary as it stands before the first change.
JOURNAL_BASE base_of(const COMMENTARY *commentary)
{
    JOURNAL_BASE base = journal.base;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
        base.counts[e] = commentary->events[e].voice_count;
    memcpy(base.title, commentary->title, sizeof(base.title));
    memcpy(base.author, commentary->author, sizeof(base.author));
    memcpy(base.comment, commentary->comment, sizeof(base.comment));
    return base;
}

// Appends pieces and flushes them; on a failure cuts the journal back to where it was (or
// removes one just made). Returns 0 on a failure.
int append(JOURNAL_FILE *file, const std::vector<PIECE> &pieces, bool fresh)
{
    int64_t at = journal.end;
    bool ok    = true;
    for (const PIECE &piece : pieces) {
        if (!(ok = journal_file_write(file, at, piece.p, piece.n) != 0)) break;
        at += static_cast<int64_t>(piece.n);
    }
    if (ok && journal_file_sync(file)) {
        journal.end = at;
        return 1;
    }
    if (fresh)
        remove_running_journal();
    else
        journal_file_truncate(file, journal.end);
    return 0;
}

// Records one change, beginning the journal with its header and base when this is the first.
void record(const std::vector<PIECE> &change)
{
    if (journal.stopped || !current_commentary) return;
    if (holding) {
        for (const PIECE &piece : change) {
            if (piece.n > HELD_COPY_MAX) {
                held_pieces.push_back(piece);
                continue;
            }
            held_copies.emplace_back(static_cast<const char *>(piece.p), piece.n);
            held_pieces.push_back({held_copies.back().data(), piece.n});
        }
        return;
    }

    const bool fresh = journal.file == nullptr;
    std::string opening;
    std::vector<PIECE> pieces;
    if (fresh) {
        journal.file = create_journal_file();
        journal.end  = 0;
        if (!journal.file) {
            stop_journal();
            return;
        }
        opening = journal_header() + journal_base_record(base_of(current_commentary));
        pieces.push_back({opening.data(), opening.size()});
    }
    pieces.insert(pieces.end(), change.begin(), change.end());
    if (!append(journal.file, pieces, fresh)) stop_journal();
}

// Whether the journal's base file is still the file it began from.
bool base_still_matches(const JOURNAL_BASE &base)
{
    if (!base.titled || !base.stamped) return false;
    FILE_STAMP stamp;
    uint32_t checksum;
    return stamp_and_checksum(base.path.c_str(), &stamp, &checksum) &&
           stamp.size == base.stamp.size && stamp.time_ns == base.stamp.time_ns &&
           checksum == base.checksum;
}

// Writes a new journal for commentary as an untitled one: an empty base, the tags and every
// clip. Returns 0 when it could not be written.
int write_snapshot(const COMMENTARY *commentary)
{
    COMMENTARY *empty = commentary_create();
    if (!empty) return 0;
    journal.file = create_journal_file();
    journal.end  = 0;
    if (!journal.file) {
        commentary_destroy(empty);
        return 0;
    }
    std::string opening =
        journal_header() + journal_base_record(base_of(empty)) +
        journal_tags_record(commentary->title, commentary->author, commentary->comment);
    commentary_destroy(empty);

    std::vector<JOURNAL_ADD_RECORD> adds;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        for (int i = 0; i < commentary->events[e].voice_count; i++) {
            JOURNAL_ADD_RECORD add;
            if (journal_add_record(e, commentary->events[e].voices[i].sample, &add))
                adds.push_back(std::move(add));
        }
    }
    std::vector<PIECE> pieces{{opening.data(), opening.size()}};
    for (const JOURNAL_ADD_RECORD &add : adds) {
        pieces.push_back({add.head.data(), add.head.size()});
        pieces.push_back({add.data, add.size});
        pieces.push_back({add.tail.data(), add.tail.size()});
    }
    return append(journal.file, pieces, true);
}

} // namespace

// Takes the file's stamp and checksum now, so that a later recovery knows whether the file is
// still the one the changes were made to.
void journal_set_base(const char *path)
{
    remove_running_journal();
    journal.stopped = false;
    journal.base    = JOURNAL_BASE{};
    if (!path) return;

    journal.base.titled = 1;
    journal.base.path   = full_path(path);
    if (journal.base.path.empty() || journal.base.path.size() >= EDITOR_PATH_SIZE) {
        // Not a path the editor can take back: a recovery brings back the changes alone.
        journal.base.path = path;
        return;
    }
    journal.base.stamped =
        stamp_and_checksum(journal.base.path.c_str(), &journal.base.stamp, &journal.base.checksum);
}

void journal_record_add(int event, const SAMPLE *spl)
{
    JOURNAL_ADD_RECORD add;
    if (!journal_add_record(event, spl, &add)) return;
    record({{add.head.data(), add.head.size()},
            {add.data, add.size},
            {add.tail.data(), add.tail.size()}});
}

void journal_record_delete(int event, int clip)
{
    const std::string change = journal_delete_record(event, clip);
    record({{change.data(), change.size()}});
}

void journal_record_tags(const char *title, const char *author, const char *comment)
{
    const std::string change = journal_tags_record(title, author, comment);
    record({{change.data(), change.size()}});
}

void journal_record_move(int event, int from, int to)
{
    const std::string change = journal_move_record(event, from, to);
    record({{change.data(), change.size()}});
}

void journal_hold()
{
    holding = true;
}

void journal_flush()
{
    holding = false;
    if (!held_pieces.empty()) record(held_pieces);
    held_pieces.clear();
    held_copies.clear();
}

void journal_clean()
{
    remove_running_journal();
    journal.stopped = false;
}

void journal_end()
{
    remove_running_journal();
}

void journal_leave_behind()
{
    if (journal.file) journal_file_close(journal.file);
    journal.file = nullptr;
    journal.end  = 0;
}

void journal_use_folder(const std::string &folder)
{
    journal.folder = folder;
}

std::string journal_folder_in_use()
{
    return journal.folder.empty() ? journal_folder() : journal.folder;
}

// Claims what nobody holds; reads each journal once; the newest first.
std::vector<LEFT_JOURNAL> journal_find_left()
{
    std::vector<LEFT_JOURNAL> found;
    const std::string folder = journal_folder_in_use();
    if (folder.empty()) return found;

    for (const std::string &name : journal_folder_names(folder)) {
        const std::string path = journal_folder_path(folder, name);
        if (ends_with(name, NEW_SUFFIX)) {
            // A journal whose editor died before it was given its name holds nothing.
            if (JOURNAL_FILE *file = journal_file_claim(path)) journal_file_remove(file);
            continue;
        }
        if (!ends_with(name, JOURNAL_SUFFIX)) continue;
        JOURNAL_FILE *file = journal_file_claim(path);
        if (!file) continue;

        LEFT_JOURNAL left{file, path, journal_file_time(file), {}, 0};
        journal_scan(source_of(file), &left.summary);
        const JOURNAL_CONDITION condition = left.summary.condition;
        if (condition == JOURNAL_WHOLE || condition == JOURNAL_CUT_SHORT)
            left.base_matches = base_still_matches(left.summary.base);
        found.push_back(std::move(left));
    }
    // Names start with the time the journal was made, which orders journals written at once.
    std::sort(found.begin(), found.end(), [](const LEFT_JOURNAL &a, const LEFT_JOURNAL &b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return found;
}

// The base file is read only when it still matches; what it holds beyond what it reads would
// be lost by a Save, which the caller tells the user.
COMMENTARY *journal_recover(LEFT_JOURNAL *left, int *on_base, int *partial)
{
    *on_base = 0;
    *partial = 0;
    if (!left->file) return nullptr;

    COMMENTARY *base = nullptr;
    if (left->base_matches) {
        COMMENTARY_READING reading;
        base = commentary_read(left->summary.base.path.c_str(), &reading, 0);
        if (base) *partial = !commentary_reading_whole(&reading);
    }
    COMMENTARY *result = journal_rebuild(source_of(left->file), left->summary, base, on_base);
    if (!*on_base) *partial = 0;
    return result;
}

// The left journal carries on as this editor's when the commentary stands on its base file;
// otherwise a new one holds it, and the left one goes once that is on disk.
void journal_take_over(LEFT_JOURNAL *left, const COMMENTARY *recovered, int on_base)
{
    remove_running_journal();
    journal.stopped = false;
    journal.base    = JOURNAL_BASE{};
    if (on_base) {
        journal.base = left->summary.base;
        journal.file = left->file;
        journal.end  = left->summary.whole_size;
        left->file   = nullptr;
        if (journal_file_size(journal.file) != journal.end &&
            !journal_file_truncate(journal.file, journal.end))
            stop_journal();
        return;
    }
    if (write_snapshot(recovered)) {
        journal_discard(left);
        return;
    }
    journal_let_go(left);
    stop_journal();
}

void journal_discard(LEFT_JOURNAL *left)
{
    if (left->file) journal_file_remove(left->file);
    left->file = nullptr;
}

int journal_move_aside(LEFT_JOURNAL *left, std::string *new_path)
{
    if (!left->file) return 0;
    *new_path       = left->path + REFUSED_SUFFIX;
    const int moved = journal_file_rename(left->file, *new_path);
    left->file      = nullptr;
    return moved;
}

void journal_let_go(LEFT_JOURNAL *left)
{
    if (left->file) journal_file_close(left->file);
    left->file = nullptr;
}
