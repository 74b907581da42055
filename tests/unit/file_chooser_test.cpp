// select_file and the filter lists, with a fake dialog standing in for the user.
#include "files/file_chooser.h"
#include "platform/file_dialog.h"

#include <allegro.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// What the fake dialog saw, and what it answers.
struct FAKE_DIALOG {
    // How many times the dialog ran; the filter test sets it back to zero after each select_file.
    int calls;
    // The save argument select_file passed: 0 for Open, 1 for Save.
    int save;
    // A shallow copy of the record; the text it points to is copied into the strings below while
    // the call lasts.
    OPENFILENAMEW record;
    std::u16string filter; // all 512 units of the filter buffer
    std::u16string title;
    std::u16string initial_dir;
    std::u16string file; // the file name proposed to it
    // Returned as the dialog's result; zero means the user cancelled and lpstrFile is left alone.
    int answer;
    std::u16string chosen; // written into lpstrFile when answer is non-zero
};

// One shared instance, reset by FileChooserTest::SetUp before each test.
FAKE_DIALOG fake;

// Reads NUL-terminated UTF-16 from the record, null giving a marker no test expects.
std::u16string read_text(const uint16_t *text)
{
    if (!text) return u"(null)";
    std::u16string s;
    while (*text)
        s += char16_t(*text++);
    return s;
}

// The fake dialog: records what select_file handed over and answers as told.
int fake_dialog(int save, OPENFILENAMEW *record)
{
    fake.calls++;
    fake.save   = save;
    fake.record = *record;
    // All 512 units are copied, whatever NULs come first, so the tests also see the zero padding
    // after the string.
    fake.filter.assign(reinterpret_cast<const char16_t *>(record->lpstrFilter), 512);
    fake.title       = read_text(record->lpstrTitle);
    fake.initial_dir = read_text(record->lpstrInitialDir);
    fake.file        = read_text(record->lpstrFile);
    // Units are copied up to and including the closing NUL, along with any NULs inside chosen.
    // This is how a multi-file answer arrives, so lpstrFile must have room for chosen.size() + 1
    // units.
    if (fake.answer) {
        for (size_t i = 0; i <= fake.chosen.size(); i++)
            record->lpstrFile[i] = i < fake.chosen.size() ? fake.chosen[i] : 0;
    }
    return fake.answer;
}

class FileChooserTest : public ::testing::Test {
  protected:
    // The override replaces the platform dialog for each test; TearDown removes it so later tests
    // do not see the fake.
    void SetUp() override
    {
        fake                 = FAKE_DIALOG{};
        file_dialog_override = fake_dialog;
    }
    void TearDown() override { file_dialog_override = nullptr; }
};

struct FILTER_ENTRY {
    std::string extension, description;
};

using LIST = std::unique_ptr<FILE_FILTER_LIST, decltype(&free)>;

// A list holding the given entries, none of them the default.
LIST make_list(const std::vector<FILTER_ENTRY> &entries)
{
    // The list is released with free when the LIST goes out of scope.
    LIST list(file_filter_list_create(), &free);
    for (const auto &e : entries)
        file_filter_list_add(list.get(), e.extension.c_str(), e.description.c_str(), 0);
    return list;
}

