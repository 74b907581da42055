// Feeds arbitrary journals to the recovery journal's reader, from memory. The first byte
// chooses how the rest is taken:
//   bit 0 clear  the bytes are the journal as it stands, header and checksums included;
//   bit 0 set    the bytes are changes that the target frames itself behind a valid header,
//                stop slot and base (clip counts from the first ten bytes), each as a kind byte, a
//                16-bit length and that many payload bytes, checksums made right, so that the
//                fuzzer reaches what the reader makes of their sense;
//   bit 1 set    the rebuild goes onto a base commentary with the clip counts the journal
//                names; clear, it brings back the clips and tags alone;
//   bit 2 set    a framed journal is cut at a place given by the input's last two bytes;
//   bit 3 set    a byte of a framed journal, placed by the two bytes before those, is changed,
//                so that checksums fail where the fuzzer chooses.
// A journal the scan finds whole or cut short must rebuild, and what it rebuilds must keep
// the commentary's rules; nothing may crash, leak or read out of bounds.
#include "journal/journal_records.h"

#include <allegro.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Where the touched values go, so that the loops over them stay.
unsigned value_sink;

// A little-endian 32-bit value appended.
void put_u32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A record framed with its checksum.
std::string framed(int kind, const std::string &payload)
{
    std::string record(1, static_cast<char>(kind));
    put_u32(record, static_cast<uint32_t>(payload.size()));
    record += payload;
    put_u32(record, journal_crc32(0, record.data(), record.size()));
    return record;
}

// A journal of a valid header and base and the changes the bytes describe.
std::string framed_journal(const uint8_t *data, size_t size, int32_t *counts)
{
    JOURNAL_BASE base{};
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        counts[e]      = e < static_cast<int>(size) ? data[e] % (COMMENTARY_MAX_VOICES + 1) : 0;
        base.counts[e] = counts[e];
    }
    std::string journal = journal_header() + journal_stop_slot(0) + journal_base_record(base);
    for (size_t at = COMMENTARY_EVENT_COUNT; at + 3 <= size;) {
        const int kind      = data[at];
        const size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        const size_t n = length < size - at ? length : size - at;
        journal += framed(kind, std::string(reinterpret_cast<const char *>(data + at), n));
        at += n;
    }
    return journal;
}

// Checks what the commentary record promises and touches every clip's sound.
void check(const COMMENTARY *c)
{
    if (!memchr(c->title, 0, sizeof(c->title)) || !memchr(c->author, 0, sizeof(c->author)) ||
        !memchr(c->comment, 0, sizeof(c->comment)))
        abort();
    for (const COMMENTARY_EVENT &event : c->events) {
        if (event.voice_count < 0 || event.voice_count > COMMENTARY_MAX_VOICES) abort();
        for (int i = 0; i < event.voice_count; i++) {
            const SAMPLE *spl = event.voices[i].sample;
            if (!spl) continue;
            const unsigned long bytes = spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
            for (unsigned long b = 0; b < bytes; b++)
                value_sink += static_cast<const unsigned char *>(spl->data)[b];
        }
    }
}

// A commentary with the clip counts the base names, each clip a sample of one frame.
COMMENTARY *base_commentary(const int32_t *counts)
{
    COMMENTARY *c = commentary_create();
    for (int e = 0; c && e < COMMENTARY_EVENT_COUNT; e++) {
        for (int i = 0; i < counts[e]; i++)
            c->events[e].voices[i].sample = i % 2 ? create_sample(8, 0, 11025, 1) : nullptr;
        c->events[e].voice_count = counts[e];
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    if (!ready) abort();
    if (size == 0) return 0;
    const int mode = data[0];
    data++;
    size--;

    std::string journal;
    int32_t counts[COMMENTARY_EVENT_COUNT] = {};
    if (mode & 1) {
        journal = framed_journal(data, size, counts);
        if ((mode & 8) && size >= 4) {
            const size_t at = (data[size - 4] | static_cast<size_t>(data[size - 3]) << 8);
            journal[at % journal.size()] ^= static_cast<char>(data[size - 1] | 1);
        }
        if ((mode & 4) && size >= 2)
            journal.resize((data[size - 2] | static_cast<size_t>(data[size - 1]) << 8) %
                           (journal.size() + 1));
    } else {
        journal.assign(reinterpret_cast<const char *>(data), size);
    }

    const JOURNAL_SOURCE source{[&journal](int64_t offset, void *p, size_t n) -> long {
                                    if (offset < 0) return -1;
                                    if (static_cast<size_t>(offset) >= journal.size()) return 0;
                                    const size_t left =
                                        journal.size() - static_cast<size_t>(offset);
                                    const size_t got = n < left ? n : left;
                                    memcpy(p, journal.data() + offset, got);
                                    return static_cast<long>(got);
                                },
                                static_cast<int64_t>(journal.size())};
    JOURNAL_SUMMARY summary;
    journal_scan(source, &summary);
    if (summary.condition != JOURNAL_WHOLE && summary.condition != JOURNAL_CUT_SHORT) return 0;
    if (summary.changes < 0 || summary.whole_size > static_cast<int64_t>(journal.size()) ||
        (summary.condition == JOURNAL_CUT_SHORT) != (summary.lost == 1) ||
        (summary.changes == 0 && !summary.lost))
        abort();
    if (!summary.base_read) return 0;

    COMMENTARY *base = (mode & 2) ? base_commentary(summary.base.counts) : nullptr;
    int on_base      = -1;
    COMMENTARY *c    = journal_rebuild(source, summary, base, &on_base);
    if (!c || on_base != (base != nullptr)) abort();
    check(c);
    commentary_destroy(c);
    return 0;
}
