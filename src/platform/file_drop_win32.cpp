// Files dropped on the editor's window on Windows: DragAcceptFiles and WM_DROPFILES.
//
// Allegro runs its window in a thread of its own and lets a program see every message of it
// first (win_set_msg_pre_proc). A WM_DROPFILES is read there, its files asked for with
// DragQueryFileW, and handed to the editor's thread, never acted on in place. The shell gives
// the source no answer to WM_DROPFILES: a drop the editor does not take is let go.
#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"

#include "platform/allegro_window_win32.h"
#include "platform/utf16_text.h"

#include <allegro.h>
#include <winalleg.h>

#include <shellapi.h>

namespace {

// The file number index of a drop, as UTF-8, or "" when the system gives none.
std::string dropped_file(HDROP drop, UINT index)
{
    const UINT units = DragQueryFileW(drop, index, nullptr, 0);
    if (units == 0) return "";
    std::vector<wchar_t> name(units + 1, 0);
    if (DragQueryFileW(drop, index, name.data(), units + 1) == 0) return "";
    std::string path(units * 3 + 1, '\0');
    path.resize(utf16_to_utf8(reinterpret_cast<const uint16_t *>(name.data()), path.data(),
                              static_cast<int>(path.size())));
    return path;
}

// Whether path names an existing file that is not a folder.
bool is_file(const std::string &path)
{
    std::vector<uint16_t> wide(utf16_length(path.c_str()) + 1);
    utf8_to_utf16(path.c_str(), wide.data(), static_cast<int>(wide.size()));
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(wide.data()));
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads a drop's files and hands them over when the editor takes them; then lets it go.
void take_drop(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; i++) {
        std::string path = dropped_file(drop, i);
        if (path.empty() || !is_file(path)) {
            paths.clear();
            break;
        }
        paths.push_back(path);
    }
    DragFinish(drop);
    drop_queue_push(paths, 0);
}

// Sees every message of Allegro's window first: takes WM_DROPFILES, passes on the rest.
int see_message(HWND, UINT message, WPARAM wparam, LPARAM, int *result)
{
    if (message != WM_DROPFILES) return 1;
    take_drop(reinterpret_cast<HDROP>(wparam));
    *result = 0;
    return 0;
}

} // namespace

// Windows needs nothing before its windows open.
void file_drop_prepare() {}

int file_drop_start(int (*welcome)(const std::vector<std::string> &paths))
{
    drop_queue_set_welcome(welcome);
    HWND window = static_cast<HWND>(allegro_window_handle());
    if (!window) return 0;
    win_set_msg_pre_proc(see_message);
    DragAcceptFiles(window, TRUE);
    return 1;
}

// The shell gives a source no answer: what is left is let go.
void file_drop_stop()
{
    drop_queue_close();
}
