// Feeds arbitrary bytes to the unpacker as the packed body of a file (the signature "slh!",
// then the bytes), read in pieces whose sizes follow from the input: one byte, around the
// ring's size, and large ones that go straight into the caller's buffer. Every way of reading
// must give the bytes that a plain unpacker, one item at a time over a 4096-byte ring, makes
// of them, and those must be what Allegro's unpacker makes whenever no pair reads a ring
// position that Allegro leaves undefined. An input whose first byte is odd comes after some
// silence that unpacks to more than a large read needs before it goes straight into the
// caller's buffer, so that short inputs reach that path too.
#include "packfile/packed_stream.h"

#include <allegro.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using BYTES = std::vector<unsigned char>;

// The temporary file of this process, reused by every run.
std::string fuzz_path;

// Installs Allegro once and picks a file name no other fuzzing process uses.
void set_up()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) abort();
    const char *tmp = getenv("TMPDIR");
    char name[64];
    snprintf(name, sizeof(name), "/packed_stream_fuzz_%ld.tc", static_cast<long>(getpid()));
    fuzz_path = std::string(tmp && *tmp ? tmp : "/tmp") + name;
    atexit([] { remove(fuzz_path.c_str()); });
}

// What the packed bytes unpack to, item by item as Allegro's unpacker goes, with the ring
// zero where nothing was written yet. Sets *undefined when a pair reads one of the positions
// 4078 to 4095 before the stream wrote it: Allegro's ring holds no defined value there.
BYTES plain_unpack(const uint8_t *data, size_t size, bool *undefined)
{
    unsigned char ring[4096] = {};
    unsigned r               = 4078;
    BYTES plain;
    *undefined = false;
    size_t at  = 0;
    while (at < size) {
        const unsigned flags = data[at++];
        for (int item = 0; item < 8 && at < size; item++) {
            if (flags & (1u << item)) {
                plain.push_back(ring[r] = data[at++]);
                r = (r + 1) & 4095;
                continue;
            }
            if (at + 1 >= size) return plain;
            const unsigned p = data[at] | ((data[at + 1] & 0xF0u) << 4);
            const int length = (data[at + 1] & 0x0F) + 3;
            at += 2;
            for (int k = 0; k < length; k++) {
                const unsigned from = (p + k) & 4095;
                if (from >= 4078 && plain.size() <= from - 4078) *undefined = true;
                plain.push_back(ring[r] = ring[from]);
                r = (r + 1) & 4095;
            }
        }
    }
    return plain;
}

// Packed groups of eight pairs that each repeat the byte before 18 times, unpacking to
// 200 * 144 zero bytes from the start of a stream.
BYTES packed_silence()
{
    BYTES packed;
    unsigned r = 4078;
    for (int g = 0; g < 200; g++) {
        packed.push_back(0x00);
        for (int item = 0; item < 8; item++) {
            const unsigned p = (r - 1) & 4095;
            packed.push_back(static_cast<unsigned char>(p));
            packed.push_back(static_cast<unsigned char>(((p >> 4) & 0xF0) | 15));
            r += 18;
        }
    }
    return packed;
}

// Everything f reads, in pieces whose sizes cycle through a table from the given start,
// with a byte taken and put back now and then.
BYTES read_in_pieces(PACKFILE *f, unsigned start)
{
    static const long sizes[] = {1, 4095, 2, 20000, 4097, 17, 1 << 20, 4096, 3, 70000};
    constexpr unsigned count  = sizeof(sizes) / sizeof(sizes[0]);
    BYTES bytes;
    for (unsigned k = start;; k++) {
        if (k % 4 == 3) {
            const int c = pack_getc(f);
            if (c == EOF) break;
            if (pack_ungetc(c, f) != c) abort();
        }
        const long want = sizes[k % count];
        const size_t at = bytes.size();
        bytes.resize(at + want);
        const long n = pack_fread(bytes.data() + at, want, f);
        bytes.resize(at + (n > 0 ? n : 0));
        if (n < want) break;
    }
    pack_fclose(f);
    return bytes;
}

// Everything f reads in one call of at least the whole stream's size.
BYTES read_whole(PACKFILE *f, size_t most)
{
    BYTES bytes(most + 1);
    const long n = pack_fread(bytes.data(), static_cast<long>(bytes.size()), f);
    bytes.resize(n > 0 ? n : 0);
    pack_fclose(f);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (set_up(), true);
    (void)ready;

    static const BYTES silence = packed_silence();
    BYTES body;
    if (size && (data[0] & 1)) body = silence;
    body.insert(body.end(), data, data + size);

    FILE *file = fopen(fuzz_path.c_str(), "wb");
    if (!file) abort();
    if (fwrite("slh!", 1, 4, file) != 4 ||
        (!body.empty() && fwrite(body.data(), 1, body.size(), file) != body.size()))
        abort();
    if (fclose(file) != 0) abort();

    bool undefined     = false;
    const BYTES expect = plain_unpack(body.data(), body.size(), &undefined);

    PACKFILE *f = packed_stream_read_path(fuzz_path.c_str());
    if (!f || read_whole(f, expect.size()) != expect) abort();
    f = packed_stream_read_path(fuzz_path.c_str());
    if (!f || read_in_pieces(f, size ? data[0] : 0) != expect) abort();

    if (!undefined) {
        f = pack_fopen(fuzz_path.c_str(), F_READ_PACKED);
        if (!f || read_whole(f, expect.size()) != expect) abort();
    }
    return 0;
}
