// UTF-8 and UTF-16 text for the dialog record, converted without loss.
#include "platform/utf16_text.h"

namespace {

// clang-format off
constexpr int ESCAPE_BASE    = 0xDC00;   // lone surrogate U+DC80-U+DCFF for byte 0x80-0xFF
constexpr int HIGH_FIRST     = 0xD800;
constexpr int LOW_FIRST      = 0xDC00;
constexpr int SURROGATE_END  = 0xE000;
// clang-format on

// The byte at p as an unsigned value.
int byte_at(const char *p)
{
    return static_cast<unsigned char>(*p);
}

// Whether b is a continuation byte within lo..hi.
bool continues(int b, int lo = 0x80, int hi = 0xBF)
{
    return b >= lo && b <= hi;
}

// Reads one character at p: the code point of a well-formed UTF-8 sequence (no surrogates, no
// overlong forms, nothing past U+10FFFF), or the escape of the one byte that starts no such
// sequence. Sets *length to the bytes taken.
int next_character(const char *p, int *length)
{
    const int b0 = byte_at(p);
    *length      = 1;
    if (b0 < 0x80) return b0;
    int need = 0, lo = 0x80, hi = 0xBF, c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        need = 1, c = b0 & 0x1F;
    else if (b0 == 0xE0)
        need = 2, lo = 0xA0, c = b0 & 0x0F;
    else if (b0 == 0xED)
        need = 2, hi = 0x9F, c = b0 & 0x0F;
    else if (b0 >= 0xE1 && b0 <= 0xEF)
        need = 2, c = b0 & 0x0F;
    else if (b0 == 0xF0)
        need = 3, lo = 0x90, c = b0 & 0x07;
    else if (b0 == 0xF4)
        need = 3, hi = 0x8F, c = b0 & 0x07;
    else if (b0 >= 0xF1 && b0 <= 0xF3)
        need = 3, c = b0 & 0x07;
    else
        return ESCAPE_BASE + b0;
    for (int i = 1; i <= need; i++) {
        const int b = byte_at(p + i);
        if (!continues(b, i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) return ESCAPE_BASE + b0;
        c = c << 6 | (b & 0x3F);
    }
    *length = need + 1;
    return c;
}

// Bytes of UTF-8 that code unit or character c takes.
int utf8_width(int c)
{
    if (c >= ESCAPE_BASE + 0x80 && c <= ESCAPE_BASE + 0xFF) return 1;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes c as utf8_width(c) bytes at out.
void put_utf8(int c, char *out)
{
    const int width = utf8_width(c);
    if (width == 1) {
        out[0] = static_cast<char>(c & 0xFF);
        return;
    }
    static const int lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    out[0]                  = static_cast<char>(lead[width] | c >> 6 * (width - 1));
    for (int i = 1; i < width; i++)
        out[i] = static_cast<char>(0x80 | (c >> 6 * (width - 1 - i) & 0x3F));
}

} // namespace

int utf8_to_utf16(const char *text, uint16_t *out, int max_units)
{
    if (max_units <= 0) return 0;
    int units = 0;
    for (const char *p = text ? text : ""; *p;) {
        int length      = 0;
        const int c     = next_character(p, &length);
        const int width = c >= 0x10000 ? 2 : 1;
        if (units + width + 1 > max_units) break;
        if (width == 2) {
            out[units++] = static_cast<uint16_t>(HIGH_FIRST + ((c - 0x10000) >> 10));
            out[units++] = static_cast<uint16_t>(LOW_FIRST + ((c - 0x10000) & 0x3FF));
        } else {
            out[units++] = static_cast<uint16_t>(c);
        }
        p += length;
    }
    out[units] = 0;
    return units;
}

size_t utf16_length(const char *text)
{
    size_t units = 0;
    for (const char *p = text ? text : ""; *p;) {
        int length = 0;
        units += next_character(p, &length) >= 0x10000 ? 2 : 1;
        p += length;
    }
    return units;
}

int utf16_to_utf8(const uint16_t *text, char *out, int size)
{
    if (size <= 0) return 0;
    int pos = 0;
    for (int i = 0; text && text[i]; i++) {
        int c      = text[i];
        int length = 1;
        if (c >= HIGH_FIRST && c < LOW_FIRST && text[i + 1] >= LOW_FIRST &&
            text[i + 1] < SURROGATE_END) {
            c      = 0x10000 + ((c - HIGH_FIRST) << 10) + (text[i + 1] - LOW_FIRST);
            length = 2;
        }
        if (pos + utf8_width(c) + 1 > size) break;
        put_utf8(c, out + pos);
        pos += utf8_width(c);
        i += length - 1;
    }
    out[pos] = 0;
    return pos;
}
