// The dialog record read as the chooser's settings, and the chosen path written back into it:
// what the desktop's chooser is asked to show and what the record gets from it.
#include "platform/file_dialog.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// The flags select_file gives both dialogs.
constexpr uint32_t EDITOR_FLAGS =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;

// A record as select_file fills it, with the texts given (null for none).
struct RECORD {
    // The texts live as members, so the pointers that get() stores in record point into this
    // object and stay valid only while it lives. Each test builds a RECORD and uses r.get() right
    // away.
    std::u16string filter, file, initial, title;
    uint32_t flags;
    // The chooser writes its answer back through lpstrFile, so the file text is copied into this
    // writable buffer rather than pointing at file.
    std::vector<uint16_t> file_buffer;
    OPENFILENAMEW record{};

    // Flags default to EDITOR_FLAGS, so cases that test other things get the editor's own set.
    RECORD(std::u16string filter, std::u16string file, std::u16string initial, std::u16string title,
           uint32_t flags = EDITOR_FLAGS)
        : filter(filter), file(file), initial(initial), title(title), flags(flags)
    {
    }

    OPENFILENAMEW *get()
    {
        // Each call refills 1024 zero units and then copies the file text over the front, so the
        // text stays NUL-ended for the short texts used here.
        file_buffer.assign(1024, 0);
        std::copy(file.begin(), file.end(), file_buffer.begin());
        // Filters hold embedded NULs, such as u"Both\0*.a;*.b\0\0"s, so c_str exposes all of them,
        // and the closing double NUL comes from the literal. An empty filter gives a single zero
        // unit, which reads as no filters.
        record.lpstrFilter     = reinterpret_cast<const uint16_t *>(filter.c_str());
        record.lpstrFile       = file_buffer.data();
        // nMaxFile counts UTF-16 units, not bytes, and matches the buffer's length.
        record.nMaxFile        = 1024;
        record.lpstrInitialDir = reinterpret_cast<const uint16_t *>(initial.c_str());
        record.lpstrTitle      = reinterpret_cast<const uint16_t *>(title.c_str());
        record.Flags           = flags;
        return &record;
    }
};

// The chooser that reads these settings is the X11 one; its folders are byte strings.
#ifndef _WIN32
class FileDialogSettings : public ::testing::Test {
  protected:
    // A folder with a file and a sub-folder, and the working folder set to it.
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array, and dir
        // takes a copy of the result.
        char pattern[] = "/tmp/tarvo-settings-XXXXXX";
        dir            = mkdtemp(pattern);
        fs::create_directory(dir + "/sub");
        // This folder's name ends in the byte E9, which is not UTF-8. The Latin-1 case reaches it
        // through the escape U+DC00 plus the byte, here U+DCE9.
        fs::create_directory(dir + "/caf\xE9");
        std::FILE *f = std::fopen((dir + "/a.tc").c_str(), "w");
        std::fclose(f);
        // The working folder is saved because the relative and empty cases resolve against it.
        // TearDown puts it back before deleting dir.
        saved = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(saved);
        fs::remove_all(dir);
    }
    std::string dir;
    fs::path saved;
};

// The path as UTF-16, for the ASCII paths of these tests.
std::u16string u16(const std::string &ascii)
{
    // Each byte is widened to one unit, which is right only for ASCII. A byte above 0x7F would
    // become a Latin-1 character, not the U+DCxx escape the other cases use.
    return std::u16string(ascii.begin(), ascii.end());
}

