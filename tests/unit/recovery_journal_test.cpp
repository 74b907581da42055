// The recovery journal as an editor writes it and the next one reads it back: a session of
// Adds, Deletes and Tags changes recorded through the editor's own calls, then the journal
// found, checked and rebuilt, whole, cut at every record boundary and inside records, damaged,
// and on a base file that is still there, changed or gone.
#include "journal/journal_recovery.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allegro_setup.h"
#include "commentary/commentary_file.h"
#include "commentary_fingerprint.h"
#include "commentary_streams.h"
#include "document/editor_state.h"
#include "journal/journal_records.h"
#include "temp_folder.h"

namespace {

// A sample of the layout given, its data a pattern that seed sets apart.
SAMPLE *make_sample(int bits, int stereo, int freq, int frames, int seed)
{
    SAMPLE *spl = create_sample(bits, stereo, freq, frames);
    if (!spl) return nullptr;
    const size_t bytes = static_cast<size_t>(frames) * (stereo ? 2 : 1) * (bits / 8);
    for (size_t i = 0; i < bytes; i++)
        static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    return spl;
}

std::string read_bytes(const std::string &path)
{
    std::ifstream in(utf8_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in folder that end with suffix.
std::vector<std::string> named(const TempFolder &folder, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const std::string &name : folder.entries())
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(name);
    return out;
}

// Plays the editor: makes the changes as the commands make them, the journal first, and
// keeps the commentary's fingerprint after every change.
class Session {
  public:
    JOURNAL_WRITER *writer;
    std::vector<std::string> states; // after 0, 1, 2, ... changes

    explicit Session(JOURNAL_WRITER *w) : writer(w)
    {
        states.push_back(fingerprint(current_commentary));
    }

    void add(int event, SAMPLE *spl)
    {
        COMMENTARY_EVENT &e = current_commentary->events[event];
        journal_record_add(writer, current_commentary, event, spl);
        e.voices[e.voice_count++].sample = spl;
        states.push_back(fingerprint(current_commentary));
    }

    void remove(int event, int clip)
    {
        COMMENTARY_EVENT &e = current_commentary->events[event];
        journal_record_delete(writer, current_commentary, event, clip);
        if (e.voices[clip].sample) destroy_sample(e.voices[clip].sample);
        for (int j = clip; j < e.voice_count - 1; j++)
            e.voices[j].sample = e.voices[j + 1].sample;
        e.voice_count--;
        states.push_back(fingerprint(current_commentary));
    }

    // As the Tags window stores them: each text over the field's old bytes.
    void tags(const char *title, const char *author, const char *comment)
    {
        char t[COMMENTARY_TITLE_SIZE], a[COMMENTARY_AUTHOR_SIZE], c[COMMENTARY_COMMENT_SIZE];
        memcpy(t, current_commentary->title, sizeof(t));
        memcpy(a, current_commentary->author, sizeof(a));
        memcpy(c, current_commentary->comment, sizeof(c));
        ustrzcpy(t, sizeof(t), title);
        ustrzcpy(a, sizeof(a), author);
        ustrzcpy(c, sizeof(c), comment);
        journal_record_tags(writer, current_commentary, t, a, c);
        memcpy(current_commentary->title, t, sizeof(t));
        memcpy(current_commentary->author, a, sizeof(a));
        memcpy(current_commentary->comment, c, sizeof(c));
        states.push_back(fingerprint(current_commentary));
    }
};

// A scratch folder for the journals of one test, and a current commentary to change.
class RecoveryJournal : public ::testing::Test {
  protected:
    TempFolder folder{"tarvo-journal"};
    JOURNAL_WRITER writer;
    int told_stopped = 0;

    void SetUp() override
    {
        ensure_allegro();
        writer.folder       = folder.path();
        writer.tell_stopped = [this] { told_stopped++; };
        current_commentary  = commentary_create();
        journal_set_base(&writer, current_commentary, nullptr);
    }

    void TearDown() override
    {
        journal_end(&writer);
        if (current_commentary) commentary_destroy(current_commentary);
        current_commentary = nullptr;
    }

    // The journals that no writer holds, as a new editor finds them.
    std::vector<LEFT_JOURNAL> find_left() { return journal_find_left(folder.path()); }

    // The usual session: clips of every layout into two events, Deletes of the first, a
    // middle and the last clip, and two Tags changes, the second with a shorter title.
    void play(Session &s)
    {
        s.add(0, make_sample(8, 0, 11025, 5, 1));
        s.add(0, make_sample(16, 1, 44100, 3, 2));
        s.tags("Round One", "tarvo", "first take");
        s.add(8, make_sample(16, 0, 22050, 4, 3));
        s.add(0, make_sample(8, 1, 8000, 6, 4));
        s.remove(0, 1);
        s.add(8, make_sample(16, 0, 22050, 2, 5));
        s.tags("R2", "tarvo", "second take");
        s.remove(8, 0);
        s.remove(0, 1);
    }

    // The one journal in the folder, let go as a dead editor leaves it; its bytes.
    std::string left_behind()
    {
        journal_leave_behind(&writer);
        const std::vector<std::string> journals = named(folder, ".journal");
        EXPECT_EQ(journals.size(), 1u);
        return journals.empty() ? "" : read_bytes(folder / journals[0]);
    }

    // The one journal left behind is a fresh one, recording, that holds the session's last
    // state.
    void expect_fresh_journal_of(const Session &s)
    {
        left_behind();
        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].summary.stopped, 0);
        int on_base = 0, partial = 0;
        COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(fingerprint(rebuilt), s.states.back());
        commentary_destroy(rebuilt);
        journal_discard(&left[0]);
    }

