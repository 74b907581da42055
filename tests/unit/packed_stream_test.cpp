// Our packer and unpacker against Allegro's own: every stream we pack, Allegro (and its pack
// tool) unpacks to the same bytes, and every stream Allegro packs, we unpack to the same bytes,
// damaged files included.
#include "packfile/packed_stream.h"

#include <allegro.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "allegro_setup.h"
#include "commentary/commentary.h"
#include "commentary/commentary_file.h"

namespace {

namespace fs = std::filesystem;
using BYTES  = std::vector<unsigned char>;

// A folder of its own for each test, removed afterwards.
class PackedStreamTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ensure_allegro();
        char name[] = "/tmp/packed-stream-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string file(const char *name) const { return (folder / name).string(); }
    fs::path folder;
};

// The bytes of a file.
BYTES file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes as a file of their own.
void write_bytes(const std::string &path, const BYTES &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

// Everything a packfile reads, to its end.
BYTES read_all(PACKFILE *f)
{
    BYTES bytes;
    unsigned char piece[5000];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    pack_fclose(f);
    return bytes;
}

// Packs stream into path with our packer, in pieces of uneven sizes and single bytes.
void pack_ours(const BYTES &stream, const std::string &path)
{
    PACKFILE *f = packed_stream_write_fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_NE(f, nullptr);
    size_t at = 0, piece = 1;
    while (at < stream.size()) {
        const size_t n = std::min(piece, stream.size() - at);
        if (n == 1)
            pack_putc(stream[at], f);
        else
            pack_fwrite(stream.data() + at, static_cast<long>(n), f);
        at += n;
        piece = piece * 7 % 70001 + 1;
    }
    ASSERT_EQ(pack_fclose(f), 0);
}

// Packs stream into path with Allegro's packer.
void pack_allegro(const BYTES &stream, const std::string &path)
{
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    pack_fwrite(stream.data(), static_cast<long>(stream.size()), f);
    ASSERT_EQ(pack_fclose(f), 0);
}

// Noise-like bytes, the same in every run.
BYTES noise(size_t n, uint32_t seed)
{
    BYTES bytes(n);
    for (unsigned char &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b    = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

// The stream commentary_save writes for an empty commentary.
BYTES empty_commentary_stream(const std::string &path)
{
    COMMENTARY *c = commentary_create();
    EXPECT_EQ(commentary_save(c, path.c_str()), 1);
    commentary_destroy(c);
    return read_all(pack_fopen(path.c_str(), F_READ_PACKED));
}

// The sound of a spoken sentence, as espeak-ng makes it.
BYTES speech(const std::string &folder)
{
    const std::string wav = folder + "/speech.wav";
    if (std::system(("espeak-ng -w '" + wav +
                     "' 'Great shot, right into the corner of the net. "
                     "The keeper had no chance at all.'")
                        .c_str()) != 0)
        return {};
    return file_bytes(wav);
}

// The table of streams every direction is checked on.
std::vector<std::pair<std::string, BYTES>> streams(const fs::path &dir)
{
    std::vector<std::pair<std::string, BYTES>> table;
    table.push_back({"nothing", {}});
    table.push_back({"empty commentary", empty_commentary_stream((dir / "empty.tc").string())});
    table.push_back({"silence", BYTES(200000, 0)});
    table.push_back({"noise", noise(150000, 7)});
    table.push_back({"speech", speech(dir.string())});
    for (size_t n : {1, 17, 18, 19, 4113}) {
        BYTES mixed = noise(n, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; i++)
            if (i % 40 < 25) mixed[i] = static_cast<unsigned char>("abcab"[i % 5]);
        table.push_back({std::to_string(n) + " bytes", mixed});
    }
    BYTES runs(9000, 'x');
    runs.resize(20000, 0);
    runs.resize(30000, 0xFF);
    table.push_back({"runs longer than the ring", runs});
    BYTES periods;
    for (size_t period : {4094, 4095, 4096, 4097, 3}) {
        const BYTES unit = noise(period, static_cast<uint32_t>(period));
        for (int r = 0; r < 5; r++)
            periods.insert(periods.end(), unit.begin(), unit.end());
    }
    table.push_back({"repeats near the ring's size", periods});
    return table;
}

// Whether Debian's pack tool is there to ask.
bool have_pack_tool()
{
    return std::system("command -v pack >/dev/null 2>&1") == 0;
}

TEST_F(PackedStreamTest, AllegroUnpacksEveryStreamWePackToTheSameBytes)
{
    const bool tool = have_pack_tool();
    for (const auto &[name, stream] : streams(folder)) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name != "speech" || !stream.empty()) << "espeak-ng made no speech";
        pack_ours(stream, file("ours.tc"));
        const BYTES packed = file_bytes(file("ours.tc"));
        ASSERT_GE(packed.size(), 4u);
        EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "slh!");
        EXPECT_EQ(read_all(pack_fopen(file("ours.tc").c_str(), F_READ_PACKED)), stream);
        if (tool) {
            fs::remove(file("unpacked"));
            ASSERT_EQ(std::system(
                          ("pack u '" + file("ours.tc") + "' '" + file("unpacked") + "' >/dev/null")
                              .c_str()),
                      0);
            EXPECT_EQ(file_bytes(file("unpacked")), stream);
        }
    }
}