// Each entry becomes its description, a NUL, "*." before each extension, and a NUL; one more NUL
// ends the list. Example: "Sound Files (*.wav)" has 19 units, so 19 + 1 + 5 + 1 + 1 = 27.
TEST_F(FileChooserTest, FilterStringFollowsTheListsEntries)
{
    // Two entries of 255 and 256 units and the closing NUL fill the 512 units exactly.
    const std::string d250(250, 'd'), d251(251, 'e'), d252(252, 'f');
    const std::u16string e250 = std::u16string(250, u'd') + u"\0*.x\0"s;
    const std::u16string e251 = std::u16string(251, u'e') + u"\0*.x\0"s;
    struct CASE {
        const char *name;
        bool no_list;
        std::vector<FILTER_ENTRY> entries;
        std::u16string expected;
    };
    // In the last case, e250 takes 255 units and the 252-unit entry takes 257, so 255 + 257 + 1 =
    // 513 is over 512. The string stops after the first entry, and the short third entry is
    // dropped too.
    const CASE cases[] = {
        {"sound files",
         false,
         {{"wav", "Sound Files (*.wav)"}},
         u"Sound Files (*.wav)\0*.wav\0\0"s},
        {"commentary files",
         false,
         {{"tc", "Commentary Files (*.tc)"}},
         u"Commentary Files (*.tc)\0*.tc\0\0"s},
        {"two extensions in one entry", false, {{"a;b", "Both"}}, u"Both\0*.a;*.b\0\0"s},
        {"two entries", false, {{"tc", "One"}, {"wav", "Two"}}, u"One\0*.tc\0Two\0*.wav\0\0"s},
        {"no list", true, {}, u""s},
        {"a list without entries", false, {}, u""s},
        {"a description outside ASCII", false, {{"wav", "Ääni €"}}, u"Ääni €\0*.wav\0\0"s},
        {"a string that just fits is whole",
         false,
         {{"x", d250}, {"x", d251}},
         e250 + e251 + u"\0"s},
        {"a string one unit too long ends after the last whole entry",
         false,
         {{"x", d250}, {"x", d252}, {"x", "Short"}},
         e250 + u"\0"s},
    };
    // These two checks test the expected strings themselves: "Commentary Files (*.tc)" is 23
    // units, and 23 + 1 + 4 + 1 + 1 = 30.
    EXPECT_EQ(27u, cases[0].expected.size());
    EXPECT_EQ(30u, cases[1].expected.size());

    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        LIST list = make_list(c.entries);
        // With no list at all, a filter buffer still reaches the dialog, holding only zeros.
        select_file(0, "", "Title", c.no_list ? nullptr : list.get());
        ASSERT_EQ(1, fake.calls);
        // The string, then zeros to the end of the 512-unit buffer.
        EXPECT_EQ(c.expected + std::u16string(512 - c.expected.size(), 0), fake.filter);
        fake.calls = 0;
    }
}

// Open and Save fill the record the same way; only the save argument differs. The initial path
// goes to lpstrInitialDir, while lpstrFile starts empty with room for 1024 units.
TEST_F(FileChooserTest, RecordIsFilledAlikeForOpenAndSave)
{
    for (int save = 0; save <= 1; save++) {
        SCOPED_TRACE(save ? "Save" : "Open");
        LIST list = make_list({{"wav", "Sound Files (*.wav)"}});
        select_file(save, "/tmp/a.wav", "Title", list.get());
        const OPENFILENAMEW &r = fake.record;
        EXPECT_EQ(save, fake.save);
        EXPECT_EQ(76u, r.lStructSize);
        EXPECT_EQ(0x180Cu, r.Flags);
        EXPECT_EQ(0u, r.nFilterIndex);
        EXPECT_EQ(1024u, r.nMaxFile);
        EXPECT_EQ(nullptr, r.lpstrDefExt);
        // Allegro's window as the owner: null on Windows while no window is open, as here.
        EXPECT_EQ(win_get_window(), r.hwndOwner);
        EXPECT_EQ(nullptr, r.hInstance);
        EXPECT_EQ(nullptr, r.lpstrCustomFilter);
        EXPECT_EQ(0u, r.nMaxCustFilter);
        EXPECT_EQ(nullptr, r.lpstrFileTitle);
        EXPECT_EQ(0u, r.nMaxFileTitle);
        EXPECT_EQ(0, r.lCustData);
        EXPECT_EQ(nullptr, r.lpfnHook);
        EXPECT_EQ(nullptr, r.lpTemplateName);
        EXPECT_EQ(0, r.nFileOffset);
        EXPECT_EQ(0, r.nFileExtension);
        EXPECT_EQ(u"", fake.file) << "no file name is proposed";
    }
}