    // Removes every file in the folder and writes bytes as the one journal.
    void only_journal(const std::string &bytes)
    {
        for (const std::string &name : folder.entries())
            remove_temp_folder_file(folder / name);
        write_bytes(folder / "20240101-000000-0000000000000000.journal", bytes);
    }

    static void remove_temp_folder_file(const std::string &path)
    {
        std::filesystem::remove(utf8_path(path));
    }
};

// Where each record of a journal ends: the end of header and slot first, then the base's,
// then one per change.
std::vector<size_t> record_ends(const std::string &bytes)
{
    std::vector<size_t> ends{JOURNAL_RECORDS_START};
    size_t at = JOURNAL_RECORDS_START;
    while (at + 5 <= bytes.size()) {
        uint32_t length = 0;
        memcpy(&length, bytes.data() + at + 1, 4);
        at += JOURNAL_RECORD_FRAMING + length;
        ends.push_back(at);
    }
    return ends;
}

TEST_F(RecoveryJournal, RebuildsTheSessionByteForByteAndNeverOffersAJournalItsEditorHolds)
{
    Session s(&writer);
    play(s);
    ASSERT_EQ(named(folder, ".journal").size(), 1u);
    EXPECT_TRUE(find_left().empty()) << "the running editor's own journal is offered";

    const std::string bytes = left_behind();
    // Each change costs its own size: the clips' sound data and a few bytes around it.
    size_t sound = 5 + 3 * 4 + 4 * 2 + 6 * 2 + 2 * 2;
    EXPECT_LT(bytes.size(), sound + 16 + 1500 + 2 * 1420 + 4 * 24 + 3 * 14);

    std::vector<LEFT_JOURNAL> left = find_left();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].summary.condition, JOURNAL_WHOLE);
    EXPECT_EQ(left[0].summary.changes, 10);
    int on_base = -1, partial = -1;
    COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(fingerprint(rebuilt), s.states.back());
    EXPECT_EQ(on_base, 0);
    EXPECT_EQ(partial, 0);
    commentary_destroy(rebuilt);
    journal_let_go(&left[0]);
}