TEST_F(PackedStreamTest, WeUnpackEveryStreamAllegroPacksToTheSameBytes)
{
    for (const auto &[name, stream] : streams(folder)) {
        SCOPED_TRACE(name);
        pack_allegro(stream, file("allegro.tc"));
        PACKFILE *f = packed_stream_read_path(file("allegro.tc").c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_all(f), stream);
    }
}

// Everything a packfile reads, in pieces of uneven sizes from one byte to more than the
// unpacker keeps, with a byte taken and put back in between.
BYTES read_in_pieces(PACKFILE *f)
{
    const long sizes[] = {1, 70000, 3, 20000, 4097, 300000, 17, 1 << 20};
    BYTES bytes;
    for (int k = 0;; k++) {
        const long want = sizes[k % 8];
        if (k % 3 == 2) {
            const int c = pack_getc(f);
            if (c == EOF) break;
            pack_ungetc(c, f);
        }
        const size_t at = bytes.size();
        bytes.resize(at + want);
        const long n = pack_fread(bytes.data() + at, want, f);
        bytes.resize(at + (n > 0 ? n : 0));
        if (n < want) break;
    }
    pack_fclose(f);
    return bytes;
}

// Reads of any size, large ones included, give the same bytes, on whole and cut files.
TEST_F(PackedStreamTest, ReadsOfAnySizeGiveTheSameBytes)
{
    auto table = streams(folder);
    BYTES long_speech;
    for (int r = 0; r < 6; r++)
        long_speech.insert(long_speech.end(), table[4].second.begin(), table[4].second.end());
    table.push_back({"long speech", long_speech});
    for (const auto &[name, stream] : table) {
        SCOPED_TRACE(name);
        pack_allegro(stream, file("allegro.tc"));
        PACKFILE *f = packed_stream_read_path(file("allegro.tc").c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_in_pieces(f), stream);

        const BYTES packed = file_bytes(file("allegro.tc"));
        for (size_t cut : {packed.size() / 3, packed.size() - 1}) {
            if (cut == 0 || cut >= packed.size()) continue;
            SCOPED_TRACE(cut);
            write_bytes(file("cut.tc"), BYTES(packed.begin(), packed.begin() + cut));
            PACKFILE *theirs = pack_fopen(file("cut.tc").c_str(), F_READ_PACKED);
            PACKFILE *ours   = packed_stream_read_path(file("cut.tc").c_str());
            ASSERT_EQ(ours == nullptr, theirs == nullptr);
            if (!ours) continue;
            EXPECT_EQ(read_in_pieces(ours), read_all(theirs));
        }
    }
}

// A packed file cut anywhere unpacks, byte for byte, to what Allegro's unpacker makes of it.
TEST_F(PackedStreamTest, CutPackedFilesReadAsAllegroReadsThem)
{
    BYTES stream = noise(600, 3);
    for (size_t i = 0; i < stream.size(); i++)
        if (i % 50 < 30) stream[i] = static_cast<unsigned char>("tarvo"[i % 5]);
    pack_allegro(stream, file("whole.tc"));
    const BYTES packed = file_bytes(file("whole.tc"));

    for (size_t cut = 0; cut <= packed.size(); cut++) {
        SCOPED_TRACE(cut);
        write_bytes(file("cut.tc"), BYTES(packed.begin(), packed.begin() + cut));
        PACKFILE *theirs = pack_fopen(file("cut.tc").c_str(), F_READ_PACKED);
        PACKFILE *ours   = packed_stream_read_path(file("cut.tc").c_str());
        ASSERT_EQ(ours == nullptr, theirs == nullptr);
        if (!ours) continue;
        EXPECT_EQ(read_all(ours), read_all(theirs));
    }
}

