// Files by users' paths, as every platform must handle them: a replacement that keeps the old
// file until the new one is whole, names Allegro would cut or misread, and packfiles on the
// descriptors the platform opens.
#include <algorithm>
#include <allegro.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "allegro_setup.h"
#include "platform/file_access.h"
#include "packfile/packfile_path.h"

namespace {

namespace fs = std::filesystem;

// The UTF-8 text as a path.
fs::path from_utf8(const std::string &text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The path as the system's file calls take it at any length: Windows takes folder paths
// beyond its classic limit only with the \\?\ prefix.
fs::path any_length(const fs::path &path)
{
#ifdef _WIN32
    return fs::path(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
#else
    return path;
#endif
}

// Whether a read-only file is refused to every user, as Windows' read-only attribute is; on
// POSIX systems the superuser writes it anyway.
#ifdef _WIN32
constexpr bool READ_ONLY_BINDS_EVERYBODY = true;
#else
constexpr bool READ_ONLY_BINDS_EVERYBODY = false;
#endif

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
  public:
    ScratchFolder()
    {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_            = fs::temp_directory_path() / ("file-access-" + std::to_string(stamp));
        fs::create_directory(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        for (const auto &e : fs::recursive_directory_iterator(any_length(path_), ignored))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(any_length(path_), ignored);
    }
    // The UTF-8 path of leaf inside the folder.
    std::string operator/(const std::string &leaf) const { return utf8(path_ / from_utf8(leaf)); }
    const fs::path &path() const { return path_; }
    // Names of the entries in the folder, as UTF-8, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(path_))
            names.push_back(utf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // A path as UTF-8 text.
    static std::string utf8(const fs::path &p)
    {
        const std::u8string text = p.u8string();
        return std::string(text.begin(), text.end());
    }

  private:
    fs::path path_;
};

// Writes text as a file's whole contents through Allegro, from the descriptor it is given.
int write_text(int fd, const std::string &text)
{
    PACKFILE *f = pack_fdopen_owned(fd, F_WRITE);
    if (!f) return 0;
    const long written = pack_fwrite(text.data(), static_cast<long>(text.size()), f);
    return pack_fclose(f) == 0 && written == static_cast<long>(text.size());
}

// The contents of the file at the UTF-8 path, read through pack_fopen_path; "<none>" when it
// cannot be opened.
std::string read_text(const std::string &path)
{
    PACKFILE *f = pack_fopen_path(path.c_str(), F_READ);
    if (!f) return "<none>";
    std::string text;
    for (int c = pack_getc(f); c != EOF; c = pack_getc(f))
        text += static_cast<char>(c);
    pack_fclose(f);
    return text;
}

// Makes the file at the UTF-8 path hold text, by the system's own means.
void put_text(const std::string &path, const std::string &text)
{
    std::ofstream(from_utf8(path), std::ios::binary) << text;
}

TEST(FileAccess, ReplacementTakesThePlaceOfTheOldFileOnlyWhenTheWriterSucceeds)
{
    struct Case {
        const char *what;
        bool old_file;
        int writer_result;
        const char *expected;
    };
    const Case cases[] = {
        {"new name, written", false, 1, "new"},
        {"new name, writer failed", false, 0, "<none>"},
        {"old file, written", true, 1, "new"},
        {"old file, writer failed", true, 0, "old"},
    };
    ensure_allegro();
    for (const Case &k : cases) {
        ScratchFolder dir;
        const std::string path = dir / "a.tc";
        if (k.old_file) put_text(path, "old");

        const int result = replace_file(path.c_str(), [&](int fd) {
            write_text(fd, "new");
            return k.writer_result;
        });
        EXPECT_EQ(result, k.writer_result) << k.what;
        EXPECT_EQ(read_text(path), k.expected) << k.what;
        const std::vector<std::string> expected_entries = std::string(k.expected) == "<none>"
                                                              ? std::vector<std::string>{}
                                                              : std::vector<std::string>{"a.tc"};
        EXPECT_EQ(dir.entries(), expected_entries) << k.what << ": nothing else is left behind";
    }
}

TEST(FileAccess, ReadOnlyFileIsRefusedAndLeftAsItWas)
{
    ensure_allegro();
    ScratchFolder dir;
    const std::string path = dir / "locked.tc";
    put_text(path, "old");
    fs::permissions(from_utf8(path),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (!READ_ONLY_BINDS_EVERYBODY && std::ofstream(from_utf8(path), std::ios::app))
        GTEST_SKIP() << "this user writes read-only files anyway";

    int writer_calls = 0;
    EXPECT_EQ(
        replace_file(path.c_str(), [&](int fd) { return writer_calls++, write_text(fd, "new"); }),
        0);
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"locked.tc"});
}

TEST(FileAccess, NamesAllegroWouldCutOrMisreadReachTheFileWhole)
{
    struct Case {
        const char *what;
        std::string leaf;
    };
    // Folders and a name each allowed, but together longer than both Allegro's 1023 bytes and
    // Windows' classic 260 units.
    std::string long_leaf;
    for (char c : std::string("dnmo"))
        long_leaf += std::string(200, c) + "/";
    const Case cases[] = {
        {"non-ASCII", "K\xc3\xa4se \xe2\x98\x83 \xf0\x9d\x84\x9e.tc"},
        {"hash", "take#2.tc"},
        {"long", long_leaf + std::string(200, 'f') + ".tc"},
    };
    ensure_allegro();
    for (const Case &k : cases) {
        ScratchFolder dir;
        const std::string path = dir / k.leaf;
        const fs::path folders = from_utf8(k.leaf).parent_path();
        if (!folders.empty()) fs::create_directories(any_length(dir.path() / folders));

        EXPECT_EQ(replace_file(path.c_str(), [](int fd) { return write_text(fd, "first"); }), 1)
            << k.what;
        EXPECT_EQ(replace_file(path.c_str(), [](int fd) { return write_text(fd, "second"); }), 1)
            << k.what;
        EXPECT_EQ(read_text(path), "second") << k.what;

        PACKFILE *f = pack_fopen_path(path.c_str(), F_WRITE);
        ASSERT_NE(f, nullptr) << k.what;
        pack_fputs("third", f);
        EXPECT_EQ(pack_fclose(f), 0) << k.what;
        EXPECT_EQ(read_text(path), "third") << k.what;
        if (folders.empty()) {
            EXPECT_EQ(dir.entries(), std::vector<std::string>{k.leaf}) << k.what;
        }
    }
}

TEST(FileAccess, PackedFilesRoundTripOnDescriptorsAndOtherFilesAreNotTakenForThem)
{
    ensure_allegro();
    ScratchFolder dir;
    const std::string packed = dir / "packed.bin", plain = dir / "plain.bin";
    const std::string text(5000, 'x');

    PACKFILE *f = pack_fopen_path(packed.c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    pack_fwrite(text.data(), static_cast<long>(text.size()), f);
    ASSERT_EQ(pack_fclose(f), 0);
    EXPECT_LT(fs::file_size(from_utf8(packed)), text.size()) << "the stream was packed";

    f = pack_fopen_path(packed.c_str(), F_READ_PACKED);
    ASSERT_NE(f, nullptr);
    std::string back(text.size(), 0);
    EXPECT_EQ(pack_fread(back.data(), static_cast<long>(back.size()), f),
              static_cast<long>(text.size()));
    EXPECT_EQ(back, text);
    pack_fclose(f);

    // A plain file read packed is refused; the descriptor is gone either way, so the folder
    // can be emptied at once (Windows keeps open files from being removed).
    put_text(plain, "not a packed stream");
    EXPECT_EQ(pack_fopen_path(plain.c_str(), F_READ_PACKED), nullptr);
    EXPECT_EQ(pack_fopen_path((dir / "missing.bin").c_str(), F_READ), nullptr);
    EXPECT_TRUE(fs::remove(from_utf8(plain)));
    EXPECT_TRUE(fs::remove(from_utf8(packed)));
}

} // namespace