TEST_F(RecoveryJournal, APowerCutAtEveryBoundaryAndInsideRecordsKeepsEveryWholeChange)
{
    Session s(&writer);
    play(s);
    const std::string bytes        = left_behind();
    const std::vector<size_t> ends = record_ends(bytes);
    ASSERT_EQ(ends.size(), 12u); // header and slot, base, ten changes
    ASSERT_EQ(ends.back(), bytes.size());

    // Cut lengths: every boundary, and inside every record just after its start, in its
    // middle and one byte before its end; each also with the cut record's rest as zeros, as a
    // file system leaves a record whose length reached the disk before its bytes.
    struct Cut {
        size_t length;
        size_t zeros_to;
    };
    std::vector<Cut> cuts{{0, 0}, {5, 0}, {15, 0}};
    for (size_t r = 0; r < ends.size(); r++) {
        cuts.push_back({ends[r], 0});
        if (r + 1 < ends.size()) {
            for (size_t inside : {ends[r] + 1, (ends[r] + ends[r + 1]) / 2, ends[r + 1] - 1}) {
                cuts.push_back({inside, 0});
                cuts.push_back({inside, ends[r + 1]});
            }
        }
    }
    for (const Cut &cut : cuts) {
        std::string cut_bytes = bytes.substr(0, cut.length);
        if (cut.zeros_to > cut.length) cut_bytes.append(cut.zeros_to - cut.length, '\0');
        only_journal(cut_bytes);
        const std::string what =
            "cut at " + std::to_string(cut.length) + (cut.zeros_to ? " then zeros" : "");

        // Changes whole within the cut: the records ending inside it, base and header aside.
        int whole = 0;
        for (size_t r = 2; r < ends.size(); r++)
            whole += ends[r] <= cut.length;
        const bool inside =
            std::find(ends.begin(), ends.end(), cut.length) == ends.end() && cut.length > 0;

        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << what;
        const JOURNAL_SUMMARY &summary = left[0].summary;
        if (whole == 0) {
            // Inside the first write: a header that never got whole holds nothing; after it,
            // the first change is lost.
            const bool header = cut.length >= JOURNAL_HEADER_SIZE;
            EXPECT_EQ(summary.condition, header ? JOURNAL_CUT_SHORT : JOURNAL_EMPTY) << what;
            EXPECT_EQ(summary.lost, header ? 1 : 0) << what;
            EXPECT_EQ(summary.changes, 0) << what;
            journal_let_go(&left[0]);
            continue;
        }
        EXPECT_EQ(summary.condition, inside ? JOURNAL_CUT_SHORT : JOURNAL_WHOLE) << what;
        EXPECT_EQ(summary.changes, whole) << what;
        EXPECT_EQ(summary.lost, inside ? 1 : 0) << what;
        int on_base = 0, partial = 0;
        COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
        ASSERT_NE(rebuilt, nullptr) << what;
        EXPECT_EQ(fingerprint(rebuilt), s.states[static_cast<size_t>(whole)]) << what;
        commentary_destroy(rebuilt);
        journal_let_go(&left[0]);
    }
}