// Filter text alternates a name and a pattern list, and the list is split on ';'. For example,
// "*.a;*.b" gives two patterns. The emoji, a surrogate pair in UTF-16, must come out as its four
// UTF-8 bytes.
TEST_F(FileDialogSettings, FiltersComeOnePerPairWithTheirPatternsSplit)
{
    const struct {
        const char *what;
        std::u16string filter;
        std::vector<FILE_DIALOG_FILTER> expected;
    } cases[] = {
        {"the sound list",
         u"Sound Files (*.wav)\0*.wav\0\0"s,
         {{"Sound Files (*.wav)", {"*.wav"}}}},
        {"two patterns", u"Both\0*.a;*.b\0\0"s, {{"Both", {"*.a", "*.b"}}}},
        {"two pairs",
         u"Sound Files (*.wav)\0*.wav\0All Files (*.*)\0*.*\0\0"s,
         {{"Sound Files (*.wav)", {"*.wav"}}, {"All Files (*.*)", {"*.*"}}}},
        {"a name outside ASCII",
         u"Ääni 😀\0*.wav\0\0"s,
         {{"\xC3\x84\xC3\xA4ni \xF0\x9F\x98\x80", {"*.wav"}}}},
        {"no filter", u""s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RECORD r{c.filter, u"", u"", u"T"};
        const FILE_DIALOG_SETTINGS s = file_dialog_settings(0, r.get());
        // The sizes are asserted first, so the loop below never indexes past s.filters.
        ASSERT_EQ(c.expected.size(), s.filters.size());
        for (size_t i = 0; i < c.expected.size(); i++) {
            EXPECT_EQ(c.expected[i].name, s.filters[i].name);
            EXPECT_EQ(c.expected[i].patterns, s.filters[i].patterns);
        }
    }
}

// A file's path starts in its folder. A missing file falls back to its folder, and a missing
// folder falls back to the working folder, which SetUp made dir. A path in the file buffer
// overrides lpstrInitialDir, but its name is proposed only when saving.
TEST_F(FileDialogSettings, StartFolderAndProposedNameComeFromTheRecord)
{
    const struct {
        const char *what;
        int save;
        std::u16string file, initial;
        std::string folder, name, title;
    } cases[] = {
        {"a folder", 0, u"", u16(dir + "/sub"), dir + "/sub", "", "Open"},
        {"a file's path", 0, u"", u16(dir + "/a.tc"), dir, "", "Open"},
        {"a missing file in a folder", 1, u"", u16(dir + "/gone.tc"), dir, "", "Save As"},
        {"a missing folder", 1, u"", u16(dir + "/none/gone.tc"), dir, "", "Save As"},
        {"nothing", 0, u"", u"", dir, "", "Open"},
        {"a relative folder", 0, u"", u"sub", dir + "/sub", "", "Open"},
        {"a folder named in Latin-1 bytes", 0, u"", u16(dir + "/caf") + u"\xDCE9", dir + "/caf\xE9",
         "", "Open"},
        {"a path in the file buffer, Save", 1, u16(dir + "/sub/new.tc"), u16(dir), dir + "/sub",
         "new.tc", "Save As"},
        {"a path in the file buffer, Open", 0, u16(dir + "/sub/new.tc"), u16(dir), dir + "/sub", "",
         "Open"},
        {"a bare name in the file buffer", 1, u"new.tc", u16(dir + "/sub"), dir + "/sub", "new.tc",
         "Save As"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RECORD r{u"", c.file, c.initial, u""};
        const FILE_DIALOG_SETTINGS s = file_dialog_settings(c.save, r.get());
        EXPECT_EQ(c.folder, s.folder);
        EXPECT_EQ(c.name, s.name);
        // With an empty caption, the title is chosen by save: "Open" for 0, "Save As" for 1.
        EXPECT_EQ(c.title, s.title) << "an empty caption gives the chooser's own";
        EXPECT_EQ(c.save, s.save);
    }
    // A caption given in the record is kept as it is.
    RECORD r{u"", u"", u"", u"Export Sound"};
    EXPECT_EQ("Export Sound", file_dialog_settings(1, r.get()).title);
}

// Saving clears file_must_exist even when OFN_FILEMUSTEXIST is set, so a new name can be typed.
// ask_overwrite appears only with OFN_OVERWRITEPROMPT.
TEST_F(FileDialogSettings, FlagsBecomeWhatTheChooserTakes)
{
    const struct {
        const char *what;
        int save;
        uint32_t flags;
        int file_must_exist, folder_must_exist, ask_overwrite, keep_working_folder;
    } cases[] = {
        {"the editor's Open", 0, EDITOR_FLAGS, 1, 1, 0, 1},
        {"the editor's Save: a new name is taken", 1, EDITOR_FLAGS, 0, 1, 0, 1},
        {"Save with the overwrite question", 1, EDITOR_FLAGS | OFN_OVERWRITEPROMPT, 0, 1, 1, 1},
        {"Open without flags", 0, 0, 0, 0, 0, 0},
        {"Open asking only for the folder", 0, OFN_PATHMUSTEXIST, 0, 1, 0, 0},
        {"Open of several files", 0, EDITOR_FLAGS | OFN_ALLOWMULTISELECT | OFN_EXPLORER, 1, 1, 0,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RECORD r{u"", u"", u"", u"T", c.flags};
        const FILE_DIALOG_SETTINGS s = file_dialog_settings(c.save, r.get());
        EXPECT_EQ(c.file_must_exist, s.file_must_exist);
        EXPECT_EQ(c.folder_must_exist, s.folder_must_exist);
        EXPECT_EQ(c.ask_overwrite, s.ask_overwrite);
        EXPECT_EQ(c.keep_working_folder, s.keep_working_folder);
        // multiple is compared only as true or false, against whether OFN_ALLOWMULTISELECT is set.
        EXPECT_EQ((c.flags & OFN_ALLOWMULTISELECT) != 0, s.multiple != 0);
    }
}

#endif

// n copies of the two-byte character "ä".
std::string umlauts(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\xC3\xA4";
    return s;
}

// The answer fits in nMaxFile units with its NUL, or the call fails with nothing in the buffer.
TEST(FileDialogAnswer, FitsWholeOrFails)
{
    // The folder is "/" plus 1000 'd' plus "/", which is 1002 units. Every long case's name
    // therefore starts at offset 1002.
    const std::string folder = "/" + std::string(1000, 'd') + "/";
    const struct {
        const char *what;
        std::string path;
        int result;
        uint16_t offset, extension;
        size_t units;
    } cases[] = {
        {"a short path", "/tmp/a.tc", 1, 5, 7, 9},
        {"no extension", "/tmp/x", 1, 5, 0, 6},
        {"a dot in a folder only", "/tmp/v.1/x", 1, 9, 0, 10},
        {"1023 units", folder + std::string(1023 - 1002, 'n'), 1, 1002, 0, 1023},
        {"1024 units", folder + std::string(1024 - 1002, 'n'), 0, 0, 0, 0},
        {"1023 units ending in a pair",
         folder + std::string(1019 - 1002, 'n') + "\xF0\x9F\x98\x80.x", 1, 1002, 1022, 1023},
        {"a pair past the end", folder + std::string(1022 - 1002, 'n') + "\xF0\x9F\x98\x80", 0, 0,
         0, 0},
        {"1997 bytes in 999 units", "/" + umlauts(998), 1, 1, 0, 999},
    };
    // units counts the answer without its NUL, so 1023 fits in 1024 and 1024 fails. The emoji
    // takes two units. In "ending in a pair", 1002 + 17 + 2 + ".x" makes 1023, and the extension
    // index 1022 is just past the dot. In "a pair past the end", 1002 + 20 + 2 makes 1024, so the
    // call fails rather than splitting the pair. 998 "ä" make 1997 bytes but only 999 units, which
    // fits.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // 'Q' fills the buffer, so a failure that left any text behind would show in buffer[0].
        std::vector<uint16_t> buffer(1024, 'Q');
        OPENFILENAMEW record{};
        record.lpstrFile = buffer.data();
        record.nMaxFile  = 1024;
        EXPECT_EQ(c.result, file_dialog_answer(c.path.c_str(), &record));
        if (!c.result) {
            EXPECT_EQ(0, buffer[0]) << "nothing, never a cut path";
            continue;
        }
        EXPECT_EQ(c.offset, record.nFileOffset);
        EXPECT_EQ(c.extension, record.nFileExtension);
        // The string stops at the first NUL, so its size is the answer's length in units.
        const std::u16string back(reinterpret_cast<const char16_t *>(buffer.data()));
        EXPECT_EQ(c.units, back.size());
    }
}

// Several paths come back as the Windows dialogs give them: their folder, then each name,
// every text ended by a NUL and the whole by one more; one path comes whole.
TEST(FileDialogAnswer, SeveralPathsComeAsTheirFolderAndNames)
{
    // The shared folder is cut at whole components: "/tmp/v" and "/tmp/vv" share "/tmp", not
    // "/tmp/v". The offset is the folder's length plus its NUL, for example 7 for "/tmp/v".
    // "Exactly filling" needs 2 + 1 + 1 + 1 + 1 + 1 + 1 = 8 units, and "bc" needs one unit more
    // than the buffer has.
    const struct {
        const char *what;
        std::vector<std::string> paths;
        uint32_t units;
        int result;
        std::u16string answer;
        uint16_t offset;
    } cases[] = {
        {"one path", {"/tmp/a.wav"}, 64, 1, u"/tmp/a.wav\0"s, 5},
        {"two in a folder",
         {"/tmp/v/take-10.wav", "/tmp/v/take-2.wav"},
         64,
         1,
         u"/tmp/v\0take-10.wav\0take-2.wav\0\0"s,
         7},
        {"two in folders below one",
         {"/tmp/v/a.wav", "/tmp/w/b.wav"},
         64,
         1,
         u"/tmp\0v/a.wav\0w/b.wav\0\0"s,
         5},
        {"a folder's name that starts another's",
         {"/tmp/v/a.wav", "/tmp/vv/b.wav"},
         64,
         1,
         u"/tmp\0v/a.wav\0vv/b.wav\0\0"s,
         5},
        {"two in the root", {"/a.wav", "/b.wav"}, 64, 1, u"/\0a.wav\0b.wav\0\0"s, 2},
        {"names outside ASCII",
         {"/\xC3\xA4/\xF0\x9F\x98\x80.wav", "/\xC3\xA4/b\xFF"},
         64,
         1,
         u"/ä\0😀.wav\0b\xDCFF\0\0"s,
         3},
        {"exactly filling the buffer", {"/t/a", "/t/b"}, 8, 1, u"/t\0a\0b\0\0"s, 3},
        {"one unit short", {"/t/a", "/t/bc"}, 8, 0, u""s, 0},
        {"nothing chosen", {}, 64, 0, u""s, 0},
        {"a relative path", {"/t/a", "b"}, 64, 0, u""s, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is sized to the case's units, so the exact-fit and one-short limits are
        // tested at the true end.
        std::vector<uint16_t> buffer(c.units, 'Q');
        OPENFILENAMEW record{};
        record.lpstrFile = buffer.data();
        record.nMaxFile  = c.units;
        ASSERT_EQ(c.result, file_dialog_answer_files(c.paths, &record));
        if (!c.result) {
            EXPECT_EQ(0, buffer[0]) << "nothing, never a cut answer";
            continue;
        }
        // The comparison uses the expected length, because the answer holds NULs, and a plain
        // pointer construction would stop at the first one.
        EXPECT_EQ(c.answer, std::u16string(reinterpret_cast<const char16_t *>(buffer.data()),
                                           c.answer.size()));
        EXPECT_EQ(c.offset, record.nFileOffset);
    }
}

// The desktop's chooser matches the patterns in any letter case, as the Windows dialogs do.
TEST(FileDialogPatterns, MatchNamesInAnyLetterCase)
{
    const struct {
        std::string pattern, any_case;
    } cases[] = {
        {"*.wav", "*.[wW][aA][vV]"},
        {"*.TC", "*.[tT][cC]"},
        {"*.*", "*"},
        {"*.mp3", "*.[mM][pP]3"},
        {"take-?.AiF", "[tT][aA][kK][eE]-?.[aA][iI][fF]"},
    };
    // Letters become a bracket of both cases, while digits, '?', '-' and '.' stay as they are.
    // "*.*" becomes "*", so names without a dot match too.
    for (const auto &c : cases)
        EXPECT_EQ(c.any_case, any_case_pattern(c.pattern)) << c.pattern;
}

} // namespace
