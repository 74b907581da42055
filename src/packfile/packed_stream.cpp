// Allegro's packed files, written and read by the editor's own LZSS coder.
//
// What Allegro's packer (lzss.c) fixes, and what both sides here keep to:
//  - a ring of 4096 bytes whose first 4078 bytes are zero at the start; the first byte of the
//    stream goes to ring position 4078 (4096 - 18), and positions 4078 to 4095 hold nothing
//    defined until the stream has filled them;
//  - a flag byte before every eight items, its lowest bit for the first item: a set bit is a
//    literal byte, a clear bit a pair of two bytes;
//  - a pair names an absolute ring position p and a length n from 3 to 18: the first byte is
//    p's low eight bits, the second p's high four bits in its high nibble and n - 3 in its low
//    nibble. The unpacker copies byte by byte from p on, so a pair may overlap what it writes;
//  - the last group holds only the items there are: the stream simply ends.
//
// The packer keeps the stream as absolute positions in a window that starts with the ring's
// 4078 zero bytes, so that a position's ring position is its value modulo 4096. It finds
// matches in hash chains of bounded depth and parses lazily: a match is put off by one byte
// when the next byte starts a longer one.
//
// The unpacker keeps no ring of its own: the ring is the last 4096 bytes unpacked, which lie
// right before the next byte (in the reader's buffer during a large read, otherwise in our
// own buffer after a copy of them), so that a pair is a copy from some distance back.
// Positions not yet written read zero, as the history starts out. Whole groups are unpacked
// with word-wide loads and stores that may run past the item, into room kept for it; near
// the end of the input the items go one at a time, as Allegro's unpacker takes them.
#include "packfile/packed_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_access.h"
#include "packfile/packfile_path.h"