TEST_F(RecoveryJournal, ADamagedJournalOrOneOfAnotherVersionIsRefusedAndMovedAsideWhole)
{
    Session s(&writer);
    play(s);
    const std::string bytes        = left_behind();
    const std::vector<size_t> ends = record_ends(bytes);

    // A header of another version with its own checksum right.
    std::string version2 = bytes;
    version2[8]          = 7;
    const uint32_t crc   = journal_crc32(0, version2.data(), 12);
    memcpy(&version2[12], &crc, 4);
    // A change that makes no sense, with its checksum right, followed by the rest.
    const std::string bad_delete = journal_delete_record(3, 0);
    const std::string bad_kind   = std::string("\x09\x00\x00\x00\x00", 5) + [] {
        std::string c(4, '\0');
        const uint32_t k = journal_crc32(0, "\x09\x00\x00\x00\x00", 5);
        memcpy(&c[0], &k, 4);
        return c;
    }();

    struct Case {
        const char *what;
        std::string bytes;
        JOURNAL_CONDITION condition;
    };
    std::string flipped_data = bytes, flipped_magic = bytes, no_base = bytes;
    flipped_data[ends[2] + 14] ^= 0x40; // inside the first Add's sound
    flipped_magic[0] = 'X';
    no_base.erase(ends[0], ends[1] - ends[0]);
    const Case cases[] = {
        {"a byte of the first clip's sound changed", flipped_data, JOURNAL_DAMAGED},
        {"another signature", flipped_magic, JOURNAL_DAMAGED},
        {"version 7", version2, JOURNAL_OTHER_VERSION},
        {"no base record", no_base, JOURNAL_DAMAGED},
        {"a Delete of a clip that is not there",
         bytes.substr(0, ends[3]) + bad_delete + bytes.substr(ends[3]), JOURNAL_DAMAGED},
        {"the same, as the last record", bytes + bad_delete, JOURNAL_DAMAGED},
        {"a record of an unknown kind", bytes.substr(0, ends[3]) + bad_kind + bytes.substr(ends[3]),
         JOURNAL_DAMAGED},
        {"nothing at all", "", JOURNAL_EMPTY},
    };
    for (const Case &c : cases) {
        only_journal(c.bytes);
        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << c.what;
        EXPECT_EQ(left[0].summary.condition, c.condition) << c.what;
        if (c.condition == JOURNAL_EMPTY) {
            journal_discard(&left[0]);
            EXPECT_TRUE(folder.entries().empty()) << c.what;
            continue;
        }
        std::string moved;
        EXPECT_EQ(journal_move_aside(&left[0], &moved), 1) << c.what;
        EXPECT_EQ(named(folder, ".journal").size(), 0u) << c.what;
        ASSERT_EQ(named(folder, ".journal.refused").size(), 1u) << c.what;
        EXPECT_EQ(read_bytes(moved), c.bytes) << c.what;
        EXPECT_TRUE(find_left().empty()) << c.what << ": offered again";
    }
}

TEST_F(RecoveryJournal, OnTheBaseFileItRebuildsEverythingAndOnAChangedOrMissingOneTheClipsAlone)
{
    // The base: a saved commentary with two clips in the first event and one in the ninth.
    COMMENTARY *saved                 = commentary_create();
    saved->events[0].voices[0].sample = make_sample(16, 0, 22050, 4, 10);
    saved->events[0].voices[1].sample = make_sample(8, 0, 11025, 3, 11);
    saved->events[8].voices[0].sample = make_sample(8, 1, 11025, 2, 12);
    saved->events[0].voice_count      = 2;
    saved->events[8].voice_count      = 1;
    ustrzcpy(saved->title, sizeof(saved->title), "Saved");
    const std::string base = folder / "take.tc";
    ASSERT_EQ(commentary_save(saved, base.c_str()), 1);
    commentary_destroy(saved);

    struct Case {
        const char *what;
        int base_change; // 0 left alone, 1 written anew with other clips, 2 removed
    };
    const Case cases[] = {{"the base unchanged", 0}, {"the base changed", 1}, {"the base gone", 2}};
    for (const Case &c : cases) {
        commentary_destroy(current_commentary);
        current_commentary = commentary_load(base.c_str());
        ASSERT_NE(current_commentary, nullptr);
        journal_set_base(&writer, current_commentary, base.c_str());

        Session s(&writer);
        s.add(0, make_sample(16, 1, 44100, 3, 20));
        s.remove(0, 0); // a clip of the base
        s.add(8, make_sample(8, 0, 8000, 5, 21));
        s.remove(8, 1); // the clip just added
        s.add(8, make_sample(16, 0, 11025, 2, 22));
        s.tags("Taken", "", "");
        left_behind();

        // What an untitled commentary of the added clips that remain, with the tags, is.
        COMMENTARY *alone = commentary_create();
        memcpy(alone->title, current_commentary->title, sizeof(alone->title));
        memcpy(alone->author, current_commentary->author, sizeof(alone->author));
        memcpy(alone->comment, current_commentary->comment, sizeof(alone->comment));
        alone->events[0].voices[0].sample = current_commentary->events[0].voices[1].sample;
        alone->events[0].voice_count      = 1;
        alone->events[8].voices[0].sample = current_commentary->events[8].voices[1].sample;
        alone->events[8].voice_count      = 1;
        const std::string clips_alone     = fingerprint(alone);
        for (COMMENTARY_EVENT &event : alone->events)
            event.voice_count = 0;
        commentary_destroy(alone);

        const std::string kept = read_bytes(base);
        if (c.base_change == 1) {
            COMMENTARY *other = commentary_create();
            ustrzcpy(other->title, sizeof(other->title), "Other");
            ASSERT_EQ(commentary_save(other, base.c_str()), 1);
            commentary_destroy(other);
        } else if (c.base_change == 2) {
            remove_temp_folder_file(base);
        }

        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << c.what;
        EXPECT_EQ(left[0].summary.base.path, full_path(base.c_str())) << c.what;
        EXPECT_EQ(left[0].base_matches, c.base_change == 0) << c.what;
        int on_base = -1, partial = -1;
        COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
        ASSERT_NE(rebuilt, nullptr) << c.what;
        EXPECT_EQ(on_base, c.base_change == 0) << c.what;
        EXPECT_EQ(partial, 0) << c.what;
        EXPECT_EQ(fingerprint(rebuilt), c.base_change == 0 ? s.states.back() : clips_alone)
            << c.what;

        // A fresh journal carries on as the running one: on the base, or of the clips and tags
        // alone.
        commentary_destroy(current_commentary);
        current_commentary = rebuilt;
        journal_take_over(&writer, &left[0], rebuilt, on_base);
        ASSERT_EQ(named(folder, ".journal").size(), 1u) << c.what;
        journal_leave_behind(&writer);
        std::vector<LEFT_JOURNAL> again = find_left();
        ASSERT_EQ(again.size(), 1u) << c.what;
        COMMENTARY *twice = journal_recover(&again[0], &on_base, &partial);
        ASSERT_NE(twice, nullptr) << c.what;
        EXPECT_EQ(fingerprint(twice), fingerprint(rebuilt)) << c.what;
        commentary_destroy(twice);
        journal_discard(&again[0]);
        EXPECT_EQ(named(folder, ".journal").size(), 0u) << c.what;
        write_bytes(base, kept);
    }
}

