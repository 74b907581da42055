// Typed text on Windows: characters from WM_CHAR in UTF-16, keys through Allegro.
//
// Allegro's window thread dispatches key messages without translating them, and its
// DirectInput keyboard makes a character of a key only where ToAscii and the ANSI code page
// know one. The window procedure in front of Allegro's translates each key press itself, so
// that the system sends WM_CHAR (and WM_IME_CHAR for the input method's composed text) in
// UTF-16 with the layout's dead keys and AltGr applied, and hands each character to Allegro's
// key buffer. Allegro's own characters are kept back through keyboard_ucallback, so that no
// character comes twice; control characters (Enter, Backspace, Tab, Escape, Ctrl+letter) and
// keys without one keep their way through Allegro, with their scan codes.
//
// Allegro's keyboard handler and the window procedure both run on Allegro's window thread, so
// the flag that lets the procedure's own characters pass needs no lock.
#include <allegro.h>
#include <winalleg.h>

#include "platform/typed_text.h"
#include "platform/typed_text_win32.h"

namespace {

// Whether typed_text_start has run; whether a character of the window procedure's is on its
// way into Allegro's key buffer; the first half of a surrogate pair waiting for its second.
bool started             = false;
bool passing_our_own     = false;
WPARAM pending_high_half = 0;

// Whether c is a control character, which comes with its key through Allegro.
bool is_control(unsigned c)
{
    return c < 0x20 || c == 0x7F;
}

// Keeps Allegro's own keys that are no text (a key with Alt alone is a shortcut, whatever
// character Allegro gave it; Ctrl with Alt is AltGr, whose text comes as WM_CHAR), and every
// character of ours.
int keep_key(int key, int *scancode)
{
    if (passing_our_own || key <= 0 || is_control(static_cast<unsigned>(key))) return key;
    if ((key_shifts & KB_ALT_FLAG) && !(key_shifts & KB_CTRL_FLAG)) return key;
    *scancode = 0;
    return 0;
}

// Puts character c into Allegro's key buffer as a key of its own.
void take_character(int c)
{
    passing_our_own = true;
    simulate_ukeypress(c, 0);
    passing_our_own = false;
}

// Takes one UTF-16 unit of typed text: a pair of surrogates makes one character, and a half
// without its other half is dropped.
void take_unit(WPARAM unit)
{
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        pending_high_half = unit;
        return;
    }
    const WPARAM high = pending_high_half;
    pending_high_half = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high)
            take_character(static_cast<int>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00)));
        return;
    }
    if (!is_control(static_cast<unsigned>(unit))) take_character(static_cast<int>(unit));
}

} // namespace

// Lets Allegro's own characters give way to those of WM_CHAR.
void typed_text_start()
{
    if (!keyboard_driver) return;
    keyboard_ucallback = keep_key;
    started            = true;
}

// Translates key presses, takes characters, and gives the input method's composition to the
// system's Unicode default.
int typed_text_message(void *handle, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    HWND window = static_cast<HWND>(handle);
    if (!started) return 0;
    switch (message) {
    case WM_KEYDOWN: {
        // Allegro's procedure sees the key as well. Keys with Alt (WM_SYSKEYDOWN) are not
        // translated: they are no text, and the WM_SYSCHAR they would make leads the system's
        // default procedure into the window menu, which would then take the keys.
        MSG msg     = {};
        msg.hwnd    = window;
        msg.message = message;
        msg.wParam  = wparam;
        msg.lParam  = lparam;
        msg.time    = static_cast<DWORD>(GetMessageTime());
        TranslateMessage(&msg);
        return 0;
    }
    case WM_CHAR:
    case WM_IME_CHAR:
        take_unit(wparam);
        *result = 0;
        return 1;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_ENDCOMPOSITION:
        *result = DefWindowProcW(window, message, wparam, lparam);
        return 1;
    default:
        return 0;
    }
}