namespace {

// clang-format off
constexpr int RING_SIZE     = 4096;                   // the ring of the format
constexpr int MIN_MATCH     = 3;                      // shortest pair
constexpr int MAX_MATCH     = 18;                     // longest pair
constexpr int RING_START    = RING_SIZE - MAX_MATCH;  // ring position of the first byte
constexpr int MAX_DISTANCE  = RING_SIZE - 1;          // farthest pair we make
constexpr int GROUP_BYTES   = 1 + 8 * 2;              // largest group: flag and eight pairs
constexpr int GROUP_READ    = 1 + 7 * 2 + 8;          // bytes unpacking a group may load

constexpr int HASH_BITS     = 15;                     // heads of the hash chains
constexpr int CHAIN_DEPTH   = 24;                     // candidates looked at per position
constexpr int WINDOW_BLOCK  = 1 << 16;                // bytes taken in between two slides
constexpr int WINDOW_SIZE   = RING_SIZE + WINDOW_BLOCK;
constexpr int WINDOW_PAD    = 32;                     // room for word-wide loads at the end
constexpr int OUT_SIZE      = 1 << 16;                // packed bytes gathered per write
constexpr int32_t NO_POS    = -(1 << 29);             // empty chain
constexpr int32_t REBASE_AT = 1 << 30;                // positions are moved back from here

constexpr int IN_SIZE       = 1 << 16;                // packed bytes read at a time
constexpr int PLAIN_SIZE    = 1 << 16;                // bytes unpacked in between two slides
constexpr int PAIR_WRITE    = 32;                     // bytes a pair's copy may write
constexpr int PLAIN_PAD     = 7 * MAX_MATCH + PAIR_WRITE; // room for a whole group at the end
constexpr int PLAIN_HISTORY = RING_SIZE;              // bytes a pair may reach back
constexpr long DIRECT_MIN   = 1 << 14;                // reads unpacked into the caller's bytes
// clang-format on

const unsigned char PACK_SIGNATURE[4] = {'s', 'l', 'h', '!'};

// For a pair distance of 2 to 7, the least multiple of it that is at least 8.
constexpr long REPEAT_STEP[8] = {0, 0, 8, 9, 8, 10, 12, 14};

// Loads eight bytes as they lie in memory.
inline uint64_t load64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Number of equal leading bytes of a and b, up to limit (at most 24; both may be read up to
// 24 bytes).
inline int common_length(const unsigned char *a, const unsigned char *b, int limit)
{
    int n = 0;
    while (n < limit) {
        const uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff) {
            n += __builtin_ctzll(diff) / 8;
            break;
        }
        n += 8;
    }
    return n < limit ? n : limit;
}

/* ---------------------------------------------------------------------------------------- */
/*  Packing                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// A match: where it starts (absolute position) and how long it is (0 for none).
struct MATCH {
    int32_t from;
    int length;
};

// The packer's whole state: the window, the hash chains and the packed bytes not yet written.
struct PACKER {
    int fd;
    int failed;                   // a write to fd failed
    int32_t base;                 // absolute position of window[0]
    int32_t pos;                  // next position to pack
    int32_t end;                  // end of the bytes taken
    int32_t inserted;             // positions below this are in the chains
    int32_t head[1 << HASH_BITS]; // newest position of each hash
    int32_t prev[RING_SIZE];      // older position of the same hash
    unsigned char window[WINDOW_SIZE + WINDOW_PAD];
    unsigned char out[OUT_SIZE + GROUP_BYTES];
    int out_length;
    int flag_at; // where the open group's flag byte is
    int items;   // items in the open group
};

// The chain that the three bytes at p belong to.
inline uint32_t hash_at(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return ((v & 0xFFFFFFu) * 2654435761u) >> (32 - HASH_BITS);
}

// Puts every position below limit into its chain.
inline void insert_upto(PACKER *pk, int32_t limit)
{
    for (int32_t p = pk->inserted; p < limit; p++) {
        const uint32_t h              = hash_at(pk->window + (p - pk->base));
        pk->prev[p & (RING_SIZE - 1)] = pk->head[h];
        pk->head[h]                   = p;
    }
    if (limit > pk->inserted) pk->inserted = limit;
}

// The longest match for the bytes at position p within reach of a pair.
MATCH find_match(const PACKER *pk, int32_t p)
{
    MATCH best     = {0, 0};
    const int room = std::min<int32_t>(MAX_MATCH, pk->end - p);
    if (room < MIN_MATCH) return best;

    const unsigned char *here = pk->window + (p - pk->base);
    int best_length           = MIN_MATCH - 1;
    int32_t c                 = pk->head[hash_at(here)];
    for (int depth = 0; depth < CHAIN_DEPTH && p - c <= MAX_DISTANCE; depth++) {
        const unsigned char *there = pk->window + (c - pk->base);
        if (there[best_length] == here[best_length]) {
            const int length = common_length(here, there, room);
            if (length > best_length) {
                best_length = length;
                best        = {c, length};
                if (length == room) break;
            }
        }
        c = pk->prev[c & (RING_SIZE - 1)];
    }
    return best;
}

// Writes the packed bytes gathered so far. Returns 0 on failure.
int flush_out(PACKER *pk)
{
    if (pk->out_length && !pk->failed &&
        !file_descriptor_write_all(pk->fd, pk->out, pk->out_length))
        pk->failed = 1;
    pk->out_length = 0;
    return !pk->failed;
}

// Opens a group when none is open and returns the bit of the next item in its flag byte.
inline int next_item_bit(PACKER *pk)
{
    if (pk->items == 0) {
        pk->flag_at          = pk->out_length++;
        pk->out[pk->flag_at] = 0;
    }
    return 1 << pk->items;
}

// Closes the group after its eighth item, writing the packed bytes out when enough gathered.
inline void end_item(PACKER *pk)
{
    if (++pk->items == 8) {
        pk->items = 0;
        if (pk->out_length >= OUT_SIZE) flush_out(pk);
    }
}

// Adds a literal byte.
inline void put_literal(PACKER *pk, unsigned char c)
{
    const int bit = next_item_bit(pk);
    pk->out[pk->flag_at] |= static_cast<unsigned char>(bit);
    pk->out[pk->out_length++] = c;
    end_item(pk);
}

// Adds a pair for the match m.
inline void put_pair(PACKER *pk, MATCH m)
{
    next_item_bit(pk);
    const int ring            = m.from & (RING_SIZE - 1);
    pk->out[pk->out_length++] = static_cast<unsigned char>(ring);
    pk->out[pk->out_length++] =
        static_cast<unsigned char>(((ring >> 4) & 0xF0) | (m.length - MIN_MATCH));
    end_item(pk);
}

// Packs the bytes taken so far; all of them when final, otherwise those that still have a
// full match length of bytes behind them.
void pack_window(PACKER *pk, bool final)
{
    const int32_t limit = final ? pk->end : pk->end - MAX_MATCH;
    bool have_next      = false;
    MATCH next          = {0, 0};

    while (pk->pos < limit) {
        const int32_t p = pk->pos;
        insert_upto(pk, std::min(p, pk->end - 2));
        MATCH m   = have_next ? next : find_match(pk, p);
        have_next = false;

        if (m.length < MIN_MATCH) {
            put_literal(pk, pk->window[p - pk->base]);
            pk->pos = p + 1;
            continue;
        }
        if (m.length < MAX_MATCH && p + 1 < limit) {
            insert_upto(pk, std::min(p + 1, pk->end - 2));
            next = find_match(pk, p + 1);
            if (next.length > m.length) {
                put_literal(pk, pk->window[p - pk->base]);
                pk->pos   = p + 1;
                have_next = true;
                continue;
            }
        }
        put_pair(pk, m);
        pk->pos = p + m.length;
    }
}

// Moves every position back by delta (a multiple of the ring's size, so that ring positions
// stay), before they grow out of range.
void rebase(PACKER *pk, int32_t delta)
{
    for (int32_t &p : pk->head)
        p = p - delta < -RING_SIZE ? NO_POS : p - delta;
    for (int32_t &p : pk->prev)
        p = p - delta < -RING_SIZE ? NO_POS : p - delta;
    pk->base -= delta;
    pk->pos -= delta;
    pk->end -= delta;
    pk->inserted -= delta;
}

// Packs what the full window allows and keeps only the bytes that pairs may still reach.
void slide_window(PACKER *pk)
{
    pack_window(pk, false);
    const int32_t keep_from = pk->pos - RING_SIZE;
    memmove(pk->window, pk->window + (keep_from - pk->base), pk->end - keep_from);
    pk->base = keep_from;
    if (pk->end > REBASE_AT) rebase(pk, pk->base & ~(RING_SIZE - 1));
}

// Takes n bytes of the stream.
void take_bytes(PACKER *pk, const unsigned char *p, long n)
{
    while (n > 0) {
        if (pk->end - pk->base == WINDOW_SIZE) slide_window(pk);
        const long room  = WINDOW_SIZE - (pk->end - pk->base);
        const long chunk = n < room ? n : room;
        memcpy(pk->window + (pk->end - pk->base), p, chunk);
        pk->end += static_cast<int32_t>(chunk);
        p += chunk;
        n -= chunk;
    }
}

// Makes a packer for fd whose ring holds the zero bytes that the format starts with.
PACKER *create_packer(int fd)
{
    auto *pk = static_cast<PACKER *>(calloc(1, sizeof(PACKER)));
    if (!pk) return nullptr;
    pk->fd = fd;
    for (int32_t &p : pk->head)
        p = NO_POS;
    pk->base = 0;
    pk->pos = pk->end = RING_START;
    pk->inserted      = 0;
    return pk;
}

// The packfile's callbacks for writing.
int packer_fclose(void *userdata)
{
    auto *pk = static_cast<PACKER *>(userdata);
    pack_window(pk, true);
    pk->items = 0;
    flush_out(pk);
    const int failed = pk->failed;
    file_descriptor_close(pk->fd);
    free(pk);
    if (failed && !errno) errno = EIO;
    return failed ? EOF : 0;
}

int packer_putc(int c, void *userdata)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    take_bytes(static_cast<PACKER *>(userdata), &byte, 1);
    return byte;
}

long packer_fwrite(const void *p, long n, void *userdata)
{
    if (n <= 0) return 0;
    take_bytes(static_cast<PACKER *>(userdata), static_cast<const unsigned char *>(p), n);
    return n;
}

int packer_ferror(void *userdata)
{
    return static_cast<PACKER *>(userdata)->failed;
}

int no_getc(void *)
{
    return EOF;
}
int no_ungetc(int, void *)
{
    return EOF;
}
long no_fread(void *, long, void *)
{
    return 0;
}
int no_putc(int, void *)
{
    return EOF;
}
long no_fwrite(const void *, long, void *)
{
    return 0;
}
int no_fseek(void *, int)
{
    return -1;
}
int writer_feof(void *)
{
    return 0;
}

const PACKFILE_VTABLE packer_vtable = {
    packer_fclose, no_getc,  no_ungetc,   no_fread,      packer_putc,
    packer_fwrite, no_fseek, writer_feof, packer_ferror,
};

/* ---------------------------------------------------------------------------------------- */
/*  Unpacking                                                                               */
/* ---------------------------------------------------------------------------------------- */

// The unpacker's whole state: the packed bytes read ahead, the unpacked bytes with the ring's
// history in front of them, and where the reader is.
struct UNPACKER {
    int fd;
    PACKED_INPUT_WATCH watch; // sees what is read from fd, when set
    int failed;               // a read from fd failed
    int ended;                // the packed stream has run out
    int file_end;             // the file has no more bytes
    int ring_base;            // ring position of plain[PLAIN_HISTORY]
    unsigned flags;           // the open group's flags, as Allegro keeps them
    int pushed;               // a byte put back by ungetc, or EOF
    unsigned char in[IN_SIZE];
    long in_pos, in_length;
    unsigned char plain[PLAIN_HISTORY + PLAIN_SIZE + PLAIN_PAD];
    long read_pos; // next byte for the reader
    long done;     // end of the unpacked bytes
};

// Reads more packed bytes, keeping those not yet used. Returns 0 at the end or on failure.
int fill_input(UNPACKER *u)
{
    if (u->ended || u->file_end) return 0;
    const long left = u->in_length - u->in_pos;
    memmove(u->in, u->in + u->in_pos, left);
    u->in_pos      = 0;
    u->in_length   = left;
    const long got = file_descriptor_read(u->fd, u->in + left, IN_SIZE - left);
    if (got > 0 && u->watch.see) u->watch.see(u->watch.context, u->in + left, got);
    if (got < 0) u->failed = 1;
    if (got <= 0) {
        u->file_end = 1;
        return 0;
    }
    u->in_length += got;
    return 1;
}

// The next packed byte, or EOF when the stream has run out (which ends the unpacking).
inline int next_packed(UNPACKER *u)
{
    if (u->in_pos == u->in_length && !fill_input(u)) {
        u->ended = 1;
        return EOF;
    }
    return u->in[u->in_pos++];
}

// Where unpacked bytes go: a buffer whose bytes before done hold at least the ring's history,
// and the ring position of the buffer's first byte (taken modulo the ring's size).
struct OUTPUT {
    unsigned char *bytes;
    long done;   // end of the unpacked bytes
    long origin; // ring position of bytes[0]
};

// Copies length bytes from distance bytes back to to, as if byte by byte, as the format wants:
// a source that overlaps the copy repeats its first distance bytes. Writes up to PAIR_WRITE
// bytes; those past length are overwritten by the items that follow.
inline void copy_pair(unsigned char *to, long distance, int length)
{
    const unsigned char *from = to - distance;
    if (distance >= 16) {
        // Each piece's source is written before the piece is read.
        memcpy(to, from, 16);
        if (length > 16) memcpy(to + 16, from + 16, 16);
    } else if (distance == 1) {
        const uint64_t run = from[0] * 0x0101010101010101ull;
        memcpy(to, &run, 8);
        memcpy(to + 8, &run, 8);
        memcpy(to + 16, &run, 8);
    } else {
        // A short distance repeats a pattern: its first eight bytes go one by one, the rest
        // word by word from a multiple of the distance at least eight back.
        long step = distance;
        if (distance < 8) {
            for (int k = 0; k < 8; k++)
                to[k] = from[k];
            step = REPEAT_STEP[distance];
        } else {
            memcpy(to, from, 8);
        }
        memcpy(to + 8, to + 8 - step, 8);
        memcpy(to + 16, to + 16 - step, 8);
    }
}

// How far back from the byte at ring position at the pair's ring position ring lies: 1 to
// 4096, where 4096 is the byte the ring holds at at itself.
inline long pair_distance(uintptr_t at, unsigned ring)
{
    return static_cast<long>(((at - ring - 1) & (RING_SIZE - 1)) + 1);
}

// Unpacks whole groups from in into out while the input holds all that a group may load
// (GROUP_READ bytes) and out is below limit. The ring position of out is (out + ring_bias) modulo
// the ring's size. Advances in and out past what was unpacked.
void unpack_groups(const unsigned char *&in, const unsigned char *in_end, unsigned char *&out,
                   const unsigned char *limit, uintptr_t ring_bias)
{
    const unsigned char *i = in;
    unsigned char *o       = out;
    while (in_end - i >= GROUP_READ && o < limit) {
        unsigned flags = *i++; // a set bit is a literal; items already done are shifted out
        if (flags == 0xFF) [[likely]] {
            // Eight literals, the most common group of all.
            memcpy(o, i, 8);
            o += 8;
            i += 8;
            continue;
        }
        if (flags == 0) {
            // Eight pairs, as in silence.
            for (int item = 0; item < 8; item++) {
                const unsigned ring = i[0] | ((i[1] & 0xF0u) << 4);
                const int length    = (i[1] & 0x0F) + MIN_MATCH;
                copy_pair(o, pair_distance(reinterpret_cast<uintptr_t>(o) + ring_bias, ring),
                          length);
                o += length;
                i += 2;
            }
            continue;
        }
        int left = 8; // items of the group not yet done
        for (;;) {
            // The literals before the next pair go as one word.
            const int run = std::countr_zero(~flags);
            memcpy(o, i, 8);
            o += run;
            i += run;
            left -= run;
            if (left == 0) break;
            flags >>= run + 1;

            const unsigned ring = i[0] | ((i[1] & 0xF0u) << 4);
            const int length    = (i[1] & 0x0F) + MIN_MATCH;
            copy_pair(o, pair_distance(reinterpret_cast<uintptr_t>(o) + ring_bias, ring), length);
            o += length;
            i += 2;
            if (--left == 0) break;
        }
    }
    in  = i;
    out = o;
}

// Unpacks items into o until at least limit bytes are there or the stream runs out; writes
// stay below limit + PLAIN_PAD.
void unpack_items(UNPACKER *u, OUTPUT &o, long limit)
{
    const uintptr_t ring_bias =
        static_cast<uintptr_t>(o.origin) - reinterpret_cast<uintptr_t>(o.bytes);
    unsigned flags = u->flags;
    while (o.done < limit) {
        // Whole groups while they are in the input and fit in the room.
        if ((flags & 0xFF00) == 0) {
            if (u->in_length - u->in_pos < GROUP_READ) fill_input(u);
            const unsigned char *in = u->in + u->in_pos;
            unsigned char *out      = o.bytes + o.done;
            unpack_groups(in, u->in + u->in_length, out, o.bytes + limit, ring_bias);
            u->in_pos = in - u->in;
            o.done    = out - o.bytes;
            if (o.done >= limit) break;
        }

        // One item at a time, near the end of the input, as Allegro's unpacker goes.
        if (((flags >>= 1) & 0x100) == 0) {
            const int c = next_packed(u);
            if (c == EOF) break;
            flags = static_cast<unsigned>(c) | 0xFF00;
        }
        unsigned char *out = o.bytes + o.done;
        if (flags & 1) {
            const int c = next_packed(u);
            if (c == EOF) break;
            *out = static_cast<unsigned char>(c);
            o.done++;
        } else {
            const int i = next_packed(u);
            if (i == EOF) break;
            const int j = next_packed(u);
            if (j == EOF) break;
            const int length = (j & 0x0F) + MIN_MATCH;
            copy_pair(out,
                      pair_distance(reinterpret_cast<uintptr_t>(out) + ring_bias,
                                    static_cast<unsigned>(i | ((j & 0xF0) << 4))),
                      length);
            o.done += length;
        }
        if ((flags & 0xFE00) == 0) flags = 0; // the group's last item: whole groups again
    }
    u->flags = flags;
}

// Makes more unpacked bytes for the reader, about want of them at most (fewer than a
// group only at the end). Returns 0 when there are none.
int refill(UNPACKER *u, long want = PLAIN_SIZE)
{
    if (u->read_pos < u->done) return 1;
    if (u->ended) return 0;
    memmove(u->plain, u->plain + u->done - PLAIN_HISTORY, PLAIN_HISTORY);
    u->ring_base = static_cast<int>((u->ring_base + u->done - PLAIN_HISTORY) & (RING_SIZE - 1));
    OUTPUT o     = {u->plain, PLAIN_HISTORY, u->ring_base - PLAIN_HISTORY};
    unpack_items(u, o, PLAIN_HISTORY + std::min<long>(want, PLAIN_SIZE));
    u->read_pos = PLAIN_HISTORY;
    u->done     = o.done;
    return u->read_pos < u->done;
}

// The packfile's callbacks for reading.
int unpacker_fclose(void *userdata)
{
    auto *u = static_cast<UNPACKER *>(userdata);
    file_descriptor_close(u->fd);
    free(u);
    return 0;
}

int unpacker_getc(void *userdata)
{
    auto *u = static_cast<UNPACKER *>(userdata);
    if (u->pushed != EOF) {
        const int c = u->pushed;
        u->pushed   = EOF;
        return c;
    }
    if (u->read_pos == u->done && !refill(u)) return EOF;
    return u->plain[u->read_pos++];
}

int unpacker_ungetc(int c, void *userdata)
{
    auto *u = static_cast<UNPACKER *>(userdata);
    if (u->pushed != EOF) return EOF;
    u->pushed = static_cast<unsigned char>(c);
    return c;
}

long unpacker_fread(void *p, long n, void *userdata)
{
    auto *u  = static_cast<UNPACKER *>(userdata);
    auto *to = static_cast<unsigned char *>(p);
    long got = 0;
    if (n > 0 && u->pushed != EOF) {
        to[got++] = static_cast<unsigned char>(u->pushed);
        u->pushed = EOF;
    }
    const long stream_from = got; // to[stream_from] on are the stream's own bytes
    while (got < n) {
        // Once the caller's bytes hold the ring's history, a large rest is unpacked straight
        // into them, and the history goes back to our own buffer afterwards.
        const bool large = n - got >= DIRECT_MIN;
        if (large && u->read_pos == u->done && !u->ended && got - stream_from >= PLAIN_HISTORY) {
            OUTPUT o = {to, got, u->ring_base + u->done - PLAIN_HISTORY - got};
            unpack_items(u, o, n - PLAIN_PAD);
            if (o.done > got) {
                memcpy(u->plain, to + o.done - PLAIN_HISTORY, PLAIN_HISTORY);
                u->ring_base = static_cast<int>((o.origin + o.done) & (RING_SIZE - 1));
                u->read_pos = u->done = PLAIN_HISTORY;
                got                   = o.done;
                continue;
            }
        }
        // Before that, only the history's worth goes through our own buffer.
        if (!refill(u, large ? PLAIN_HISTORY : PLAIN_SIZE)) break;
        const long chunk = std::min(n - got, u->done - u->read_pos);
        memcpy(to + got, u->plain + u->read_pos, chunk);
        u->read_pos += chunk;
        got += chunk;
    }
    return got;
}

int unpacker_fseek(void *userdata, int offset)
{
    auto *u = static_cast<UNPACKER *>(userdata);
    if (offset < 0) return -1;
    long left = offset;
    if (left > 0 && u->pushed != EOF) {
        u->pushed = EOF;
        left--;
    }
    while (left > 0 && refill(u)) {
        const long chunk = std::min(left, u->done - u->read_pos);
        u->read_pos += chunk;
        left -= chunk;
    }
    return left == 0 ? 0 : -1;
}

int unpacker_feof(void *userdata)
{
    const auto *u = static_cast<const UNPACKER *>(userdata);
    return u->pushed == EOF && u->read_pos == u->done && u->ended;
}

int unpacker_ferror(void *userdata)
{
    return static_cast<const UNPACKER *>(userdata)->failed;
}

const PACKFILE_VTABLE unpacker_vtable = {
    unpacker_fclose, unpacker_getc,  unpacker_ungetc, unpacker_fread,  no_putc,
    no_fwrite,       unpacker_fseek, unpacker_feof,   unpacker_ferror,
};

} // namespace