TEST_F(RecoveryJournal, ABaseFileThatReadsOnlyInPartIsSaid)
{
    // A stream with bytes behind what the reader takes.
    Bytes stream = stream_head();
    put32(stream, 10);
    for (int e = 0; e < 10; e++)
        put32(stream, 0);
    stream.insert(stream.end(), {1, 2, 3});
    const std::string base = folder / "extra.tc";
    pack(base, stream);

    COMMENTARY_READING reading;
    commentary_destroy(current_commentary);
    current_commentary = commentary_read(base.c_str(), &reading, 0);
    ASSERT_NE(current_commentary, nullptr);
    EXPECT_EQ(commentary_reading_whole(&reading), 0);
    journal_set_base(&writer, current_commentary, base.c_str());
    Session s(&writer);
    s.add(2, make_sample(8, 0, 11025, 3, 30));
    left_behind();

    std::vector<LEFT_JOURNAL> left = find_left();
    ASSERT_EQ(left.size(), 1u);
    int on_base = 0, partial = 0;
    COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(on_base, 1);
    EXPECT_EQ(partial, 1);
    EXPECT_EQ(fingerprint(rebuilt), s.states.back());
    commentary_destroy(rebuilt);
    journal_discard(&left[0]);
}

TEST_F(RecoveryJournal, AJournalThatCantBeMadeStopsOnceAndStartsAfreshWhenItCan)
{
    // A folder inside a plain file can never be made.
    write_bytes(folder / "file", "x");
    writer.folder = folder / "file/journals";
    Session s(&writer);
    s.add(1, make_sample(8, 0, 11025, 3, 40));
    s.remove(1, 0);
    EXPECT_EQ(named(folder, ".journal").size(), 0u);
    EXPECT_EQ(told_stopped, 1) << "told once";

    // Room again: the next change begins a journal of the whole commentary.
    writer.folder = folder.path();
    s.add(1, make_sample(8, 0, 11025, 3, 41));
    s.add(2, make_sample(16, 0, 22050, 2, 42));
    EXPECT_EQ(told_stopped, 1);
    expect_fresh_journal_of(s);
}

