// The recovery journal's header and records: the writer's encoding, and a reader that checks
// every byte before it trusts any.
//
// Nothing a journal says is allocated on its word alone: a record's length must lie within
// the journal before its payload is read, and a sample is made only for an Add record whose
// length matches the layout it states.
#include "journal/journal_records.h"

#include <algorithm>
#include <allegro.h>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// clang-format off
constexpr size_t BASE_FIXED_SIZE  = 2 + 8 + 8 + 4 + 4 * COMMENTARY_EVENT_COUNT + COMMENTARY_TITLE_SIZE +
                                    COMMENTARY_AUTHOR_SIZE + COMMENTARY_COMMENT_SIZE + 4;
constexpr size_t ADD_FIXED_SIZE   = 1 + 1 + 1 + 4 + 4;  // event, bits, stereo, rate, frames
constexpr size_t DELETE_SIZE      = 1 + 4;              // event, clip
constexpr size_t MOVE_SIZE        = 1 + 4 + 4;          // event, from, to
constexpr size_t TAGS_SIZE        = COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE + COMMENTARY_COMMENT_SIZE;
constexpr size_t SAVE_FIXED_SIZE  = 8 + 4 + 4;          // size, checksum, path length
constexpr size_t SMALL_RECORD_MAX = BASE_FIXED_SIZE + JOURNAL_PATH_MAX; // every kind but Add
constexpr size_t READ_PIECE       = 64 * 1024;
// clang-format on

