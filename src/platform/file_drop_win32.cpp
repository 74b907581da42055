// Files dropped on the editor's window on Windows: an OLE drop target, and WM_DROPFILES for
// sources without OLE.
//
// The window is registered as an OLE drop target (RegisterDragDrop), whose IDropTarget reads
// the files of a drag (CF_HDROP) as soon as it enters the window and answers every move with
// what a drop would do: DROPEFFECT_COPY for what the editor takes now, DROPEFFECT_NONE (the
// pointer's "no") for anything else, and a drop refused is told so. Registration needs a
// single-threaded apartment whose thread pumps messages, through which COM calls the target
// from other programs; Allegro's window thread is in the multi-threaded one, so a thread of
// ours registers the target and pumps. (Wine calls the target in place for drops from X11
// programs.)
//
// Allegro lets a program see every message of its window first (win_set_msg_pre_proc). A
// WM_DROPFILES is read there, its files asked for with DragQueryFileW, and handed to the
// editor's thread, never acted on in place. The shell gives the source no answer to
// WM_DROPFILES: a drop the editor does not take is let go.
#include "platform/file_drop.h"
#include "platform/file_drop_queue.h"

#include "platform/allegro_window_win32.h"
#include "platform/utf16_text.h"

#include <allegro.h>
#include <winalleg.h>

#include <ole2.h>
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

// The files of a drop; none when any of them is no file.
std::vector<std::string> files_of(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; i++) {
        std::string path = dropped_file(drop, i);
        if (path.empty() || !is_file(path)) return {};
        paths.push_back(path);
    }
    return paths;
}

// Reads a drop's files and hands them over when the editor takes them; then lets it go.
void take_drop(HDROP drop)
{
    const std::vector<std::string> paths = files_of(drop);
    DragFinish(drop);
    drop_queue_push(paths, 0);
}

// The files a drag brings as CF_HDROP; none when it brings no files.
std::vector<std::string> files_of(IDataObject *data)
{
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (!data || data->GetData(&format, &medium) != S_OK) return {};
    std::vector<std::string> paths;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal)
        paths = files_of(static_cast<HDROP>(medium.hGlobal));
    ReleaseStgMedium(&medium);
    return paths;
}

// The answer for a drag whose source allows allowed: a copy when the editor takes the files
// now, else no drop.
DWORD effect_for(const std::vector<std::string> &paths, DWORD allowed)
{
    return (allowed & DROPEFFECT_COPY) && drop_queue_takes(paths) ? DROPEFFECT_COPY
                                                                  : DROPEFFECT_NONE;
}

// The window's OLE drop target: one for the program's life, never freed. The files of the
// drag over the window are kept from its entry to its drop or its leaving; COM and Wine call
// the target on one thread at a time.
class DROP_TARGET : public IDropTarget {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
            *object = static_cast<IDropTarget *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject *data, DWORD, POINTL, DWORD *effect) override
    {
        paths   = files_of(data);
        *effect = effect_for(paths, *effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD *effect) override
    {
        *effect = effect_for(paths, *effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        paths.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject *data, DWORD, POINTL, DWORD *effect) override
    {
        paths   = files_of(data);
        *effect = effect_for(paths, *effect);
        // The shell's source is told no when the editor turns the drop away at once (a box
        // or a command has begun); the editor's thread takes the rest between two steps.
        if (*effect != DROPEFFECT_NONE && drop_queue_push(paths, 0) == 0) *effect = DROPEFFECT_NONE;
        paths.clear();
        return S_OK;
    }

  private:
    std::vector<std::string> paths;
};

DROP_TARGET drop_target;

// How long file_drop_start waits for the drop target's thread to register the window.
constexpr DWORD REGISTER_WAIT_MS = 5000;

// The drop target's thread: registers the window in an apartment of its own, tells
// file_drop_start, and pumps messages for COM for the rest of the program's life.
DWORD WINAPI drop_target_thread(void *parameter)
{
    auto *start    = static_cast<std::pair<HWND, HANDLE> *>(parameter);
    HWND window    = start->first;
    HANDLE ready   = start->second;
    const bool ole = SUCCEEDED(OleInitialize(nullptr));
    if (ole) RegisterDragDrop(window, &drop_target);
    SetEvent(ready);
    if (!ole) return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

// Starts the drop target's thread and waits, for a bounded time, until it has registered.
void start_drop_target(HWND window)
{
    static std::pair<HWND, HANDLE> start;
    start.first  = window;
    start.second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!start.second) return;
    HANDLE thread = CreateThread(nullptr, 0, drop_target_thread, &start, 0, nullptr);
    if (!thread) return;
    CloseHandle(thread);
    WaitForSingleObject(start.second, REGISTER_WAIT_MS);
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
    start_drop_target(window);
    return 1;
}

// The shell gives a source no answer: what is left is let go.
void file_drop_stop()
{
    drop_queue_close();
}
