// A Unicode window procedure in front of Allegro's ANSI one.
#include "platform/unicode_window_win32.h"
#include "platform/typed_text_win32.h"

#include <windows.h>

#include "platform/screen_density.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

// The window that unicode_window_proc stands in front of, and the procedure it had before:
// Allegro's, or a handle through which the system converts messages for it.
HWND unicode_window       = nullptr;
WNDPROC earlier_procedure = nullptr;

// Takes typed text as UTF-16 (see typed_text_win32.cpp), keeps the window's text as UTF-16,
// notes a change of the monitor's DPI, and hands the rest to the earlier procedure (the system
// converts what an ANSI procedure needs).
LRESULT CALLBACK unicode_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = 0;
    if (typed_text_message(window, message, wparam, lparam, &result)) return result;
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return DefWindowProcW(window, message, wparam, lparam);
    case WM_DPICHANGED:
        // The editor's thread sizes the window anew for the monitor's DPI.
        note_density_change(LOWORD(wparam));
        return 0;
    default:
        return CallWindowProcW(earlier_procedure, window, message, wparam, lparam);
    }
}

} // namespace

// Setting a procedure through the W function makes the window a Unicode one.
void make_window_unicode(void *handle)
{
    HWND window = static_cast<HWND>(handle);
    if (!window || window == unicode_window) return;
    const LONG_PTR procedure = GetWindowLongPtrW(window, GWLP_WNDPROC);
    if (!procedure) return;
    earlier_procedure = reinterpret_cast<WNDPROC>(procedure);
    unicode_window    = window;
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(unicode_window_proc));
}