// The CRC-32 tables for eight bytes at a time: table 0 is the classic one, table k adds k
// bytes of zeros behind it.
using CRC_TABLES = std::array<std::array<uint32_t, 256>, 8>;
constexpr CRC_TABLES make_crc_tables()
{
    CRC_TABLES t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CRC_TABLES crc_tables = make_crc_tables();

// Little-endian integers into and out of byte strings.
void put_u32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_u64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t get_u32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get_u64(const unsigned char *p)
{
    return static_cast<uint64_t>(get_u32(p)) | static_cast<uint64_t>(get_u32(p + 4)) << 32;
}

// The kind and length that open a record.
std::string record_head(int kind, size_t length)
{
    std::string head(1, static_cast<char>(kind));
    put_u32(head, static_cast<uint32_t>(length));
    return head;
}

// A whole record: head, payload and the checksum of both.
std::string whole_record(int kind, const std::string &payload)
{
    std::string record = record_head(kind, payload.size()) + payload;
    put_u32(record, journal_crc32(0, record.data(), record.size()));
    return record;
}

// Bytes of sound data in a sample of this layout.
uint64_t sound_bytes(int bits, int stereo, uint64_t frames)
{
    return frames * (stereo ? 2 : 1) * (bits == 16 ? 2 : 1);
}

// Whether a tag field of size bytes ends inside itself, as every field of a record must.
bool field_ends(const unsigned char *field, size_t size)
{
    return memchr(field, 0, size) != nullptr;
}

// The three tag fields, back to back, as a Tags record and the base carry them.
bool tags_end(const unsigned char *fields)
{
    return field_ends(fields, COMMENTARY_TITLE_SIZE) &&
           field_ends(fields + COMMENTARY_TITLE_SIZE, COMMENTARY_AUTHOR_SIZE) &&
           field_ends(fields + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE,
                      COMMENTARY_COMMENT_SIZE);
}

/* ---------------------------------------------------------------------------------------- */
/*  Reading                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// What reading the record at a position met.
enum FRAME_RESULT {
    FRAME_READ, // a whole record whose checksum holds
    FRAME_END,  // the journal ends here, between records
    FRAME_CUT,  // the journal ends inside this record: the writer died while writing it
    FRAME_BAD,  // a record that is wrong although more follows
};

// One record as read: its kind, length, where it ends, and its payload when it is small (the
// first ADD_FIXED_SIZE bytes of an Add's).
struct FRAME {
    int kind;
    uint32_t length;
    int64_t end;
    std::vector<unsigned char> payload;
};

// Reads n bytes at offset whole. Returns false when they can't all be read.
bool read_whole(const JOURNAL_SOURCE &source, int64_t offset, void *p, size_t n)
{
    return source.read(offset, p, n) == static_cast<long>(n);
}

// Whether every byte from offset to the end is zero: what a file system shows of a record
// whose length reached the disk before its bytes did.
bool zeros_to_end(const JOURNAL_SOURCE &source, int64_t offset)
{
    std::vector<unsigned char> piece(READ_PIECE);
    while (offset < source.size) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(piece.size()), source.size - offset));
        if (!read_whole(source, offset, piece.data(), n)) return false;
        for (size_t i = 0; i < n; i++)
            if (piece[i]) return false;
        offset += static_cast<int64_t>(n);
    }
    return true;
}

// Runs the checksum over the n bytes at offset, reading them in pieces; the first keep bytes
// are copied to keep_to. Returns false when they can't be read.
bool checksum_range(const JOURNAL_SOURCE &source, int64_t offset, uint64_t n, uint32_t *crc,
                    unsigned char *keep_to, size_t keep)
{
    std::vector<unsigned char> piece(static_cast<size_t>(std::min<uint64_t>(n, READ_PIECE)));
    uint64_t done = 0;
    while (done < n) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, piece.size()));
        if (!read_whole(source, offset + static_cast<int64_t>(done), piece.data(), want))
            return false;
        *crc = journal_crc32(*crc, piece.data(), want);
        if (done < keep) memcpy(keep_to + done, piece.data(), std::min<size_t>(want, keep - done));
        done += want;
    }
    return true;
}

// Reads the record at offset, checking its length against the journal and its checksum; a
// record that fails with nothing behind it is one the writer never finished.
FRAME_RESULT read_frame(const JOURNAL_SOURCE &source, int64_t offset, FRAME *frame)
{
    if (offset >= source.size) return FRAME_END;
    if (source.size - offset < JOURNAL_RECORD_FRAMING) return FRAME_CUT;

    unsigned char head[5];
    if (!read_whole(source, offset, head, sizeof(head))) return FRAME_BAD;
    frame->kind   = head[0];
    frame->length = get_u32(head + 1);
    frame->end    = offset + JOURNAL_RECORD_FRAMING + static_cast<int64_t>(frame->length);
    if (frame->end > source.size) return FRAME_CUT;

    const size_t keep = frame->kind == JOURNAL_RECORD_ADD
                            ? std::min<size_t>(frame->length, ADD_FIXED_SIZE)
                            : std::min<size_t>(frame->length, SMALL_RECORD_MAX);
    frame->payload.assign(keep, 0);
    uint32_t crc = journal_crc32(0, head, sizeof(head));
    unsigned char stored[4];
    if (!checksum_range(source, offset + 5, frame->length, &crc, frame->payload.data(), keep) ||
        !read_whole(source, frame->end - 4, stored, sizeof(stored)))
        return FRAME_BAD;
    if (crc == get_u32(stored)) return FRAME_READ;
    // Nothing but zeros behind it: the file grew before the record's bytes reached the disk.
    return frame->end == source.size || zeros_to_end(source, frame->end) ? FRAME_CUT : FRAME_BAD;
}

// Reads a base record's payload into base. Returns false when it makes no sense.
bool parse_base(const FRAME &frame, JOURNAL_BASE *base)
{
    if (frame.length < BASE_FIXED_SIZE || frame.length > SMALL_RECORD_MAX) return false;
    const unsigned char *p = frame.payload.data();
    base->titled           = p[0];
    base->stamped          = p[1];
    base->stamp.size       = static_cast<int64_t>(get_u64(p + 2));
    base->stamp.time_ns    = static_cast<int64_t>(get_u64(p + 10));
    base->checksum         = get_u32(p + 18);
    p += 22;
    for (int32_t &count : base->counts) {
        count = static_cast<int32_t>(get_u32(p));
        if (count < 0 || count > COMMENTARY_MAX_VOICES) return false;
        p += 4;
    }
    if (!tags_end(p)) return false;
    memcpy(base->title, p, COMMENTARY_TITLE_SIZE);
    memcpy(base->author, p + COMMENTARY_TITLE_SIZE, COMMENTARY_AUTHOR_SIZE);
    memcpy(base->comment, p + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE,
           COMMENTARY_COMMENT_SIZE);
    p += TAGS_SIZE;
    const uint32_t path_size = get_u32(p);
    p += 4;
    if (path_size != frame.length - BASE_FIXED_SIZE) return false;
    base->path.assign(reinterpret_cast<const char *>(p), path_size);
    if (base->titled > 1 || base->stamped > 1 || base->path.find('\0') != std::string::npos)
        return false;
    return base->titled ? !base->path.empty() : base->path.empty() && !base->stamped;
}

// The event, layout and frame count of an Add record; false when they make no sense
// together with the record's length.
struct ADD_LAYOUT {
    int event, bits, stereo;
    int32_t freq;
    uint32_t frames;
};
bool parse_add(const FRAME &frame, ADD_LAYOUT *add)
{
    if (frame.length < ADD_FIXED_SIZE) return false;
    const unsigned char *p = frame.payload.data();
    *add = {p[0], p[1], p[2], static_cast<int32_t>(get_u32(p + 3)), get_u32(p + 7)};
    if (add->event >= COMMENTARY_EVENT_COUNT || (add->bits != 8 && add->bits != 16) ||
        add->stereo > 1 || add->frames > INT_MAX)
        return false;
    return sound_bytes(add->bits, add->stereo, add->frames) == frame.length - ADD_FIXED_SIZE;
}

// The event and clip of a Delete record.
bool parse_delete(const FRAME &frame, int *event, uint32_t *clip)
{
    if (frame.length != DELETE_SIZE) return false;
    *event = frame.payload[0];
    *clip  = get_u32(frame.payload.data() + 1);
    return *event < COMMENTARY_EVENT_COUNT;
}

// The event and the two places of a Move record.
bool parse_move(const FRAME &frame, int *event, uint32_t *from, uint32_t *to)
{
    if (frame.length != MOVE_SIZE) return false;
    *event = frame.payload[0];
    *from  = get_u32(frame.payload.data() + 1);
    *to    = get_u32(frame.payload.data() + 5);
    return *event < COMMENTARY_EVENT_COUNT;
}

// The file a Save record names.
bool parse_save(const FRAME &frame, JOURNAL_SAVE *save)
{
    if (frame.length < SAVE_FIXED_SIZE || frame.length > SMALL_RECORD_MAX) return false;
    const unsigned char *p = frame.payload.data();
    save->size             = static_cast<int64_t>(get_u64(p));
    save->checksum         = get_u32(p + 8);
    const uint32_t n       = get_u32(p + 12);
    if (n == 0 || n != frame.length - SAVE_FIXED_SIZE || save->size < 0) return false;
    save->path.assign(reinterpret_cast<const char *>(p + SAVE_FIXED_SIZE), n);
    return save->path.find('\0') == std::string::npos;
}

// Reads the stop slot: sets summary's stopped and stop_time. A slot that is neither zeros nor
// a time whose checksum holds was caught being written over: recording stopped, time unknown.
// Returns false for a journal whose making never finished.
bool read_slot(const JOURNAL_SOURCE &source, JOURNAL_SUMMARY *summary)
{
    unsigned char slot[JOURNAL_SLOT_SIZE];
    if (!read_whole(source, JOURNAL_HEADER_SIZE, slot, sizeof(slot))) return true;
    if (std::all_of(slot, slot + sizeof(slot), [](unsigned char b) { return b == 0; })) return true;
    if (std::all_of(slot, slot + sizeof(slot), [](unsigned char b) { return b == 0xFF; }))
        return false;
    summary->stopped = 1;
    if (journal_crc32(0, slot, 8) == get_u32(slot + 8))
        summary->stop_time = static_cast<int64_t>(get_u64(slot));
    return true;
}

// Whether the header is this version's; sets *other when it is a journal of another version.
bool header_reads(const JOURNAL_SOURCE &source, bool *other)
{
    const std::string expected = journal_header();
    unsigned char header[JOURNAL_HEADER_SIZE];
    *other = false;
    if (!read_whole(source, 0, header, sizeof(header))) return false;
    if (memcmp(header, expected.data(), sizeof(header)) == 0) return true;
    *other = memcmp(header, JOURNAL_MAGIC, 8) == 0 &&
             journal_crc32(0, header, 12) == get_u32(header + 12);
    return false;
}

// The changes of a journal applied to the clips of each event: every clip is one from the
// base or one the journal added.
struct CLIP_ENTRY {
    SAMPLE *sample;
    bool from_base;
};
using EVENT_CLIPS = std::array<std::vector<CLIP_ENTRY>, COMMENTARY_EVENT_COUNT>;

// Destroys the samples of the clips that the entries hold.
void destroy_clips(EVENT_CLIPS &clips)
{
    for (auto &event : clips)
        for (CLIP_ENTRY &clip : event)
            if (clip.sample) destroy_sample(clip.sample);
}

// Reads an Add record's sound data straight into a new sample and checks the record's
// checksum. Returns the sample, or null.
SAMPLE *read_added_sample(const JOURNAL_SOURCE &source, int64_t offset, const FRAME &frame,
                          const ADD_LAYOUT &add)
{
    SAMPLE *spl = create_sample(add.bits, add.stereo, add.freq, static_cast<int>(add.frames));
    if (!spl) return nullptr;
    const size_t bytes = frame.length - ADD_FIXED_SIZE;
    unsigned char head[5 + ADD_FIXED_SIZE], stored[4];
    uint32_t crc = 0;
    if (!read_whole(source, offset, head, sizeof(head)) ||
        (bytes &&
         !read_whole(source, offset + static_cast<int64_t>(sizeof(head)), spl->data, bytes)) ||
        !read_whole(source, frame.end - 4, stored, sizeof(stored))) {
        destroy_sample(spl);
        return nullptr;
    }
    crc = journal_crc32(crc, head, sizeof(head));
    crc = journal_crc32(crc, spl->data, bytes);
    if (crc != get_u32(stored)) {
        destroy_sample(spl);
        return nullptr;
    }
    return spl;
}

} // namespace

// Slicing by eight: eight table look-ups for every eight bytes.
uint32_t journal_crc32(uint32_t crc, const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    const auto &t = crc_tables;
    crc           = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t a = crc ^ get_u32(p);
        const uint32_t b = get_u32(p + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    }
    for (; n > 0; n--, p++)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string journal_header()
{
    std::string header(JOURNAL_MAGIC, 8);
    put_u32(header, JOURNAL_VERSION);
    put_u32(header, journal_crc32(0, header.data(), header.size()));
    return header;
}

std::string journal_stop_slot(int64_t time_ns)
{
    std::string slot;
    if (time_ns == 0) return std::string(JOURNAL_SLOT_SIZE, '\0');
    put_u64(slot, static_cast<uint64_t>(time_ns));
    put_u32(slot, journal_crc32(0, slot.data(), slot.size()));
    put_u32(slot, 0);
    return slot;
}

std::string journal_making_slot()
{
    return std::string(JOURNAL_SLOT_SIZE, '\xFF');
}

std::string journal_base_record(const JOURNAL_BASE &base)
{
    std::string payload;
    payload += static_cast<char>(base.titled ? 1 : 0);
    payload += static_cast<char>(base.stamped ? 1 : 0);
    put_u64(payload, static_cast<uint64_t>(base.stamp.size));
    put_u64(payload, static_cast<uint64_t>(base.stamp.time_ns));
    put_u32(payload, base.checksum);
    for (int32_t count : base.counts)
        put_u32(payload, static_cast<uint32_t>(count));
    payload.append(base.title, COMMENTARY_TITLE_SIZE);
    payload.append(base.author, COMMENTARY_AUTHOR_SIZE);
    payload.append(base.comment, COMMENTARY_COMMENT_SIZE);
    put_u32(payload, static_cast<uint32_t>(base.path.size()));
    payload += base.path;
    return whole_record(JOURNAL_RECORD_BASE, payload);
}

std::string journal_delete_record(int event, int clip)
{
    std::string payload(1, static_cast<char>(event));
    put_u32(payload, static_cast<uint32_t>(clip));
    return whole_record(JOURNAL_RECORD_DELETE, payload);
}

std::string journal_tags_record(const char *title, const char *author, const char *comment)
{
    std::string payload(title, COMMENTARY_TITLE_SIZE);
    payload.append(author, COMMENTARY_AUTHOR_SIZE);
    payload.append(comment, COMMENTARY_COMMENT_SIZE);
    return whole_record(JOURNAL_RECORD_TAGS, payload);
}

std::string journal_move_record(int event, int from, int to)
{
    std::string payload(1, static_cast<char>(event));
    put_u32(payload, static_cast<uint32_t>(from));
    put_u32(payload, static_cast<uint32_t>(to));
    return whole_record(JOURNAL_RECORD_MOVE, payload);
}

std::string journal_save_record(const std::string &path, int64_t size, uint32_t checksum)
{
    std::string payload;
    put_u64(payload, static_cast<uint64_t>(size));
    put_u32(payload, checksum);
    put_u32(payload, static_cast<uint32_t>(path.size()));
    payload += path;
    return whole_record(JOURNAL_RECORD_SAVE, payload);
}

// The head carries the layout; the checksum covers head and data alike.
int journal_add_record(int event, const SAMPLE *spl, JOURNAL_ADD_RECORD *record)
{
    if (!spl || (spl->bits != 8 && spl->bits != 16) || spl->len > INT_MAX) return 0;
    const uint64_t bytes = sound_bytes(spl->bits, spl->stereo, spl->len);
    if (bytes > 0xFFFFFFFFull - ADD_FIXED_SIZE) return 0;

    std::string fixed(1, static_cast<char>(event));
    fixed += static_cast<char>(spl->bits);
    fixed += static_cast<char>(spl->stereo ? 1 : 0);
    put_u32(fixed, static_cast<uint32_t>(spl->freq));
    put_u32(fixed, static_cast<uint32_t>(spl->len));
    record->head = record_head(JOURNAL_RECORD_ADD, ADD_FIXED_SIZE + bytes) + fixed;
    record->data = spl->data;
    record->size = static_cast<size_t>(bytes);
    uint32_t crc = journal_crc32(0, record->head.data(), record->head.size());
    crc          = journal_crc32(crc, record->data, record->size);
    record->tail.clear();
    put_u32(record->tail, crc);
    return 1;
}

// Header, slot, base, then change after change, each checked against the clip counts that the
// changes before it leave. Everything up to the end of the first change was one write: a
// header that does not read, or a base or first change that does not, is that write cut short
// by a power cut, not damage (unless a whole base stands behind a header that is wrong). A
// journal whose slot says it is still being made holds nothing either.
void journal_scan(const JOURNAL_SOURCE &source, JOURNAL_SUMMARY *summary)
{
    *summary            = JOURNAL_SUMMARY{};
    summary->condition  = JOURNAL_DAMAGED;
    summary->whole_size = 0;

    FRAME frame;
    bool other = false;
    if (!header_reads(source, &other)) {
        if (other)
            summary->condition = JOURNAL_OTHER_VERSION;
        else if (read_frame(source, JOURNAL_RECORDS_START, &frame) != FRAME_READ ||
                 frame.kind != JOURNAL_RECORD_BASE)
            summary->condition = JOURNAL_EMPTY;
        return;
    }
    if (!read_slot(source, summary)) {
        summary->condition = JOURNAL_EMPTY;
        return;
    }

    int64_t offset = JOURNAL_RECORDS_START;
    int32_t counts[COMMENTARY_EVENT_COUNT];
    for (;;) {
        const FRAME_RESULT result = read_frame(source, offset, &frame);
        const bool first_write    = !summary->base_read || summary->changes == 0;
        if (result == FRAME_BAD && !first_write) return;
        if (result == FRAME_CUT || result == FRAME_BAD || (result == FRAME_END && first_write))
            summary->lost = 1;
        if (result != FRAME_READ) break;

        if (!summary->base_read) {
            if (frame.kind != JOURNAL_RECORD_BASE || !parse_base(frame, &summary->base)) return;
            summary->base_read = 1;
            memcpy(counts, summary->base.counts, sizeof(counts));
            offset = frame.end;
            continue;
        }
        summary->saved = 0;
        if (frame.kind == JOURNAL_RECORD_ADD) {
            ADD_LAYOUT add;
            if (!parse_add(frame, &add) || counts[add.event] >= COMMENTARY_MAX_VOICES) return;
            counts[add.event]++;
            summary->changes++;
        } else if (frame.kind == JOURNAL_RECORD_DELETE) {
            int event;
            uint32_t clip;
            if (!parse_delete(frame, &event, &clip) || clip >= static_cast<uint32_t>(counts[event]))
                return;
            counts[event]--;
            summary->changes++;
        } else if (frame.kind == JOURNAL_RECORD_TAGS) {
            if (frame.length != TAGS_SIZE || !tags_end(frame.payload.data())) return;
            summary->changes++;
        } else if (frame.kind == JOURNAL_RECORD_MOVE) {
            int event;
            uint32_t from, to;
            if (!parse_move(frame, &event, &from, &to) ||
                from >= static_cast<uint32_t>(counts[event]) ||
                to >= static_cast<uint32_t>(counts[event]))
                return;
            summary->changes++;
        } else if (frame.kind == JOURNAL_RECORD_SAVE && summary->changes > 0) {
            if (!parse_save(frame, &summary->save)) return;
            summary->saved = 1;
        } else {
            return;
        }
        offset = summary->whole_size = frame.end;
    }
    if (summary->changes > 0 || summary->lost)
        summary->condition = summary->lost ? JOURNAL_CUT_SHORT : JOURNAL_WHOLE;
    else
        summary->condition = JOURNAL_EMPTY;
}

// Walks the changes again, now making the samples, on the base's clips or on stand-ins for
// them, and builds the result from what is left.
COMMENTARY *journal_rebuild(const JOURNAL_SOURCE &source, const JOURNAL_SUMMARY &summary,
                            COMMENTARY *base, int *on_base)
{
    const JOURNAL_BASE &start = summary.base;
    if (base) {
        for (int e = 0; e < COMMENTARY_EVENT_COUNT && base; e++) {
            if (base->events[e].voice_count == start.counts[e]) continue;
            commentary_destroy(base);
            base = nullptr;
        }
    }
    *on_base = base != nullptr;

    EVENT_CLIPS clips;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        for (int i = 0; i < start.counts[e]; i++)
            clips[e].push_back({base ? base->events[e].voices[i].sample : nullptr, true});
        if (base) base->events[e].voice_count = 0;
    }
    char tags[TAGS_SIZE];
    memcpy(tags, start.title, COMMENTARY_TITLE_SIZE);
    memcpy(tags + COMMENTARY_TITLE_SIZE, start.author, COMMENTARY_AUTHOR_SIZE);
    memcpy(tags + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE, start.comment,
           COMMENTARY_COMMENT_SIZE);

    // On any failure the clips taken from the base go with everything else.
    auto fail = [&]() -> COMMENTARY * {
        destroy_clips(clips);
        if (base) commentary_destroy(base);
        return nullptr;
    };

    FRAME frame;
    int64_t offset = JOURNAL_RECORDS_START;
    if (!summary.base_read || read_frame(source, offset, &frame) != FRAME_READ) return fail();
    offset = frame.end;
    for (int change = 0; change < summary.changes; change++) {
        if (read_frame(source, offset, &frame) != FRAME_READ) return fail();
        if (frame.kind == JOURNAL_RECORD_SAVE) {
            change--; // no change
        } else if (frame.kind == JOURNAL_RECORD_ADD) {
            ADD_LAYOUT add;
            if (!parse_add(frame, &add) || clips[add.event].size() >= COMMENTARY_MAX_VOICES)
                return fail();
            SAMPLE *spl = read_added_sample(source, offset, frame, add);
            if (!spl) return fail();
            clips[add.event].push_back({spl, false});
        } else if (frame.kind == JOURNAL_RECORD_DELETE) {
            int event;
            uint32_t clip;
            if (!parse_delete(frame, &event, &clip) || clip >= clips[event].size()) return fail();
            if (clips[event][clip].sample) destroy_sample(clips[event][clip].sample);
            clips[event].erase(clips[event].begin() + clip);
        } else if (frame.kind == JOURNAL_RECORD_MOVE) {
            int event;
            uint32_t from, to;
            if (!parse_move(frame, &event, &from, &to) || from >= clips[event].size() ||
                to >= clips[event].size())
                return fail();
            const CLIP_ENTRY moved = clips[event][from];
            clips[event].erase(clips[event].begin() + from);
            clips[event].insert(clips[event].begin() + to, moved);
        } else if (frame.kind == JOURNAL_RECORD_TAGS && frame.length == TAGS_SIZE &&
                   tags_end(frame.payload.data())) {
            memcpy(tags, frame.payload.data(), TAGS_SIZE);
        } else {
            return fail();
        }
        offset = frame.end;
    }

    COMMENTARY *result = base ? base : commentary_create();
    if (!result) return fail();
    memcpy(result->title, tags, COMMENTARY_TITLE_SIZE);
    memcpy(result->author, tags + COMMENTARY_TITLE_SIZE, COMMENTARY_AUTHOR_SIZE);
    memcpy(result->comment, tags + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE,
           COMMENTARY_COMMENT_SIZE);
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        int n = 0;
        for (const CLIP_ENTRY &clip : clips[e])
            if (base || !clip.from_base) result->events[e].voices[n++].sample = clip.sample;
        result->events[e].voice_count = n;
    }
    return result;
}
