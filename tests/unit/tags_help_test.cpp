// The Tags window's working buffers and edit fields, and how the help window reads its manual.
#include <allegro.h>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "app/help.h"
#include "commentary/tags_dialog.h"
#include "temp_folder.h"

namespace {

// One edit field of the Tags window: its index in tags_dialog, the character count its d1 must
// hold, and the buffer its dp must point at, with that buffer's size in bytes.
struct TagField {
    int entry;
    int chars;
    char *buffer;
    size_t size;
    int tag_size;
};

// The three Tags fields that both tests below walk through.
const TagField tag_fields[] = {
    {TAGS_TITLE_EDIT, 128, tags_title_buffer, sizeof(tags_title_buffer), COMMENTARY_TITLE_SIZE},
    {TAGS_AUTHOR_EDIT, 256, tags_author_buffer, sizeof(tags_author_buffer), COMMENTARY_AUTHOR_SIZE},
    {TAGS_COMMENT_EDIT, 1024, tags_comment_buffer, sizeof(tags_comment_buffer),
     COMMENTARY_COMMENT_SIZE},
};

TEST(TagsBuffers, HoldEveryCharacterTheirFieldAcceptsAtUtf8sWidest)
{
    // The size check below relies on uwidth_max, so the test stops here if Allegro's widest UTF-8
    // character exceeds TAGS_WIDEST_CHARACTER.
    ASSERT_LE(uwidth_max(U_UTF8), TAGS_WIDEST_CHARACTER);
    for (const TagField &f : tag_fields) {
        const DIALOG &d = tags_dialog[f.entry];
        EXPECT_EQ(d.d1, f.chars) << f.entry;
        EXPECT_EQ(d.dp, f.buffer) << f.entry;
        // Full field at the widest width plus the terminator's width; for example, at 4 bytes a
        // character the title needs 128 * 4 + 1 = 513 bytes.
        EXPECT_GE(f.size, static_cast<size_t>(f.chars * uwidth_max(U_UTF8) + ucwidth(0)))
            << f.entry;
    }
}

// An edit field of the Tags window fed wide characters on a memory bitmap, as typing would.
// Allegro's object_message locks the screen around drawing, so the bitmap stands in for it.
class TagsEditField : public ::testing::Test {
  protected:
    void SetUp() override
    {
        set_color_depth(8);
        bitmap = create_bitmap(376, 136);
        ASSERT_NE(bitmap, nullptr);
        clear_bitmap(bitmap);
        screen = bitmap;
        gui_set_screen(bitmap);
    }
    void TearDown() override
    {
        // The GUI and screen pointers are cleared before the bitmap is destroyed, so neither is
        // left pointing at freed memory.
        gui_set_screen(nullptr);
        screen = nullptr;
        destroy_bitmap(bitmap);
    }
    BITMAP *bitmap = nullptr;
};

TEST_F(TagsEditField, TakesItsLargestNumberOfFourByteCharactersAndNoMore)
{
    for (const TagField &f : tag_fields) {
        DIALOG *d = &tags_dialog[f.entry];
        // Filling with 0x55 leaves no stray zero past the terminator, so a missing terminator
        // would show in the length checks; then the buffer is made empty.
        memset(f.buffer, 0x55, f.size);
        f.buffer[0] = 0;
        // d2 is the edit field's caret position, which starts at the beginning of the empty text.
        d->d2       = 0;
        object_message(d, MSG_START, 0);
        // Three characters beyond the limit show that extra input is refused; U+1F600 takes 4
        // bytes in UTF-8.
        for (int i = 0; i < f.chars + 3; i++)
            object_message(d, MSG_UCHAR, 0x1F600);
        object_message(d, MSG_END, 0);
        EXPECT_EQ(ustrlen(f.buffer), f.chars) << f.entry;
        // For the title this is 128 * 4 + 1 = 513 bytes.
        EXPECT_EQ(ustrsizez(f.buffer), f.chars * 4 + 1) << f.entry;
        EXPECT_LE(static_cast<size_t>(ustrsizez(f.buffer)), f.size) << f.entry;
    }
}

// A manual file in a fresh folder, removed at the end.
class ManualFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        folder = make_temp_folder("tarvo-manual");
        ASSERT_NE(folder, "");
        path = folder + "/commentary_editor.txt";
    }
    void TearDown() override
    {
        unlink(path.c_str());
        rmdir(folder.c_str());
    }
    void write(const std::string &bytes)
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string folder, path;
};

TEST_F(ManualFile, IsReadWholeOrCutBehindTheLastWholeCharacterThatFits)
{
    // The text fills the buffer exactly, leaving only the terminator's byte.
    const std::string a(HELP_TEXT_SIZE - 1, 'a');
    const std::string three = "\xe3\x81\x82"; // U+3042
    // With a.substr(2) + three the total is HELP_TEXT_SIZE bytes, one too many, so the whole
    // character goes rather than a part of it; with a.substr(3) it ends one byte short, so the
    // character fits and only "z" is cut.
    struct Case {
        const char *what;
        std::string file;
        std::string shown;
    } cases[] = {
        {"a short manual", "Line one.\n\nLine two.\n", "Line one.\n\nLine two.\n"},
        {"an empty manual", "", ""},
        {"a manual that just fits", a, a},
        {"a manual longer than the buffer", a + "bcd", a},
        {"a wide character across the end", a.substr(2) + three, a.substr(2)},
        {"a wide character that just fits", a.substr(3) + three + "z", a.substr(3) + three},
    };
    for (const Case &c : cases) {
        write(c.file);
        char buffer[HELP_TEXT_SIZE];
        // The 'x' fill means a missing terminator would show up as extra text.
        memset(buffer, 'x', sizeof(buffer));
        read_manual(buffer, sizeof(buffer), path.c_str());
        EXPECT_EQ(std::string(buffer), c.shown) << c.what;
    }
}

TEST_F(ManualFile, ShorterManualAfterALongerOneLeavesNoTail)
{
    char buffer[HELP_TEXT_SIZE];
    // A long manual first, so a stale tail would appear if the second read did not end its text.
    write(std::string(5000, 'L'));
    read_manual(buffer, sizeof(buffer), path.c_str());
    write("Short.\n");
    read_manual(buffer, sizeof(buffer), path.c_str());
    EXPECT_STREQ(buffer, "Short.\n");
}

TEST_F(ManualFile, MissingManualShowsWhereItWasLookedFor)
{
    // Prefilled so the test shows the message replaces what the buffer held.
    char buffer[HELP_TEXT_SIZE] = "old text";
    read_manual(buffer, sizeof(buffer), path.c_str());
    EXPECT_STREQ(buffer, "The manual (commentary_editor.txt) was not found in the working folder.");
}

TEST(ShippedManual, FitsTheHelpWindowWhole)
{
    // The test environment must set this variable; without it the test stops.
    const char *source = getenv("TARVO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string path = std::string(source) + "/data/commentary_editor.txt";
    char buffer[HELP_TEXT_SIZE];
    read_manual(buffer, sizeof(buffer), path.c_str());
    EXPECT_NE(std::string(buffer).find("Tarvo"), std::string::npos);
    // The comparison is strict because one byte of the buffer goes to the terminator.
    EXPECT_LT(file_size_ex(path.c_str()), HELP_TEXT_SIZE) << "the manual is shown whole";
}

} // namespace