// Writes the signature and hands the rest of the stream to a packer of ours.
PACKFILE *packed_stream_write_fd(int fd)
{
    if (fd < 0) return nullptr;
    PACKER *pk  = create_packer(fd);
    PACKFILE *f = pk ? pack_fopen_vtable(&packer_vtable, pk) : nullptr;
    if (!f || !file_descriptor_write_all(fd, PACK_SIGNATURE, sizeof(PACK_SIGNATURE))) {
        if (f)
            pack_fclose(f);
        else {
            free(pk);
            file_descriptor_close(fd);
        }
        return nullptr;
    }
    return f;
}

namespace {

// Reads the signature of fd and, when it is the packed one, wraps fd in an unpacker of ours
// that shows watch (when set) every byte read. A file stored unpacked is handed
// to Allegro unless it is watched. The packfile owns fd.
PACKFILE *open_unpacker(int fd, PACKED_INPUT_WATCH watch)
{
    if (fd < 0) return nullptr;
    unsigned char signature[sizeof(PACK_SIGNATURE)];
    long got = 0;
    while (got < static_cast<long>(sizeof(signature))) {
        const long n = file_descriptor_read(fd, signature + got, sizeof(signature) - got);
        if (n <= 0) break;
        got += n;
    }
    if (got != sizeof(signature) || memcmp(signature, PACK_SIGNATURE, sizeof(signature)) != 0) {
        if (watch.see || !file_descriptor_rewind(fd)) {
            file_descriptor_close(fd);
            return nullptr;
        }
        return pack_fdopen_owned(fd, F_READ_PACKED);
    }
    if (watch.see) watch.see(watch.context, signature, got);

    auto *u = static_cast<UNPACKER *>(calloc(1, sizeof(UNPACKER)));
    if (!u) {
        file_descriptor_close(fd);
        return nullptr;
    }
    // The ring's history starts as zero bytes; the unpacked bytes follow it.
    u->fd        = fd;
    u->watch     = watch;
    u->pushed    = EOF;
    u->ring_base = RING_START;
    u->read_pos = u->done = PLAIN_HISTORY;
    PACKFILE *f           = pack_fopen_vtable(&unpacker_vtable, u);
    if (!f) unpacker_fclose(u);
    return f;
}

} // namespace

// Unpacks a file that starts with the packed signature ourselves; any other file goes to
// Allegro, which reads a file stored unpacked and refuses the rest.
PACKFILE *packed_stream_read_fd(int fd)
{
    return open_unpacker(fd, PACKED_INPUT_WATCH{nullptr, nullptr});
}

// Through the platform layer, with the watch.
PACKFILE *packed_stream_read_path_watched(const char *path, PACKED_INPUT_WATCH watch)
{
    if (!path) return nullptr;
    return open_unpacker(file_descriptor_open(path, 0), watch);
}

// Opens the file through the platform layer.
PACKFILE *packed_stream_read_path(const char *path)
{
    if (!path) return nullptr;
    return packed_stream_read_fd(file_descriptor_open(path, 0));
}
