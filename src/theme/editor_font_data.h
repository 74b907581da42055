// The editor's 8 x 8 font as tools/font/make_editor_font.py writes it at build time: runs of
// consecutive characters, each glyph eight bytes (top row first, bit 7 the left-most pixel).
#pragma once

struct EDITOR_FONT_RANGE {
    int begin;  // first character
    int end;    // one past the last
    int offset; // where its glyphs start in editor_font_rows
};

extern const EDITOR_FONT_RANGE editor_font_ranges[];
extern const int editor_font_range_count;
extern const unsigned char editor_font_rows[];
extern const int editor_font_missing_glyph; // the box drawn for characters without a glyph
