// The Windows installer under Wine, as a user of the Windows build meets it: a silent install
// into a fresh prefix, the keys it writes, its Start menu shortcut, a .tc file whose name is
// in no code page opened through the registered file type, the program's folder on the user's
// Path, and a silent uninstall that takes away exactly what was installed and leaves the file
// type to a program that took it since and the user's own Path entries.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "wine_harness.h"

namespace {

namespace fs = std::filesystem;
using desktop::poll_until;

// clang-format off
constexpr int CLIENT_W   = 464;
constexpr int CLIENT_H   = 200;
constexpr int STARTUP_MS = 60000;    // Wine's first start in a prefix is slow
const std::string PROGID      = "TarvoCommentaryEditor.tc";
const std::string CLASSES     = "HKCU\\Software\\Classes\\";
const std::string UNINSTALL   = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                "TarvoCommentaryEditor";
const std::string INSTALLED   = "Tarvo Commentary Editor";    // the folder under Programs
const std::string SHORTCUT    = "Tarvo Commentary Editor.lnk";
const std::string ENVIRONMENT = "HKCU\\Environment";
// clang-format on

// The installer to test, named by the build; "" when there is none.
std::string installer_exe()
{
    const char *exe = getenv("TARVO_WINE_INSTALLER");
    return exe ? exe : "";
}

// UTF-16LE bytes (after a byte order mark) as UTF-8.
std::string utf8_of_utf16(const std::string &bytes)
{
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned low = static_cast<unsigned char>(bytes[i + 2]) |
                                 static_cast<unsigned char>(bytes[i + 3]) << 8;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// The value of a registry key (the unnamed one for ""): a string as it is, a DWORD as its
// number; nothing when the key or the value does not exist. Read through `reg export`, whose
// file is UTF-16 (what `reg query` prints goes through the console's code page).
std::optional<std::string> reg_value(const std::string &key, const std::string &name)
{
    const fs::path file = fs::path(wine::drive_c()) / "reg-export.reg";
    fs::remove(file);
    if (wine::run("reg", {"export", key, "C:\\reg-export.reg", "/y"}).status != 0)
        return std::nullopt;
    const std::string text = utf8_of_utf16(desktop::read_file(file.string()));
    fs::remove(file);
    // The key's own section comes first; its lines read "NAME"=DATA, or @=DATA for the
    // unnamed value, up to the next section.
    const std::string wanted = name.empty() ? "@=" : "\"" + name + "\"=";
    const size_t section     = text.find("\r\n[");
    for (size_t at = text.find("\r\n", section + 2); at != std::string::npos && at < text.size();) {
        size_t end       = text.find("\r\n", at + 2);
        std::string line = text.substr(at + 2, end == std::string::npos ? end : end - at - 2);
        // A long value goes on over lines that end with a backslash.
        while (line.ends_with("\\") && end != std::string::npos) {
            const size_t next = text.find("\r\n", end + 2);
            std::string more =
                text.substr(end + 2, next == std::string::npos ? next : next - end - 2);
            line.pop_back();
            line += more.substr(std::min(more.find_first_not_of(' '), more.size()));
            end = next;
        }
        at = end;
        if (line.starts_with("[")) break;
        if (!line.starts_with(wanted)) continue;
        const std::string data = line.substr(wanted.size());
        if (data.starts_with("dword:"))
            return std::to_string(std::stoul(data.substr(6), nullptr, 16));
        // An expandable string: its UTF-16LE bytes in hexadecimal, the closing zero included.
        if (data.starts_with("hex(2):")) {
            std::string bytes = "BO"; // where utf8_of_utf16 expects a byte order mark
            for (size_t i = 7; i + 1 < data.size(); i += 3)
                bytes += static_cast<char>(std::stoul(data.substr(i, 2), nullptr, 16));
            std::string value = utf8_of_utf16(bytes);
            while (!value.empty() && value.back() == '\0')
                value.pop_back();
            return value;
        }
        if (data.size() < 2 || data.front() != '"' || data.back() != '"') return data;
        std::string value;
        for (size_t i = 1; i + 1 < data.size(); i++) {
            if (data[i] == '\\' && i + 2 < data.size()) i++;
            value += data[i];
        }
        return value;
    }
    return std::nullopt;
}

bool key_exists(const std::string &key)
{
    return wine::run("reg", {"query", key}).status == 0;
}

// The Unix path of a path on the prefix's drive C:.
fs::path unix_path(const std::string &windows)
{
    if (windows.size() < 3 || (windows[0] != 'C' && windows[0] != 'c') || windows[1] != ':')
        return {};
    std::string rest = windows.substr(3);
    for (char &c : rest)
        if (c == '\\') c = '/';
    return fs::path(wine::drive_c()) / rest;
}

// The words of a Windows command line as the C run-time splits it: quotes group, and two
// quotes inside quotes stand for one.
std::vector<std::string> split_command(const std::string &command)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, in_word = false;
    for (size_t i = 0; i < command.size(); i++) {
        const char c = command[i];
        if (c == '"') {
            if (quoted && i + 1 < command.size() && command[i + 1] == '"') {
                word += '"';
                i++;
            } else {
                quoted = !quoted;
            }
            in_word = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// Writes a commentary with one clip in its first event, as the Linux build saves it.
bool write_commentary(const fs::path &path, const fs::path &wav)
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    COMMENTARY *c               = installed ? commentary_create() : nullptr;
    if (!c) return false;
    if (PACKFILE *f = pack_fopen(wav.c_str(), F_READ)) {
        c->events[0].voices[0].sample = load_wav_pf(f);
        pack_fclose(f);
    }
    c->events[0].voice_count = c->events[0].voices[0].sample ? 1 : 0;
    const int saved          = c->events[0].voice_count && commentary_save(c, path.c_str());
    commentary_destroy(c);
    return saved;
}

// The Start menu's shortcuts of the prefix's users.
std::vector<fs::path> shortcuts()
{
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto &user : fs::directory_iterator(fs::path(wine::drive_c()) / "users", error)) {
        const fs::path link =
            user.path() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / SHORTCUT;
        if (fs::exists(link)) found.push_back(link);
    }
    return found;
}

// The editor's recovery folder of the prefix's user (the one that is not Public).
fs::path recovery_folder()
{
    std::error_code error;
    for (const auto &user : fs::directory_iterator(fs::path(wine::drive_c()) / "users", error))
        if (user.path().filename() != "Public")
            return user.path() / "AppData/Local/Tarvo Commentary Editor/Recovery";
    return {};
}

// Whether Wine's registry files, on disk once the prefix is idle, name anything of ours.
std::string registry_mentions_of_ours()
{
    wine::wait_idle();
    std::string found;
    for (const char *hive : {"user.reg", "system.reg", "userdef.reg"}) {
        const std::string text = desktop::read_file(wine::prefix() + "/" + hive);
        for (const std::string &name :
             {PROGID, std::string("Tarvo Commentary Editor"), std::string("tarvo-commentary")})
            if (text.find(name) != std::string::npos)
                found += std::string(hive) + ": " + name + "\n";
    }
    return found;
}

class WineInstaller : public ::testing::Test {
  protected:
    fs::path files;

    static void TearDownTestSuite()
    {
        if (wine::prefix().empty()) return;
        wine::stop_prefix();
        fs::remove_all(wine::prefix());
    }

    void SetUp() override
    {
        if (installer_exe().empty()) GTEST_SKIP() << "TARVO_WINE_INSTALLER names no installer";
        ASSERT_FALSE(wine::prefix().empty()) << "no Wine prefix";
        files = desktop::make_temp_dir("wine-install-files");
    }

    void TearDown() override
    {
        if (!files.empty()) fs::remove_all(files);
    }

    // Installs silently, into folder when one is given; returns the folder the installer
    // recorded.
    static std::string install(const std::string &folder = "")
    {
        std::vector<std::string> args{"/S"};
        if (!folder.empty()) args.push_back("/D=" + folder);
        EXPECT_EQ(wine::run(installer_exe(), args).status, 0);
        wine::wait_idle();
        return reg_value(UNINSTALL, "InstallLocation").value_or("");
    }

    // Uninstalls silently with the command that Apps & Features runs for a quiet uninstall.
    static void uninstall()
    {
        const std::optional<std::string> quiet = reg_value(UNINSTALL, "QuietUninstallString");
        ASSERT_TRUE(quiet);
        const std::vector<std::string> words = split_command(*quiet);
        ASSERT_EQ(words.size(), 2u) << *quiet;
        EXPECT_EQ(words[1], "/S");
        EXPECT_EQ(wine::run(words[0], {words[1]}).status, 0);
        // The uninstaller runs a copy of itself from the temporary folder and ends at once.
        wine::wait_idle();
    }
};

TEST_F(WineInstaller, InstallsRegistersTheFileTypeOpensAnyNameAndUninstallsCleanly)
{
    const std::string folder = install();
    const fs::path installed = unix_path(folder);
    ASSERT_FALSE(installed.empty()) << "InstallLocation is \"" << folder << "\"";
    EXPECT_EQ(installed.filename(), INSTALLED);
    EXPECT_EQ(installed.parent_path().filename(), "Programs");
    for (const char *file :
         {"tarvo-commentary-editor.exe", "tarvo-commentary.exe", "commentary_editor.txt",
          "LICENSE.txt", "licence-libsndfile.txt", "uninstall.exe"})
        EXPECT_TRUE(fs::exists(installed / file)) << file;

    // The file type: the extension names the editor's ProgID, which has its description, the
    // editor's icon and the open command.
    const std::string editor = folder + "\\tarvo-commentary-editor.exe";
    EXPECT_EQ(reg_value(CLASSES + ".tc", ""), PROGID);
    EXPECT_TRUE(key_exists(CLASSES + ".tc\\OpenWithProgids"));
    EXPECT_EQ(reg_value(CLASSES + PROGID, ""), "Tarvo commentary");
    EXPECT_EQ(reg_value(CLASSES + PROGID + "\\DefaultIcon", ""), editor + ",0");
    const std::optional<std::string> open =
        reg_value(CLASSES + PROGID + "\\shell\\open\\command", "");
    ASSERT_TRUE(open);
    EXPECT_EQ(*open, "\"" + editor + "\" \"%1\"");

    // Apps & Features.
    EXPECT_EQ(reg_value(UNINSTALL, "DisplayName"), "Tarvo Commentary Editor");
    EXPECT_EQ(reg_value(UNINSTALL, "DisplayVersion"), TARVO_VERSION);
    EXPECT_EQ(reg_value(UNINSTALL, "Publisher"), "Tarvo Commentary Editor developers");
    EXPECT_EQ(reg_value(UNINSTALL, "UninstallString"), "\"" + folder + "\\uninstall.exe\"");
    const std::optional<std::string> size = reg_value(UNINSTALL, "EstimatedSize");
    ASSERT_TRUE(size);
    EXPECT_GT(std::stoul(*size), 1000u) << "EstimatedSize " << *size << " (KB)";

    // The folder is on the user's Path, so that git and a command prompt find the tool.
    EXPECT_EQ(reg_value(ENVIRONMENT, "Path"), folder);

    // The Start menu shortcut leads to the editor.
    const std::vector<fs::path> links = shortcuts();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_NE(desktop::read_file(links[0]).find("tarvo-commentary-editor.exe"), std::string::npos);

    // A double-click in Explorer runs the open command with the file's path for %1 (Wine's
    // own `start` does not look in the user's classes).
    const fs::path folder_of_file = files / "Äänet";
    fs::create_directories(folder_of_file);
    const fs::path wav = files / "tone.wav";
    ASSERT_EQ(desktop::run_command("sox -D -n -r 22050 -b 16 -c 1 '" + wav.string() +
                                   "' synth 0.3 sine 440"),
              0);
    const fs::path commentary = folder_of_file / "ёлка 😀.tc";
    ASSERT_TRUE(write_commentary(commentary, wav));
    std::string command = *open;
    command.replace(command.find("%1"), 2, wine::windows_path(commentary.string()));
    const std::vector<std::string> words = split_command(command);
    ASSERT_EQ(words.size(), 2u) << command;
    desktop::Options options;
    options.window_ms = STARTUP_MS;
    options.args      = {words[1]};
    {
        auto program =
            wine::Program::start(unix_path(words[0]).string(), CLIENT_W, CLIENT_H, options);
        ASSERT_TRUE(program) << "no editor window for " << command;
        const std::string title = "Tarvo Commentary Editor - " + words[1];
        EXPECT_TRUE(program->wait_title(title, STARTUP_MS))
            << "the title reads \"" << program->title() << "\"";
        EXPECT_TRUE(wine::wait_drawn(program->frame()));
        program->screenshot("wine_install_opened_by_file_type");
    }
    wine::stop_prefix();

    uninstall();
    EXPECT_FALSE(fs::exists(installed)) << "the installed folder stays";
    EXPECT_TRUE(shortcuts().empty()) << "the shortcut stays";
    EXPECT_FALSE(key_exists(CLASSES + ".tc"));
    EXPECT_FALSE(key_exists(CLASSES + PROGID));
    EXPECT_FALSE(key_exists(UNINSTALL));
    EXPECT_EQ(registry_mentions_of_ours(), "");
    EXPECT_TRUE(fs::exists(commentary)) << "the user's file went with the program";
}

TEST_F(WineInstaller, InstallsIntoTheFolderGivenAndLeavesAFileTypeAnotherProgramTook)
{
    // NSIS takes /D= raw to the end of its command line, as cmd hands it over; Wine quotes an
    // argument with a space, so the folder here has none.
    const fs::path chosen = files / "Ohjelmat-ёж";
    // The user's Path holds entries of the user's own, one of them to be expanded.
    const std::string own_path = "%USERPROFILE%\\bin;C:\\Tools";
    ASSERT_EQ(wine::run("reg", {"add", ENVIRONMENT, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
                                own_path, "/f"})
                  .status,
              0);
    const std::string folder = install(wine::windows_path(chosen.string()));
    EXPECT_EQ(reg_value(ENVIRONMENT, "Path"), own_path + ";" + folder);
    EXPECT_EQ(folder, wine::windows_path(chosen.string()));
    EXPECT_TRUE(fs::exists(chosen / "tarvo-commentary-editor.exe"));
    EXPECT_EQ(reg_value(CLASSES + "TarvoCommentaryEditor.tc\\shell\\open\\command", ""),
              "\"" + folder + "\\tarvo-commentary-editor.exe\" \"%1\"");
    // A file of the user's own in the program's folder.
    desktop::write_file((chosen / "notes.txt").string(), "mine\n");

    // The editor's recovery folder, empty, as an editor that was closed leaves it (a journal
    // of an editor stopped earlier in the prefix goes first).
    const fs::path recovery = recovery_folder();
    ASSERT_FALSE(recovery.empty());
    fs::remove_all(recovery.parent_path());
    fs::create_directories(recovery);

    // Another program takes .tc.
    ASSERT_EQ(
        wine::run("reg", {"add", CLASSES + ".tc", "/ve", "/d", "Other.Commentary", "/f"}).status,
        0);

    uninstall();
    EXPECT_EQ(reg_value(CLASSES + ".tc", ""), "Other.Commentary");
    EXPECT_FALSE(key_exists(CLASSES + ".tc\\OpenWithProgids"));
    EXPECT_FALSE(key_exists(CLASSES + PROGID));
    EXPECT_FALSE(key_exists(UNINSTALL));
    EXPECT_FALSE(fs::exists(chosen / "tarvo-commentary-editor.exe"));
    EXPECT_FALSE(fs::exists(chosen / "uninstall.exe"));
    EXPECT_EQ(desktop::read_file((chosen / "notes.txt").string()), "mine\n");
    EXPECT_TRUE(shortcuts().empty());
    EXPECT_EQ(reg_value(ENVIRONMENT, "Path"), own_path);
    EXPECT_FALSE(fs::exists(recovery.parent_path())) << "the empty recovery folder stays";
}

} // namespace
