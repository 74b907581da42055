// The editor's font: Allegro's 8 x 8 font with glyphs for Greek, Cyrillic, Hebrew, the Latin
// Extended blocks and common punctuation, and a box for every character it has no glyph for.
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <cstdlib>
#include <cstring>

#include "theme/editor_font_data.h"
#include "theme/theme.h"

namespace {

// The font, made on first use and kept for the life of the process.
FONT *editor_font = nullptr;

// One glyph of the tables as Allegro's FONT_GLYPH: 8 x 8 pixels, one byte a row.
FONT_GLYPH *make_glyph(const unsigned char *rows)
{
    auto *glyph = static_cast<FONT_GLYPH *>(std::malloc(sizeof(FONT_GLYPH) + 8));
    if (!glyph) return nullptr;
    glyph->w = 8;
    glyph->h = 8;
    std::memcpy(glyph->dat, rows, 8);
    return glyph;
}

// Allegro's monochrome font with one range per run of the tables, as its own built-in font is.
FONT *make_editor_font()
{
    auto *f = static_cast<FONT *>(std::calloc(1, sizeof(FONT)));
    if (!f) return nullptr;
    f->height            = 8;
    f->vtable            = font_vtable_mono;
    FONT_MONO_DATA *last = nullptr;
    for (int i = 0; i < editor_font_range_count; i++) {
        const EDITOR_FONT_RANGE &r = editor_font_ranges[i];
        auto *range = static_cast<FONT_MONO_DATA *>(std::calloc(1, sizeof(FONT_MONO_DATA)));
        auto **glyphs =
            static_cast<FONT_GLYPH **>(std::calloc(r.end - r.begin, sizeof(FONT_GLYPH *)));
        if (!range || !glyphs) {
            std::free(range);
            std::free(glyphs);
            destroy_font(f);
            return nullptr;
        }
        range->begin  = r.begin;
        range->end    = r.end;
        range->glyphs = glyphs;
        if (last)
            last->next = range;
        else
            f->data = range;
        last = range;
        for (int c = r.begin; c < r.end; c++) {
            glyphs[c - r.begin] = make_glyph(editor_font_rows + r.offset + (c - r.begin) * 8);
            if (!glyphs[c - r.begin]) {
                destroy_font(f);
                return nullptr;
            }
        }
    }
    return f;
}

} // namespace

// The font, made once; null only when memory ran out.
FONT *theme_font()
{
    if (!editor_font) editor_font = make_editor_font();
    return editor_font;
}

// Makes the editor's font Allegro's font, and its box the glyph for characters it lacks.
int theme_install_font()
{
    FONT *f = theme_font();
    if (!f) return 0;
    font             = f;
    allegro_404_char = editor_font_missing_glyph;
    return 1;
}
