// The commentary record, the event list's callback and the clip list's callback.
#include <allegro.h>
#include <cstring>
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "commentary/commentary.h"
#include "document/editor_state.h"

namespace {

// Index -1 and index 10 lie outside the ten rows, so they ask for the row count.
TEST(EventListGetter, NamesRowsAndCountsOtherwise)
{
    struct Case {
        int index;
        const char *name; // null: the row count is asked for
    } cases[] = {{-1, nullptr}, {0, "Finish Good"}, {9, "Ball Crushed"}, {10, nullptr}};
    for (const Case &c : cases) {
        // 12345 shows whether the getter wrote the size for a row that has a name.
        int size         = 12345;
        const char *text = event_list_getter(c.index, &size);
        if (c.name) {
            EXPECT_STREQ(text, c.name) << c.index;
            EXPECT_EQ(size, 12345) << "list_size touched for row " << c.index;
        } else {
            EXPECT_EQ(text, nullptr) << c.index;
            // Both -1 and 10 give null and a count of 10 rows.
            EXPECT_EQ(size, 10) << c.index;
        }
    }
}

TEST(Commentary, CreatedEmptyWithZeroFilledTags)
{
    COMMENTARY *c = commentary_create();
    ASSERT_NE(c, nullptr);
    for (const COMMENTARY_EVENT &event : c->events)
        EXPECT_EQ(event.voice_count, 0);
    // One zero buffer serves all three tag fields; each comparison uses only that field's own
    // size.
    const char zeros[COMMENTARY_COMMENT_SIZE] = {};
    EXPECT_EQ(memcmp(c->title, zeros, sizeof(c->title)), 0);
    EXPECT_EQ(memcmp(c->author, zeros, sizeof(c->author)), 0);
    EXPECT_EQ(memcmp(c->comment, zeros, sizeof(c->comment)), 0);
    commentary_destroy(c);
}

// Counts the samples destroy_sample releases, through a sample whose data Allegro frees.
TEST(Commentary, DestroySkipsNullSamplesAndRecordsBehindTheCount)
{
    COMMENTARY *c = commentary_create();
    ASSERT_NE(c, nullptr);
    // Event 0: sample, null, sample. Event 9: one sample, then garbage behind the count.
    c->events[0].voice_count      = 3;
    c->events[0].voices[0].sample = create_sample(8, 0, 11025, 4);
    c->events[0].voices[1].sample = nullptr;
    c->events[0].voices[2].sample = create_sample(16, 1, 22050, 4);
    c->events[9].voice_count      = 1;
    c->events[9].voices[0].sample = create_sample(8, 0, 11025, 1);
    // Garbage behind event 9's count of 1, which commentary_destroy must not touch.
    c->events[9].voices[1].sample = reinterpret_cast<SAMPLE *>(0x1); // never looked at
    // Events 1-8 keep a count of 0 while holding garbage in their first slot.
    for (int e = 1; e < 9; e++)
        c->events[e].voices[0].sample = reinterpret_cast<SAMPLE *>(0x1);
    // AddressSanitizer in the sanitizer run catches a double or stray destroy_sample.
    commentary_destroy(c);
}

TEST(ClipListGetter, LabelsRowsFromOneAndCountsTheSelectedEvent)
{
    current_commentary = commentary_create();
    ASSERT_NE(current_commentary, nullptr);
    current_commentary->events[3].voice_count = 64;

    // A sentinel that shows the size was written.
    int size                        = -7;
    // The event list's d1 is the selected event; event 0 has no clips, so its count is 0.
    main_dialog[MAIN_EVENT_LIST].d1 = 0;
    EXPECT_EQ(clip_list_getter(-1, &size), nullptr);
    EXPECT_EQ(size, 0);
    main_dialog[MAIN_EVENT_LIST].d1 = 3;
    EXPECT_EQ(clip_list_getter(-1, &size), nullptr);
    EXPECT_EQ(size, 64);
    // Row 0 is labelled "Voice 1" and row 63 "Voice 64", so labels count from one.
    EXPECT_STREQ(clip_list_getter(0, &size), "Voice 1");
    EXPECT_STREQ(clip_list_getter(63, &size), "Voice 64");

    // Resets the count of 64 null slots before the record is destroyed.
    current_commentary->events[3].voice_count = 0;
    commentary_destroy(current_commentary);
    current_commentary = nullptr;
    // With no commentary at all the getter reports 0 clips instead of reading the selected event.
    EXPECT_EQ(clip_list_getter(-1, &size), nullptr);
    EXPECT_EQ(size, 0) << "no commentary lists no clips";
    // Restores the shared dialog's selection for the tests that follow.
    main_dialog[MAIN_EVENT_LIST].d1 = 0;
}

TEST(WindowTitle, MarksUnsavedChangesAndShowsThePathOrUntitled)
{
    struct Case {
        int changes;
        const char *file;
        const char *title;
    } cases[] = {
        {0, "", "Tarvo Commentary Editor - Untitled"},
        {1, "", "*Tarvo Commentary Editor - Untitled"},
        {0, "/home/ann/take2.tc", "Tarvo Commentary Editor - /home/ann/take2.tc"},
        {-3, "/home/ann/\xc3\xa9t\xc3\xa9.tc",
         "*Tarvo Commentary Editor - /home/ann/\xc3\xa9t\xc3\xa9.tc"},
    };
    for (const Case &c : cases) {
        // Any nonzero count marks changes, so -3 also gives the leading '*'.
        unsaved_changes = c.changes;
        ustrzcpy(current_file_name, sizeof(current_file_name), c.file);
        char title[WINDOW_TITLE_SIZE];
        format_window_title(title, sizeof(title));
        EXPECT_STREQ(title, c.title);
    }
    // Clears the globals so later tests see no changes and no file.
    unsaved_changes      = 0;
    current_file_name[0] = 0;
}

TEST(WindowTitle, HoldsTheLongestPathWhole)
{
    // 2047 two-byte characters and one byte: the longest path the editor stores.
    std::string path;
    for (int i = 0; i < 2047; i++)
        path += "\xc3\xa9";
    path += "x";
    // 2047 × 2 + 1 = 4095 bytes plus the terminator fill current_file_name exactly.
    ASSERT_EQ(path.size() + 1, sizeof(current_file_name));
    ustrzcpy(current_file_name, sizeof(current_file_name), path.c_str());
    unsaved_changes = 1;

    char title[WINDOW_TITLE_SIZE];
    format_window_title(title, sizeof(title));
    // The title must hold the 27-byte prefix and all 4095 path bytes with nothing cut.
    EXPECT_EQ(std::string(title), "*Tarvo Commentary Editor - " + path);
    unsaved_changes      = 0;
    current_file_name[0] = 0;
}

TEST(WindowTitle, LongPathIsCutAtAWholeCharacterInsideTheBuffer)
{
    // 1500 two-byte characters: far more than a 1024-byte buffer can hold.
    constexpr int SIZE = 1024;
    std::string path;
    for (int i = 0; i < 1500; i++)
        path += "\xc3\xa9";
    ustrzcpy(current_file_name, sizeof(current_file_name), path.c_str());
    unsaved_changes = 1;

    char title[SIZE + 16];
    // Filling with 'X' beyond SIZE shows whether the formatter wrote past the size it was given.
    memset(title, 'X', sizeof(title));
    format_window_title(title, SIZE);
    size_t length = strlen(title);
    EXPECT_LT(length, static_cast<size_t>(SIZE));
    EXPECT_EQ(title[SIZE], 'X') << "wrote past the buffer";
    // "*Tarvo Commentary Editor - " is 27 bytes, then whole two-byte characters only.
    EXPECT_EQ((length - 27) % 2, 0u);
    // At most one character and the terminator are lost: 27 + 2 × 498 = 1023 bytes plus the
    // terminator fill the 1024 bytes exactly.
    EXPECT_GE(length, static_cast<size_t>(SIZE - 2));
    unsaved_changes      = 0;
    current_file_name[0] = 0;
}

} // namespace