// Add asks for several files at once, with a buffer for 64 long names, and takes the answer
// apart into whole paths: a folder and names (with the folder's own separator), or one path.
TEST_F(FileChooserTest, SeveralChosenFilesComeBackAsWholePaths)
{
    const struct {
        const char *what;
        std::u16string answer;
        std::vector<std::string> paths;
    } cases[] = {
        {"one file", u"/tmp/v/take-1.wav"s, {"/tmp/v/take-1.wav"}},
        {"three in a folder",
         u"/tmp/v\0take-10.wav\0take-2.wav\0b.flac\0\0"s,
         {"/tmp/v/take-10.wav", "/tmp/v/take-2.wav", "/tmp/v/b.flac"}},
        {"in the root", u"/\0a.wav\0b.wav\0\0"s, {"/a.wav", "/b.wav"}},
        {"a Windows folder",
         u"C:\\voices\0a.wav\0b.wav\0\0"s,
         {"C:\\voices\\a.wav", "C:\\voices\\b.wav"}},
        {"a Windows drive", u"D:\\\0a.wav\0b.wav\0\0"s, {"D:\\a.wav", "D:\\b.wav"}},
        {"names outside ASCII",
         u"/tmp/ä\0😀.wav\0b\xDCFF\0\0"s,
         {"/tmp/\xC3\xA4/\xF0\x9F\x98\x80.wav", "/tmp/\xC3\xA4/b\xFF"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.answer = 1;
        fake.chosen = c.answer;
        std::vector<std::string> chosen;
        // select_files returns how many paths it put into chosen. A root folder or a drive ending
        // in a backslash gets no second separator before each name.
        ASSERT_EQ(static_cast<int>(c.paths.size()),
                  select_files("/tmp/v/a.wav", "Select Sound File", nullptr, &chosen));
        EXPECT_EQ(c.paths, chosen);
        EXPECT_EQ(0u, fake.save);
        // The multi-select and explorer flags are added to the same base flags that select_file
        // uses.
        EXPECT_EQ(0x180Cu | OFN_ALLOWMULTISELECT | OFN_EXPLORER, fake.record.Flags);
        // 32768 units is room for 64 names of 512 units each.
        EXPECT_EQ(32768u, fake.record.nMaxFile);
        EXPECT_EQ(u"/tmp/v/a.wav", fake.initial_dir);
    }
    // On cancel the result is 0, and whatever the vector held before is cleared.
    fake.answer                     = 0;
    std::vector<std::string> chosen = {"left over"};
    EXPECT_EQ(0, select_files("", "Select Sound File", nullptr, &chosen));
    EXPECT_TRUE(chosen.empty()) << "cancelled";
}

// A null initial path arrives as an empty string, not as the "(null)" marker, so select_file still
// passes a string. The emoji arrives as a surrogate pair.
TEST_F(FileChooserTest, TitleAndInitialPathArriveAsUtf16)
{
    struct CASE {
        const char *initial_path, *title;
        std::u16string initial_dir16, title16;
    };
    const CASE cases[] = {
        {"/home/me/voices/hole.wav", "Select Sound File", u"/home/me/voices/hole.wav",
         u"Select Sound File"},
        {nullptr, "Save Commentary As", u"", u"Save Commentary As"},
        {"", "Export Sound", u"", u"Export Sound"},
        {"/tmp/äänet/€.tc", "Ääni – valitse", u"/tmp/äänet/€.tc", u"Ääni – valitse"},
        {"/tmp/Запись😀/a.tc", "😀", u"/tmp/Запись😀/a.tc", u"😀"}, // a surrogate pair each
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.title);
        select_file(0, c.initial_path, c.title, nullptr);
        EXPECT_EQ(c.initial_dir16, fake.initial_dir);
        EXPECT_EQ(c.title16, fake.title);
    }
}

TEST_F(FileChooserTest, ChosenPathComesBackAsUtf8)
{
    const struct {
        std::u16string chosen;
        const char *expected;
    } cases[] = {
        {u"/tmp/voices/hole.wav", "/tmp/voices/hole.wav"},
        {u"/tmp/äänet/€ ß.wav", "/tmp/\xC3\xA4\xC3\xA4net/\xE2\x82\xAC \xC3\x9F.wav"},
        {u"/tmp/Я😀.wav", "/tmp/\xD0\xAF\xF0\x9F\x98\x80.wav"}, // one character, four bytes
    };
    // The same conversion holds for both Open and Save. Allegro's text format is UTF-8 after each
    // call.
    for (int save = 0; save <= 1; save++) {
        for (const auto &c : cases) {
            fake.answer      = 1;
            fake.chosen      = c.chosen;
            const char *path = select_file(save, "", "Title", nullptr);
            ASSERT_NE(nullptr, path);
            EXPECT_STREQ(c.expected, path);
            EXPECT_EQ(U_UTF8, get_uformat());
        }
    }
}

// Any byte string goes to the dialog and comes back as it was: characters as UTF-16, pairs for
// those beyond 16 bits, and each byte that is not part of valid UTF-8 as U+DC80-U+DCFF.
TEST_F(FileChooserTest, PathBytesMakeTheRoundTripThroughUtf16Whole)
{
    const struct {
        const char *what, *bytes;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "/tmp/a.wav", u"/tmp/a.wav"},
        {"BMP characters", "/\xC3\xA4/\xE2\x82\xAC", u"/\u00E4/\u20AC"},
        {"a pair", "/\xF0\x9F\x98\x80.wav", u"/\xD83D\xDE00.wav"},
        {"the last character", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"Latin-1 bytes", "/caf\xE9.wav", u"/caf\xDCE9.wav"},
        {"a stray continuation byte",
         "a\x80"
         "b",
         u"a\xDC80"
         u"b"},
        {"a cut sequence", "\xE2\x82", u"\xDCE2\xDC82"},
        {"a cut sequence before ASCII", "\xF0\x9F\x98x", u"\xDCF0\xDC9F\xDC98x"},
        {"CESU-8", "\xED\xA0\xBD\xED\xB8\x80", u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80"},
        {"an overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"0xFF", "\xFF\xFE", u"\xDCFF\xDCFE"},
    };
    // The bytes first go out as a Save's initial path. The UTF-16 the fake received is then given
    // back as an Open's answer, which must come back as the same bytes. A lone byte b becomes
    // U+DC00 + b, so 0xE9 becomes U+DCE9.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        select_file(1, c.bytes, "Title", nullptr);
        EXPECT_EQ(c.utf16, fake.initial_dir);
        fake.answer      = 1;
        fake.chosen      = fake.initial_dir;
        const char *path = select_file(0, "", "Title", nullptr);
        ASSERT_NE(nullptr, path);
        EXPECT_STREQ(c.bytes, path);
    }
}

// UTF-16 from the dialog that is not well formed: a surrogate without its partner stays a
// character of its own, three bytes in UTF-8's pattern, except U+DC80-U+DCFF, which carry bytes.
TEST_F(FileChooserTest, UnpairedSurrogatesFromTheDialogKeepTheirPlace)
{
    // U+D83D alone is written as ED A0 BD. In the third case the second high surrogate pairs with
    // the low one and becomes F0 9F 98 80, while the first stays three bytes.
    const struct {
        const char *what;
        std::u16string chosen;
        const char *expected;
    } cases[] = {
        {"a high surrogate alone",
         u"a\xD83D"
         u"b",
         "a\xED\xA0\xBD"
         "b"},
        {"a high surrogate at the end", u"a\xD83D", "a\xED\xA0\xBD"},
        {"a low surrogate alone", u"a\xDE00", "a\xED\xB8\x80"},
        {"a pair the wrong way round", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
        {"two high surrogates, then a low one", u"\xD83D\xD83D\xDE00",
         "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"carried bytes", u"\xDC80\xDCFF", "\x80\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.answer      = 1;
        fake.chosen      = c.chosen;
        const char *path = select_file(0, "", "Title", nullptr);
        ASSERT_NE(nullptr, path);
        EXPECT_STREQ(c.expected, path);
    }
}

// The pointer kept from the first call sees the cancel empty its text, so callers must copy the
// path before the next select_file. The text format stays UTF-8 on cancel too.
TEST_F(FileChooserTest, CancelReturnsNullAndEmptiesTheChosenPath)
{
    for (int save = 0; save <= 1; save++) {
        fake.answer = 1;
        fake.chosen = u"/tmp/earlier.wav";
        char *path  = select_file(save, "", "Title", nullptr);
        ASSERT_NE(nullptr, path);

        fake.answer = 0;
        EXPECT_EQ(nullptr, select_file(save, "/tmp/earlier.wav", "Title", nullptr));
        EXPECT_STREQ("", path) << "the static buffer is emptied";
        EXPECT_EQ(U_UTF8, get_uformat());
    }
}

// A new list has count 0 and default_index 0. An entry added with a non-zero flag sets
// default_index to its own index; with flag 0 the index is left unchanged.
TEST(FileFilterList, DefaultIndexRecordsTheLastEntryAddedAsDefault)
{
    LIST list(file_filter_list_create(), &free);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(0, list->count);
    EXPECT_EQ(0, list->default_index);

    EXPECT_EQ(1, file_filter_list_add(list.get(), "wav", "Sound Files (*.wav)", 1));
    EXPECT_EQ(1, list->count);
    EXPECT_EQ(0, list->default_index);
    EXPECT_STREQ("wav", list->entries[0].extension);
    EXPECT_STREQ("Sound Files (*.wav)", list->entries[0].description);

    file_filter_list_add(list.get(), "tc", "Two", 0);
    EXPECT_EQ(0, list->default_index);
    file_filter_list_add(list.get(), "txt", "Three", 1);
    EXPECT_EQ(2, list->default_index);
    EXPECT_EQ(3, list->count);
}

// After 32 entries a 33rd is refused. A 255-byte extension or description is taken, but 256 bytes
// is refused.
TEST(FileFilterList, AddRefusesWhatDoesNotFitAndChangesNothing)
{
    LIST list(file_filter_list_create(), &free);
    for (int i = 0; i < 31; i++)
        ASSERT_EQ(1, file_filter_list_add(list.get(), "wav", "Sound", 0));
    const std::string longest(255, 'x'), too_long(256, 'x');
    ASSERT_EQ(1, file_filter_list_add(list.get(), longest.c_str(), longest.c_str(), 1));

    // A copy of the whole struct, so memcmp can show that the refused add changed no byte.
    auto before = std::make_unique<FILE_FILTER_LIST>(*list);
    EXPECT_EQ(0, file_filter_list_add(list.get(), "tc", "Full", 1));
    EXPECT_EQ(0, memcmp(before.get(), list.get(), sizeof(FILE_FILTER_LIST)));

    LIST fresh(file_filter_list_create(), &free);
    EXPECT_EQ(0, file_filter_list_add(fresh.get(), too_long.c_str(), "Long", 1));
    EXPECT_EQ(0, file_filter_list_add(fresh.get(), "tc", too_long.c_str(), 1));
    EXPECT_EQ(0, fresh->count);
    EXPECT_EQ(0, fresh->default_index);
    // The first slot's extension is still empty, so the refused adds wrote nothing into it.
    EXPECT_EQ(0, fresh->entries[0].extension[0]);
}

} // namespace