// A commentary file of two clips in the first event and one in the ninth, titled, the clips'
// sound set apart by seed: equal clip counts whatever the seed.
void save_base(const std::string &path, const char *title, int seed)
{
    COMMENTARY *saved                 = commentary_create();
    saved->events[0].voices[0].sample = make_sample(16, 0, 22050, 4, seed);
    saved->events[0].voices[1].sample = make_sample(8, 0, 11025, 3, seed + 1);
    saved->events[8].voices[0].sample = make_sample(8, 1, 11025, 2, seed + 2);
    saved->events[0].voice_count      = 2;
    saved->events[8].voice_count      = 1;
    ustrzcpy(saved->title, sizeof(saved->title), title);
    ASSERT_EQ(commentary_save(saved, path.c_str()), 1);
    commentary_destroy(saved);
}

// The file at path opened as the current commentary, as Open opens it, with writer's base.
void open_as_current(JOURNAL_WRITER *writer, const std::string &path)
{
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = commentary_load(path.c_str());
    ASSERT_NE(current_commentary, nullptr);
    journal_set_base(writer, current_commentary, path.c_str());
}

// A first reading of journal bytes held in memory.
JOURNAL_SUMMARY summary_of(const std::string &bytes)
{
    const JOURNAL_SOURCE source{[&bytes](int64_t offset, void *p, size_t n) -> long {
                                    if (offset < 0 || static_cast<size_t>(offset) > bytes.size())
                                        return -1;
                                    const size_t got =
                                        std::min(n, bytes.size() - static_cast<size_t>(offset));
                                    memcpy(p, bytes.data() + offset, got);
                                    return static_cast<long>(got);
                                },
                                static_cast<int64_t>(bytes.size())};
    JOURNAL_SUMMARY summary;
    journal_scan(source, &summary);
    return summary;
}

TEST_F(RecoveryJournal, ABaseFileReplacedAfterTheJournalWasFoundIsNeverTakenForTheBase)
{
    const std::string base = folder / "base.tc", other = folder / "other.tc";
    save_base(other, "Other", 50);
    struct Case {
        const char *what;
        bool replaced; // by another file of the same clip counts; else the same bytes anew
    };
    const Case cases[] = {{"the same bytes written anew", false},
                          {"another file of the same clip counts copied over it", true}};
    for (const Case &c : cases) {
        save_base(base, "Base", 10);
        open_as_current(&writer, base);
        Session s(&writer);
        s.remove(0, 0);
        s.tags("Changed", "", "");
        left_behind();

        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << c.what;
        ASSERT_EQ(left[0].base_matches, 1) << c.what;
        // While the question is open.
        write_bytes(base, read_bytes(c.replaced ? other : base));
        int on_base = -1, partial = -1;
        COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
        ASSERT_NE(rebuilt, nullptr) << c.what;
        EXPECT_EQ(on_base, c.replaced ? 0 : 1) << c.what;
        EXPECT_EQ(left[0].base_matches, c.replaced ? 0 : 1) << c.what;
        if (!c.replaced) {
            EXPECT_EQ(fingerprint(rebuilt), s.states.back()) << c.what;
        }
        // Nothing of the other file: its clips are not there, with the tags on them.
        for (const COMMENTARY_EVENT &event : rebuilt->events)
            EXPECT_EQ(event.voice_count, c.replaced ? 0 : event.voice_count) << c.what;
        commentary_destroy(rebuilt);
        journal_discard(&left[0]);
    }
}

