// The Windows clipboard, opened for Allegro's window: texts as CF_UNICODETEXT, clips as
// CF_WAVE, and lists of files as Explorer's Copy puts them there (CF_HDROP). The system keeps
// what is put there after the editor has gone, so there is nothing to hand over at exit.
#include "platform/clip_clipboard.h"
#include "platform/text_clipboard.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/allegro_window_win32.h"
#include "platform/utf16_text.h"
#include "platform/wide_path_win32.h"

#include <windows.h>

#include <shellapi.h>

namespace {

// clang-format off
constexpr int OPEN_TRIES    = 50; // another program may hold the clipboard open for a moment
constexpr int OPEN_PAUSE_MS = 20; // between two tries
// clang-format on

// Opens the clipboard, trying for a moment while another program holds it, and closes it on
// every return path.
struct CLIPBOARD_OPEN {
    bool open = false;
    CLIPBOARD_OPEN()
    {
        for (int i = 0; i < OPEN_TRIES && !open; i++) {
            if (i) Sleep(OPEN_PAUSE_MS);
            open = OpenClipboard(static_cast<HWND>(allegro_window_handle())) != 0;
        }
    }
    ~CLIPBOARD_OPEN()
    {
        if (open) CloseClipboard();
    }
};

// Empties the clipboard and gives it memory as format; the system owns the memory from then on.
int put_on_clipboard(UINT format, HGLOBAL memory)
{
    CLIPBOARD_OPEN clipboard;
    if (!clipboard.open || !EmptyClipboard() || !SetClipboardData(format, memory)) {
        GlobalFree(memory);
        return 0;
    }
    return 1;
}

// The UTF-8 form of a UTF-16 text.
std::string utf8_of(const std::u16string &wide)
{
    std::string utf8(wide.size() * 3 + 1, '\0');
    utf8.resize(utf16_to_utf8(reinterpret_cast<const uint16_t *>(wide.c_str()), utf8.data(),
                              static_cast<int>(utf8.size())));
    return utf8;
}

} // namespace

// Empties the clipboard and gives it the text as UTF-16 in memory the system then owns.
int text_clipboard_set(const std::string &text)
{
    const std::wstring wide = widen_utf8(text.c_str());
    HGLOBAL memory          = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (!memory) return 0;
    void *units = GlobalLock(memory);
    if (!units) {
        GlobalFree(memory);
        return 0;
    }
    memcpy(units, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    return put_on_clipboard(CF_UNICODETEXT, memory);
}

// Reads CF_UNICODETEXT, which the system makes from the other text formats when need be.
int text_clipboard_get(std::string *text)
{
    text->clear();
    CLIPBOARD_OPEN clipboard;
    if (!clipboard.open) return 0;
    HANDLE memory = GetClipboardData(CF_UNICODETEXT);
    if (!memory) return 0;
    const auto *units = static_cast<const uint16_t *>(GlobalLock(memory));
    if (!units) return 0;
    // The block may hold no terminating NUL: it is read no further than its size.
    const size_t most = GlobalSize(memory) / sizeof(uint16_t);
    size_t length     = 0;
    while (length < most && units[length])
        length++;
    std::u16string wide(reinterpret_cast<const char16_t *>(units), length);
    GlobalUnlock(memory);
    *text = utf8_of(wide);
    return !text->empty();
}

// Gives the clipboard the clip's WAV image as CF_WAVE.
int clip_clipboard_set(std::string wav)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, wav.size() ? wav.size() : 1);
    if (!memory) return 0;
    void *bytes = GlobalLock(memory);
    if (!bytes) {
        GlobalFree(memory);
        return 0;
    }
    memcpy(bytes, wav.data(), wav.size());
    GlobalUnlock(memory);
    return put_on_clipboard(CF_WAVE, memory);
}

// A sound as CF_WAVE, else the files of a CF_HDROP, else nothing.
CLIP_PASTE clip_clipboard_get()
{
    CLIP_PASTE got;
    CLIPBOARD_OPEN clipboard;
    if (!clipboard.open) {
        got.kind   = CLIP_PASTE_REFUSED;
        got.reason = "Another program holds the clipboard.";
        return got;
    }
    if (HANDLE memory = GetClipboardData(CF_WAVE)) {
        const size_t size = GlobalSize(memory);
        if (size > CLIP_CLIPBOARD_LIMIT) {
            got.kind   = CLIP_PASTE_REFUSED;
            got.reason = "The clipboard holds more than 1 GiB.";
            return got;
        }
        const void *bytes = GlobalLock(memory);
        if (!bytes || size == 0) {
            if (bytes) GlobalUnlock(memory);
            got.kind   = CLIP_PASTE_REFUSED;
            got.reason = "The clipboard's sound is empty.";
            return got;
        }
        got.kind = CLIP_PASTE_SOUND;
        got.sound.assign(static_cast<const char *>(bytes), size);
        GlobalUnlock(memory);
        return got;
    }
    if (HANDLE memory = GetClipboardData(CF_HDROP)) {
        HDROP drop       = static_cast<HDROP>(memory);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; i++) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            if (length == 0 || length > 32767) continue;
            std::u16string wide(length + 1, u'\0');
            DragQueryFileW(drop, i, reinterpret_cast<wchar_t *>(wide.data()), length + 1);
            wide.resize(length);
            got.paths.push_back(utf8_of(wide));
        }
        if (!got.paths.empty()) got.kind = CLIP_PASTE_FILES;
    }
    return got;
}

// What the editor put on the clipboard stays there: the system holds it.
void clipboard_hand_over() {}
