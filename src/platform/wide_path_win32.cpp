// UTF-8 texts as Windows' UTF-16 strings and paths.
#include "platform/wide_path_win32.h"

#include <windows.h>

namespace {

// Paths at least this long (in units) get the \\?\ prefix; the classic limit, MAX_PATH, holds
// the terminating NUL and leaves a folder 12 units for a file name of its own.
constexpr size_t LONG_PATH_UNITS = MAX_PATH - 12;

// The code point that starts at *p, which is moved past it; U+FFFD for a byte that starts no
// character. Stops at the NUL.
unsigned decode_utf8(const unsigned char **p)
{
    const unsigned char *s = *p;
    const unsigned c       = *s++;
    int more               = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    unsigned code          = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : c & 0x1F;
    if (c < 0x80) code = c;
    if ((c >= 0x80 && c < 0xC0) || c >= 0xF8) {
        *p = s;
        return 0xFFFD;
    }
    for (; more > 0; more--, s++) {
        if ((*s & 0xC0) != 0x80) {
            *p = s;
            return 0xFFFD;
        }
        code = (code << 6) | (*s & 0x3F);
    }
    *p = s;
    return code <= 0x10FFFF ? code : 0xFFFD;
}

} // namespace

// Decodes the text character by character; characters beyond 16 bits become surrogate pairs.
std::wstring widen_utf8(const char *text)
{
    std::wstring wide;
    if (!text) return wide;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        const unsigned c = decode_utf8(&p);
        if (c >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(c);
        }
    }
    return wide;
}

// Lets GetFullPathNameW resolve the path, then prefixes a long result: a drive path as
// \\?\C:\..., a network path as \\?\UNC\server\share\....
std::wstring wide_path(const char *path)
{
    const std::wstring wide = widen_utf8(path);
    if (wide.empty()) return wide;
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;

    DWORD units = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (units == 0) return std::wstring();
    std::wstring full(units, L'\0');
    units = GetFullPathNameW(wide.c_str(), units, full.data(), nullptr);
    if (units == 0 || units >= full.size()) return std::wstring();
    full.resize(units);

    if (full.size() < LONG_PATH_UNITS) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