TEST_F(RecoveryJournal, TwoEditorsOnOneFileNeverMixTheirWork)
{
    const std::string shared = folder / "shared.tc";
    save_base(shared, "Shared", 20);
    JOURNAL_WRITER a, b;
    a.folder = b.folder = folder.path();

    open_as_current(&a, shared);
    Session sa(&a);
    sa.remove(0, 1);
    sa.tags("A", "", "");
    journal_leave_behind(&a);
    open_as_current(&b, shared);
    Session sb(&b);
    sb.add(3, make_sample(8, 0, 8000, 4, 21));
    sb.add(3, make_sample(8, 0, 8000, 4, 22));
    sb.tags("B", "", "");
    journal_leave_behind(&b);

    std::vector<LEFT_JOURNAL> left = find_left();
    ASSERT_EQ(left.size(), 2u);
    LEFT_JOURNAL &of_a = left[0].summary.changes == 2 ? left[0] : left[1];
    LEFT_JOURNAL &of_b = left[0].summary.changes == 2 ? left[1] : left[0];
    ASSERT_EQ(of_a.summary.changes, 2);
    ASSERT_EQ(of_b.summary.changes, 3) << "the offers tell the journals apart by their changes";
    ASSERT_TRUE(of_a.base_matches && of_b.base_matches);

    // Yes to B's, then a Save of what it rebuilt over the file.
    int on_base = 0, partial = 0;
    COMMENTARY *from_b = journal_recover(&of_b, &on_base, &partial);
    ASSERT_NE(from_b, nullptr);
    ASSERT_EQ(on_base, 1);
    EXPECT_EQ(fingerprint(from_b), sb.states.back());
    ASSERT_EQ(commentary_save(from_b, shared.c_str()), 1);
    commentary_destroy(from_b);
    journal_discard(&of_b);

    // Then Yes to A's: it no longer stands on the file, whether it looks again first or not.
    COMMENTARY *from_a = journal_recover(&of_a, &on_base, &partial);
    ASSERT_NE(from_a, nullptr);
    EXPECT_EQ(on_base, 0);
    EXPECT_EQ(of_a.base_matches, 0);
    journal_check_base(&of_a);
    EXPECT_EQ(of_a.base_matches, 0);
    EXPECT_STREQ(from_a->title, "A");
    for (const COMMENTARY_EVENT &event : from_a->events)
        EXPECT_EQ(event.voice_count, 0) << "A added no clip";
    commentary_destroy(from_a);
    journal_discard(&of_a);
}

TEST_F(RecoveryJournal, AJournalLeftAfterASaveThatFinishedIsKnownAsSaved)
{
    const std::string base = folder / "take.tc", other = folder / "other.tc";
    save_base(other, "Other", 60);
    struct Case {
        const char *what;
        int after; // 0 nothing, 1 the file replaced by another, 2 a change recorded
        int saved;
    };
    const Case cases[] = {{"the Save finished and then the editor died", 0, 1},
                          {"the file changed after the Save", 1, 0},
                          {"a change after a Save that failed", 2, 0}};
    for (const Case &c : cases) {
        save_base(base, "Take", 30);
        open_as_current(&writer, base);
        Session s(&writer);
        s.add(1, make_sample(16, 1, 44100, 50, 31));
        s.tags("Saved", "", "");
        // The Save, up to where the editor would let the journal go.
        ASSERT_EQ(commentary_save(current_commentary, base.c_str(),
                                  journal_save_hook(&writer, base.c_str())),
                  1)
            << c.what;
        if (c.after == 1) write_bytes(base, read_bytes(other));
        if (c.after == 2) s.remove(1, 0);
        left_behind();

        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << c.what;
        EXPECT_EQ(left[0].saved, c.saved) << c.what;
        EXPECT_EQ(left[0].summary.changes, c.after == 2 ? 3 : 2) << c.what;
        if (!c.saved) {
            int on_base = -1, partial = -1;
            COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
            ASSERT_NE(rebuilt, nullptr) << c.what;
            EXPECT_EQ(on_base, 0) << c.what << ": the file is no longer the base";
            commentary_destroy(rebuilt);
        }
        journal_discard(&left[0]);
    }
}

