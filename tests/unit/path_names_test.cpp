// The extension and the folder of user paths, worked out whole however long the path is.
#include <gtest/gtest.h>
#include <string>

#include "files/path_names.h"
#include "platform/path_split.h"

namespace {

// n copies of the three-byte character "い".
std::string i_chars(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "\xe3\x81\x84";
    return s;
}

// A path of folders of "い" (at most 84 to a component, so that a name with ".tc" stays
// within 255 bytes) holding 350 of them in all: 1050 bytes of them, with the slashes more.
std::string long_utf8_path()
{
    std::string path = "/work";
    for (int left = 350; left > 0; left -= 84)
        path += "/" + i_chars(left < 84 ? left : 84);
    return path;
}

// A path of exactly 1022 ASCII bytes whose last component has no extension.
std::string long_ascii_path()
{
    std::string path = "/work";
    while (path.size() + 201 < 1022)
        path += "/" + std::string(200, 'd');
    path += "/" + std::string(1022 - path.size() - 1, 'n');
    return path;
}

TEST(PathNames, ExtensionIsReplacedOrAppendedAsAllegroDoesButNeverCut)
{
    const std::string utf8 = long_utf8_path(), ascii = long_ascii_path();
    ASSERT_GT(utf8.size(), 1046u);
    ASSERT_EQ(ascii.size(), 1022u);
    struct Case {
        std::string path, extension, expected;
    } cases[] = {
        {"take2", "tc", "take2.tc"},
        {"/music/old.dat", "tc", "/music/old.tc"},
        {"/music/two.dots.ogg", "wav", "/music/two.dots.wav"},
        {"/music/ends.", "wav", "/music/ends.wav"},
        {"/music.d/take", "tc", "/music.d/take.tc"},
        {"/music/.hidden", "tc", "/music/.tc"},
        {"loud.WAV", "wav", "loud.wav"},
        {"/", "tc", "/.tc"},
        {"", "tc", ".tc"},
        {"/äänet/ääni.wav", "tc", "/äänet/ääni.tc"},
        {utf8, "tc", utf8 + ".tc"},
        {utf8 + ".wav", "tc", utf8 + ".tc"},
        {ascii, "tc", ascii + ".tc"},
        {ascii, "wav", ascii + ".wav"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_with_extension(c.path, c.extension.c_str()), c.expected)
            << c.path.substr(0, 40) << " (" << c.path.size() << " bytes)";
}

TEST(PathNames, SplitGivesFolderAndLastComponentWhole)
{
    const std::string utf8 = long_utf8_path();
    const size_t slash     = utf8.rfind('/');
    struct Case {
        std::string path;
        int names_file;
        std::string folder, leaf;
    } cases[] = {
        {"take.tc", 1, ".", "take.tc"},
        {"/take.tc", 1, "/", "take.tc"},
        {"/a/b/take.tc", 1, "/a/b", "take.tc"},
        {"a/", 0, "a", ""},
        {"", 0, ".", ""},
        {utf8, 1, utf8.substr(0, slash), utf8.substr(slash + 1)},
    };
    for (const Case &c : cases) {
        std::string folder, leaf;
        EXPECT_EQ(split_path(c.path, &folder, &leaf), c.names_file) << c.path.substr(0, 40);
        EXPECT_EQ(folder, c.folder) << c.path.substr(0, 40);
        EXPECT_EQ(leaf, c.leaf) << c.path.substr(0, 40);
    }
}

} // namespace
