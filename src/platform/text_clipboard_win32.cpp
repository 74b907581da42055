// Text through the Windows clipboard: CF_UNICODETEXT, opened for Allegro's window.
#include "platform/text_clipboard.h"

#include <cstdint>
#include <cstring>

#include "platform/allegro_window_win32.h"
#include "platform/utf16_text.h"
#include "platform/wide_path_win32.h"

#include <windows.h>

namespace {

// Closes the clipboard on every return path.
struct CLIPBOARD_OPEN {
    bool open;
    CLIPBOARD_OPEN() : open(OpenClipboard(static_cast<HWND>(allegro_window_handle())) != 0) {}
    ~CLIPBOARD_OPEN()
    {
        if (open) CloseClipboard();
    }
};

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
    CLIPBOARD_OPEN clipboard;
    if (!clipboard.open || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
        GlobalFree(memory);
        return 0;
    }
    return 1;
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
    std::string utf8(wide.size() * 3 + 1, '\0');
    utf8.resize(utf16_to_utf8(reinterpret_cast<const uint16_t *>(wide.c_str()), utf8.data(),
                              static_cast<int>(utf8.size())));
    *text = utf8;
    return !text->empty();
}