#ifndef _WIN32
// A full disk is played by a limit on the size of files the process may write.
TEST_F(RecoveryJournal, AJournalThatStoppedSaysWhenAndStartsAfreshWhenThereIsRoomAgain)
{
    signal(SIGXFSZ, SIG_IGN);
    Session s(&writer);
    s.add(0, make_sample(8, 0, 11025, 10, 70));
    s.tags("Before", "", "");
    const std::vector<std::string> journals = named(folder, ".journal");
    ASSERT_EQ(journals.size(), 1u);
    const std::string path = folder / journals[0];
    const int64_t before   = static_cast<int64_t>(time(nullptr)) * 1000000000;

    // A disk that fills: no file may grow past a few bytes more than the journal has.
    rlimit limit, room;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &room), 0);
    limit          = room;
    limit.rlim_cur = read_bytes(path).size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    s.add(0, make_sample(16, 1, 44100, 500, 71));
    s.remove(0, 0);
    s.tags("Stopped", "", "");
    const std::string stopped = read_bytes(path);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &room), 0);
    const int64_t after = (static_cast<int64_t>(time(nullptr)) + 1) * 1000000000;

    EXPECT_EQ(told_stopped, 1);
    const JOURNAL_SUMMARY summary = summary_of(stopped);
    EXPECT_EQ(summary.condition, JOURNAL_WHOLE);
    EXPECT_EQ(summary.changes, 2) << "cut back to the last whole change";
    EXPECT_EQ(summary.stopped, 1);
    EXPECT_GE(summary.stop_time, before);
    EXPECT_LE(summary.stop_time, after);

    // Room again: the next change begins a fresh journal of the whole commentary, in place of
    // the stopped one.
    s.add(2, make_sample(8, 0, 11025, 6, 72));
    EXPECT_EQ(told_stopped, 1);
    expect_fresh_journal_of(s);
}
#endif

TEST_F(RecoveryJournal, APowerCutInsideTheFirstWriteIsNothingOrOneChangeLostNeverDamage)
{
    Session s(&writer);
    s.add(0, make_sample(8, 0, 11025, 40, 80));
    s.add(0, make_sample(8, 0, 11025, 40, 81));
    const std::string bytes        = left_behind();
    const std::vector<size_t> ends = record_ends(bytes);
    ASSERT_GE(ends.size(), 4u);
    const size_t first = ends[2]; // header, slot, base and the first change: one write

    // What a file system may show of a write that never became durable: its start, then
    // zeros or stale bytes up to the length the file got.
    std::string garbage;
    for (size_t i = 0; i < first; i++)
        garbage += static_cast<char>(0x5A ^ (i * 131) ^ (i >> 3));
    auto torn = [&](size_t kept, bool zeros) {
        return bytes.substr(0, kept) +
               (zeros ? std::string(first - kept, '\0') : garbage.substr(kept, first - kept));
    };
    struct Case {
        const char *what;
        std::string bytes;
        JOURNAL_CONDITION condition;
    };
    const Case cases[] = {
        {"zeros", torn(0, true), JOURNAL_EMPTY},
        {"stale bytes", torn(0, false), JOURNAL_EMPTY},
        {"half a header, zeros", torn(8, true), JOURNAL_EMPTY},
        {"half a header, stale bytes", torn(8, false), JOURNAL_EMPTY},
        {"a header, stale bytes", torn(JOURNAL_HEADER_SIZE, false), JOURNAL_CUT_SHORT},
        {"header and slot, zeros", torn(JOURNAL_RECORDS_START, true), JOURNAL_CUT_SHORT},
        {"half the base, stale bytes", torn((ends[0] + ends[1]) / 2, false), JOURNAL_CUT_SHORT},
        {"the base, stale bytes", torn(ends[1], false), JOURNAL_CUT_SHORT},
        {"the base and half the change, stale bytes", torn((ends[1] + first) / 2, false),
         JOURNAL_CUT_SHORT},
        {"the base, zeros", torn(ends[1], true), JOURNAL_CUT_SHORT},
        {"all of it, in a journal of a whole commentary never marked as made",
         bytes.substr(0, JOURNAL_HEADER_SIZE) + journal_making_slot() +
             bytes.substr(JOURNAL_RECORDS_START, first - JOURNAL_RECORDS_START),
         JOURNAL_EMPTY},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(c.bytes.size(), first) << c.what;
        only_journal(c.bytes);
        std::vector<LEFT_JOURNAL> left = find_left();
        ASSERT_EQ(left.size(), 1u) << c.what;
        EXPECT_EQ(left[0].summary.condition, c.condition) << c.what;
        EXPECT_EQ(left[0].summary.changes, 0) << c.what;
        EXPECT_EQ(left[0].summary.lost, c.condition == JOURNAL_CUT_SHORT ? 1 : 0) << c.what;
        journal_discard(&left[0]);
    }
}

} // namespace
