// The Tags window's fields as the editor's font draws them, for the tests that compare the
// fields' pixels with text drawn in the test: the expected text, where the fields are, and a
// commentary file with given tags to open.
#pragma once

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "theme/theme.h"

namespace tags_font {

constexpr int WIDTH      = 464; // the editor's window, client area
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;

// A rectangle of the window, right and bottom exclusive.
struct Area {
    int left, top, right, bottom;
};

// The Tags window's three edit fields (the window sits at (44, 32)), with a margin: the text
// is looked for anywhere inside.
constexpr Area FIELDS[] = {{156, 54, 414, 74}, {156, 78, 414, 98}, {156, 102, 414, 122}};
// A pixel of the Tags window's navy title bar.
constexpr int TITLE_BAR_X = 400, TITLE_BAR_Y = 38;

// Allegro without a window, for writing the files and drawing the expected text.
inline bool allegro_ready()
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    return installed;
}

// Writes a commentary without clips whose title, author and comment are tags.
inline bool write_commentary(const std::string &path, const std::string (&tags)[3])
{
    COMMENTARY *c = allegro_ready() ? commentary_create() : nullptr;
    if (!c) return false;
    strncpy(c->title, tags[0].c_str(), sizeof(c->title) - 1);
    strncpy(c->author, tags[1].c_str(), sizeof(c->author) - 1);
    strncpy(c->comment, tags[2].c_str(), sizeof(c->comment) - 1);
    const int saved = commentary_save(c, path.c_str());
    commentary_destroy(c);
    return saved;
}

// Text drawn with the editor's font, black ink on the white of an edit field, row by row.
struct Drawn {
    int w = 0, h = 8;
    std::vector<uint32_t> rgb;
};

inline Drawn draw(const std::string &text)
{
    Drawn d;
    // As the editor does: its font, and its box for characters without a glyph.
    if (!allegro_ready() || !theme_install_font()) return d;
    FONT *f    = theme_font();
    d.w        = text_length(f, text.c_str());
    BITMAP *bm = create_bitmap_ex(8, d.w, d.h);
    clear_to_color(bm, 0);
    textout_ex(bm, f, text.c_str(), 0, 0, 1, 0);
    for (int y = 0; y < d.h; y++)
        for (int x = 0; x < d.w; x++)
            d.rgb.push_back(getpixel(bm, x, y) ? BLACK : WHITE);
    destroy_bitmap(bm);
    return d;
}

// Whether the drawn text stands somewhere in the area of the window, pixel for pixel.
inline bool found(const std::vector<uint32_t> &window, const Drawn &d, Area a)
{
    if (d.w == 0 || window.size() < static_cast<size_t>(WIDTH * a.bottom)) return false;
    for (int y = a.top; y + d.h <= a.bottom; y++)
        for (int x = a.left; x + d.w <= a.right; x++) {
            bool same = true;
            for (int r = 0; r < d.h && same; r++)
                same = std::equal(d.rgb.begin() + r * d.w, d.rgb.begin() + (r + 1) * d.w,
                                  window.begin() + (y + r) * WIDTH + x);
            if (same) return true;
        }
    return false;
}

} // namespace tags_font