// A packed stream made item by item rather than by a packer: after three groups of literals
// (which write the ring positions that start out undefined), groups with every flag byte and
// then random ones, their pairs at every distance from 1 to 40 and at far ones up to 4096
// (the byte the ring holds at the position written), each with every length, the same in
// every run.
BYTES crafted_packed_stream(size_t groups)
{
    const int far[] = {100, 1000, 2047, 3000, 4000, 4078, 4094, 4095, 4096};
    std::vector<int> distances;
    for (int d = 1; d <= 40; d++)
        distances.push_back(d);
    distances.insert(distances.end(), std::begin(far), std::end(far));

    BYTES packed       = {'s', 'l', 'h', '!'};
    uint32_t seed      = 99;
    const auto random  = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    unsigned ring_at   = 4078; // ring position of the next byte
    size_t pair_number = 0;
    for (size_t g = 0; g < groups; g++) {
        const unsigned flags = g < 3 ? 0xFF : g < 3 + 256 ? g - 3 : random();
        packed.push_back(static_cast<unsigned char>(flags));
        for (int item = 0; item < 8; item++) {
            if (flags & (1u << item)) {
                packed.push_back(static_cast<unsigned char>(random()));
                ring_at++;
                continue;
            }
            const int distance = distances[pair_number % distances.size()];
            const int length   = 3 + static_cast<int>(pair_number / distances.size() % 16);
            const unsigned p   = (ring_at - distance) & 4095;
            packed.push_back(static_cast<unsigned char>(p));
            packed.push_back(static_cast<unsigned char>(((p >> 4) & 0xF0) | (length - 3)));
            ring_at += length;
            pair_number++;
        }
    }
    return packed;
}

// Streams made item by item unpack as Allegro unpacks them: whole, in reads of every size,
// and cut anywhere within a group, also where the cut falls in the unpacker's second input
// buffer.
TEST_F(PackedStreamTest, CraftedStreamsUnpackAsAllegroUnpacksThem)
{
    const BYTES packed = crafted_packed_stream(40000);
    ASSERT_GT(packed.size(), 3u << 16);
    std::vector<size_t> cuts = {packed.size()};
    for (size_t at : {size_t{300}, size_t{70000}, packed.size() - 40})
        for (size_t k = 0; k < 18; k++)
            cuts.push_back(at + k);
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        write_bytes(file("crafted.tc"), BYTES(packed.begin(), packed.begin() + cut));
        const BYTES theirs = read_all(pack_fopen(file("crafted.tc").c_str(), F_READ_PACKED));
        ASSERT_GT(theirs.size(), 0u);
        EXPECT_EQ(read_all(packed_stream_read_path(file("crafted.tc").c_str())), theirs);
        EXPECT_EQ(read_in_pieces(packed_stream_read_path(file("crafted.tc").c_str())), theirs);
    }
}

// Ring positions 4078 to 4095 hold nothing defined until the stream writes them (Allegro
// reads whatever its memory held there); we read zeros, as from the rest of the ring.
TEST_F(PackedStreamTest, PairsIntoTheRingNotYetWrittenReadZeros)
{
    struct CASE {
        const char *name;
        BYTES packed; // after the signature
        BYTES plain;
    };
    const BYTES zeros18(18, 0);
    BYTES x_zeros_y_x = {'x'};
    x_zeros_y_x.insert(x_zeros_y_x.end(), 18, 0);
    x_zeros_y_x.insert(x_zeros_y_x.end(), {'y', 'x', 0, 0});
    const CASE cases[] = {
        {"a pair at the first byte's own position", {0x00, 0xEE, 0xFF}, zeros18},
        {"literals, then a pair into the ring's end and on across it",
         {0x03, 'a', 'b', 0xFA, 0xF7},
         {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a pair at its own position, then one from a literal and the zeros that pair wrote",
         {0x05, 'x', 0xEF, 0xFF, 'y', 0xEE, 0xF0},
         x_zeros_y_x},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        BYTES contents = {'s', 'l', 'h', '!'};
        contents.insert(contents.end(), c.packed.begin(), c.packed.end());
        write_bytes(file("unwritten.tc"), contents);
        EXPECT_EQ(read_all(packed_stream_read_path(file("unwritten.tc").c_str())), c.plain);
    }
}

// Files that are not packed are read as Allegro's mode "rp" reads them: stored unpacked, as
// they stand; anything else, not at all.
TEST_F(PackedStreamTest, UnpackedAndForeignFilesAreTakenAsAllegroTakesThem)
{
    struct CASE {
        const char *name;
        std::string contents;
        bool opens;
    };
    const CASE cases[] = {
        {"stored unpacked", std::string("slh.") + "Tarvo_tc plain", true},
        {"signature only", "slh!", true},
        {"a WAV file", "RIFF\x24\x00\x00\x00WAVE", false},
        {"too short", "sl", false},
        {"empty", "", false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file("file"), BYTES(c.contents.begin(), c.contents.end()));
        PACKFILE *ours   = packed_stream_read_path(file("file").c_str());
        PACKFILE *theirs = pack_fopen(file("file").c_str(), F_READ_PACKED);
        EXPECT_EQ(ours != nullptr, c.opens);
        EXPECT_EQ(theirs != nullptr, c.opens);
        if (ours && theirs)
            EXPECT_EQ(read_all(ours), read_all(theirs));
        else {
            if (ours) pack_fclose(ours);
            if (theirs) pack_fclose(theirs);
        }
    }
}

} // namespace
