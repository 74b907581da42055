// Typed text on X11: Allegro's keyboard reads characters through the input method itself, so
// only the letters of menus and shortcuts need help here.
//
// Allegro numbers each X keycode by the Latin keysym the layout gives it, and a key whose
// keysym it does not know (every letter of a Russian or Greek layout) gets a spare number. Its
// menus and the editor's Ctrl shortcuts look for KEY_F and friends, so on such a layout Alt+F
// and Ctrl+S did nothing, nor did an open menu's letters. Keys at the places of the Latin
// letters that the layout gives no Latin letter are therefore handed on, with Alt or Ctrl held
// or while a menu is open, as the letter of their place on a US keyboard, as Windows numbers
// its keys; a layout with Latin letters (AZERTY too) keeps its own.
//
// Allegro calls both the X key callback and its key buffer's callback on its input thread,
// one right after the other, so the keycode between them needs no lock.
#include "platform/typed_text.h"

#include <allegro.h>
#include <cstring>
#include <xalleg.h>

#include <X11/XKBlib.h>

namespace {

// The letter of each X keycode's place on a US keyboard ('a' to 'z'), from the XKB names of
// the keys (AC04 is the fourth key of the home row), or 0; and the keycode of the key pressed
// last.
char place_letter[256];
int last_keycode       = 0;
volatile int menu_open = 0; // set by the editor's thread

// The rows of letters on a US keyboard, by their XKB names' row (AD, AC, AB), left to right.
constexpr const char *LETTER_ROWS[3][2] = {
    {"AD", "qwertyuiop"}, {"AC", "asdfghjkl"}, {"AB", "zxcvbnm"}};

// Reads the keys' places from the display's XKB names.
void read_places(Display *display)
{
    XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (!keyboard) return;
    if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names &&
        keyboard->names->keys) {
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256;
             code++) {
            const char *name = keyboard->names->keys[code].name; // four bytes, not ended
            for (const auto &row : LETTER_ROWS) {
                if (strncmp(name, row[0], 2) != 0 || name[2] < '0' || name[2] > '9' ||
                    name[3] < '0' || name[3] > '9')
                    continue;
                const size_t place = static_cast<size_t>((name[2] - '0') * 10 + name[3] - '0');
                if (place >= 1 && place <= strlen(row[1])) place_letter[code] = row[1][place - 1];
            }
        }
    }
    XkbFreeKeyboard(keyboard, 0, True);
}

// Whether Allegro knows the key by a Latin letter of the layout's. Allegro names each key by
// its keysym, and gives the keys it does not know the spare numbers from KEY_A on.
bool latin_letter_key(int scancode)
{
    const char *name = scancode > 0 && scancode < KEY_MAX ? scancode_to_name(scancode) : nullptr;
    return name && name[0] >= 'a' && name[0] <= 'z' && !name[1];
}

void note_key(int pressed, int keycode)
{
    if (pressed) last_keycode = keycode;
}

// With Alt or Ctrl held, or a menu open, a key at a letter's place that Allegro knows by no
// letter comes as that letter's key: Alt's without a character, as Allegro hands Alt keys,
// Ctrl's as its control character, and a menu's as the letter.
int shortcut_key(int key, int *scancode)
{
    const bool alt = key_shifts & KB_ALT_FLAG, ctrl = key_shifts & KB_CTRL_FLAG;
    if ((alt == ctrl && !menu_open) || last_keycode <= 0 || last_keycode >= 256) return key;
    const char letter = place_letter[last_keycode];
    if (!letter || latin_letter_key(*scancode)) return key;
    *scancode = KEY_A + (letter - 'a');
    if (alt != ctrl) return alt ? 0 : letter - 'a' + 1;
    return key > 0 ? letter : key;
}

} // namespace

void typed_text_start()
{
    if (!keyboard_driver) return;
    XLOCK();
    if (_xwin.display) read_places(_xwin.display);
    _xwin_keyboard_callback = note_key;
    keyboard_ucallback      = shortcut_key;
    XUNLOCK();
}

void typed_text_menu_open(int open)
{
    menu_open = open;
}
