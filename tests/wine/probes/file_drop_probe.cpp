// A small Windows program for the Wine test of drops: the editor's window and its drop target,
// then a WM_DROPFILES posted to that window carrying two files, its DROPFILES block built here
// as the shell builds it. It writes what the editor's thread is handed, one path a line and then
// "end", into the file named by TARVO_DROP_OUTPUT; then it posts a second drop while the editor
// is busy, which must be refused, and writes "refused" or what it was handed.
//
// Environment: TARVO_DROP_FOLDER, the Windows path of a folder holding take-1.wav and
// "café take.wav"; TARVO_DROP_OUTPUT, the Windows path of the file to write.
#include <allegro.h>
#include <winalleg.h>

#include <chrono>
#include <cstdio>
#include <shlobj.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_drop.h"

namespace {

// Takes every drop: the test is of the hand-over, not of the editor's rules.
int welcome_all(const std::vector<std::string> &)
{
    return 1;
}

// Posts a WM_DROPFILES of the files named in folder to the window, the shell's way: a
// DROPFILES header, then the UTF-16 names, each ended by a NUL, and one more NUL.
void post_drop(HWND window, const std::wstring &folder, const std::vector<std::wstring> &names)
{
    std::wstring list;
    for (const std::wstring &name : names)
        list += folder + L"\\" + name + L'\0';
    list += L'\0';
    const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory     = GlobalAlloc(GHND, bytes);
    auto *header       = static_cast<DROPFILES *>(GlobalLock(memory));
    header->pFiles     = sizeof(DROPFILES);
    header->fWide      = TRUE;
    memcpy(reinterpret_cast<char *>(header) + sizeof(DROPFILES), list.data(),
           list.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// What the editor's thread is handed within ms milliseconds: the paths, or none.
std::vector<std::string> handed(int ms)
{
    std::vector<std::string> paths;
    for (int waited = 0; waited < ms; waited += 10) {
        if (file_drop_take(&paths)) return paths;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace

int main()
{
    const char *folder = getenv("TARVO_DROP_FOLDER"), *output = getenv("TARVO_DROP_OUTPUT");
    if (!folder || !output) return 2;
    if (allegro_init() || install_keyboard() || install_mouse() < 0 || install_timer()) return 1;
    set_window_title("Tarvo Commentary Editor - drop probe");
    set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 464, 200, 0, 0)) return 1;
    clear_to_color(screen, makecol(0, 128, 128));
    if (!file_drop_start(welcome_all)) return 1;

    FILE *out = fopen(output, "wb");
    if (!out) return 1;
    const std::wstring wide_folder(folder, folder + strlen(folder));
    file_drop_editor_waits(1);
    post_drop(win_get_window(), wide_folder, {L"take-1.wav", L"caf\u00e9 take.wav"});
    for (const std::string &path : handed(10000))
        fprintf(out, "%s\n", path.c_str());
    fprintf(out, "end\n");

    // Busy now, and longer than one step of the main window: the drop is let go.
    file_drop_editor_waits(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    post_drop(win_get_window(), wide_folder, {L"take-1.wav"});
    const std::vector<std::string> busy = handed(1000);
    fprintf(out, "%s\n", busy.empty() ? "refused" : busy[0].c_str());
    fclose(out);
    // The window stays a while, for the test to find it however slowly Wine started.
    rest(10000);
    return 0;
}
