// Save As as the File menu runs it, with a fake chooser in place of the file dialog: the name
// it saves under, whatever the length of the chosen path.
#include "document/file_commands.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "allegro_setup.h"
#include "temp_folder.h"
#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "document/editor_state.h"
#include "platform/file_dialog.h"

namespace {

namespace fs = std::filesystem;

// The path the fake chooser answers with.
std::string chooser_answer;

// Stands in for the user: answers with chooser_answer.
int fake_chooser(int, OPENFILENAMEW *record)
{
    uconvert(chooser_answer.c_str(), U_UTF8, reinterpret_cast<char *>(record->lpstrFile), U_UNICODE,
             record->nMaxFile * 2);
    return 1;
}

// n copies of the three-byte character "い".
std::string i_chars(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\xe3\x81\x84";
    return s;
}

// Bytes of a file, or "" when there is none.
std::string bytes_of(const std::string &path)
{
    std::ifstream in(utf8_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SaveAs, PathsLongerThanAllegroBuffersAreSavedUnderTheWholeNamePlusTc)
{
    ensure_allegro();
    const std::string dir = make_temp_folder("file_commands");
    ASSERT_NE(dir, "");

    // 350 characters of three bytes in folders and a name of at most 84 characters each, so
    // that no component passes 255 bytes even with ".tc"; and 1022 ASCII bytes.
    const std::string utf8 = dir + "/" + i_chars(84) + "/" + i_chars(84) + "/" + i_chars(84) + "/" +
                             i_chars(14) + "/" + i_chars(84);
    std::string ascii = dir;
    for (int i = 0; i < 4; i++)
        ascii += "/" + std::string(200, 'd');
    ascii += "/" + std::string(1022 - ascii.size() - 1, 'n');
    ASSERT_GT(utf8.size(), 1046u);
    ASSERT_EQ(ascii.size(), 1022u);

    for (const std::string &chosen : {utf8, ascii}) {
        SCOPED_TRACE(chosen.size());
        fs::create_directories(utf8_path(chosen).parent_path());
        // A file where Allegro's replace_extension would cut the name to.
        char cut[4096];
        replace_extension(cut, chosen.c_str(), "tc", sizeof(cut));
        ASSERT_NE(chosen + ".tc", cut);
        std::ofstream(utf8_path(cut), std::ios::binary) << "someone else's file\n";

        current_commentary = commentary_create();
        ASSERT_NE(current_commentary, nullptr);
        current_commentary->events[2].voice_count = 1;
        unsaved_changes                           = 1;
        current_file_name[0]                      = 0;
        chooser_answer                            = chosen;
        file_dialog_override                      = fake_chooser;

        menu_save_as();

        file_dialog_override = nullptr;
        EXPECT_EQ(current_file_name, chosen + ".tc");
        EXPECT_EQ(unsaved_changes, 0);
        COMMENTARY *saved = commentary_load((chosen + ".tc").c_str());
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->events[2].voice_count, 1);
        commentary_destroy(saved);
        EXPECT_EQ(bytes_of(cut), "someone else's file\n");
        commentary_destroy(current_commentary);
        current_commentary = nullptr;
    }
    current_file_name[0] = 0;
    remove_temp_folder(dir);
}

// The name the chooser was offered, and its answer: none, as a user who cancels.
std::string offered_name;
int cancelling_chooser(int, OPENFILENAMEW *record)
{
    char name[4096];
    uconvert(reinterpret_cast<const char *>(record->lpstrFile), U_UNICODE, name, U_UTF8,
             sizeof(name));
    offered_name = name;
    return 0;
}

TEST(SaveAs, OffersTheCurrentFilesNameAndNoneForAnUntitledCommentary)
{
    ensure_allegro();
    current_commentary = commentary_create();
    ASSERT_NE(current_commentary, nullptr);
    file_dialog_override = cancelling_chooser;
    for (const std::string name : {"/home/ann/Järvi ёж.tc", ""}) {
        ustrzcpy(current_file_name, sizeof(current_file_name), name.c_str());
        offered_name = "(not asked)";
        menu_save_as();
        EXPECT_EQ(offered_name, name);
        EXPECT_EQ(current_file_name, name) << "a cancelled Save As changes nothing";
    }
    file_dialog_override = nullptr;
    commentary_destroy(current_commentary);
    current_commentary   = nullptr;
    current_file_name[0] = 0;
}

} // namespace
