// The editor's font: Allegro's own glyphs unchanged, a glyph of its own for every letter of
// the alphabets it covers, and one box for every character it has no glyph for.
#include <allegro.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "theme/theme.h"

namespace {

// The pixels of text drawn with f in an 8-bit memory bitmap: 1 where a glyph has ink.
std::vector<int> pixels(FONT *f, const std::string &text)
{
    int width  = text_length(f, text.c_str());
    BITMAP *bm = create_bitmap_ex(8, width > 0 ? width : 1, 8);
    clear_to_color(bm, 0);
    textout_ex(bm, f, text.c_str(), 0, 0, 1, 0);
    std::vector<int> out;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < width; x++)
            out.push_back(getpixel(bm, x, y));
    destroy_bitmap(bm);
    return out;
}

// One character as UTF-8.
std::string utf8(int c)
{
    char buf[8] = {};
    usetc(buf, c);
    return buf;
}

// The characters of a UTF-8 text.
std::vector<int> characters(const std::string &text)
{
    std::vector<int> out;
    for (const char *p = text.c_str(); ugetc(p); p += uwidth(p))
        out.push_back(ugetc(p));
    return out;
}

// Whether the font has a range that holds c.
bool has_glyph(FONT *f, int c)
{
    for (int i = 0; i < get_font_ranges(f); i++)
        if (c >= get_font_range_begin(f, i) && c <= get_font_range_end(f, i)) return true;
    return false;
}

TEST(EditorFont, DrawsEveryCharacterOfAllegrosFontPixelForPixelAsAllegroDoes)
{
    FONT *allegro_font = font; // this test never installs the theme's font
    FONT *editor_font  = theme_font();
    ASSERT_NE(editor_font, nullptr);
    ASSERT_NE(editor_font, allegro_font);
    EXPECT_EQ(text_height(editor_font), 8);

    int compared = 0;
    for (int i = 0; i < get_font_ranges(allegro_font); i++) {
        for (int c = get_font_range_begin(allegro_font, i);
             c <= get_font_range_end(allegro_font, i); c++) {
            ASSERT_TRUE(has_glyph(editor_font, c)) << "U+" << std::hex << c;
            EXPECT_EQ(pixels(editor_font, utf8(c)), pixels(allegro_font, utf8(c)))
                << "U+" << std::hex << c << " differs from Allegro's glyph";
            compared++;
        }
    }
    EXPECT_GE(compared, 0xFF - 0x20 - 32) << "all of ASCII and Latin-1 at least";
}

struct ALPHABET {
    const char *name;
    std::string letters;
};

// Every character of a block of the Basic Multilingual Plane, first to last, as UTF-8 (made
// without Allegro: the table below is built before the tests run).
std::string block(int first, int last)
{
    std::string out;
    for (int c = first; c <= last; c++) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Letters that users of these languages type. Each must have a glyph of its own: none is the
// box, and no two letters of one line look alike unless Unicode makes them one letter twice.
const ALPHABET alphabets[] = {
    {"Polish", "ĄąĆćĘęŁłŃńÓóŚśŹźŻż"},
    {"Czech", "ÁáČčĎďÉéĚěÍíŇňÓóŘřŠšŤťÚúŮůÝýŽž"},
    {"Croatian", "ČčĆćĐđŠšŽžǄǅǆǇǈǉǊǋǌ"},
    {"Romanian", "ĂăÂâÎîȘșȚț"},
    {"Azerbaijani", "ƏəĞğİıÖöŞşÜüÇç"},
    {"Vietnamese", "ĂăÂâĐđÊêÔôƠơƯư"},
    {"Pinyin", "āáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜüĀÁǍÀĒÉĚÈĪÍǏÌŌÓǑÒŪÚǓÙǕǗǙǛÜ"},
    {"Latin Extended-B, the whole block", block(0x0180, 0x024F)},
    {"Greek capitals", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΆΈΉΊΌΎΏΪΫ"},
    {"Greek small", "αβγδεζηθικλμνξοπρσςτυφχψωάέήίόύώϊϋΐΰ"},
    {"Russian", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
    {"Ukrainian", "ҐґЄєІіЇї"},
    {"Belarusian", "ЎўІі"},
    {"Serbian and Macedonian", "ЂђЈјЉљЊњЋћЏџЅѕЃѓЌќ"},
    {"Kazakh", "ӘәҒғҚқҢңӨөҰұҮүҺһІі"},
    {"Uzbek, Tajik and Kyrgyz", "ЎўҚқҒғҲҳӢӣӮӯҶҷҢңӨөҮү"},
    {"Bashkir and Tatar", "ӘәӨөҮүҖҗҢңҺһҘҙҪҫҠҡ"},
    {"Hebrew", "אבגדהוזחטיךכלםמןנסעףפץצקרשת"},
    {"Punctuation", "‐–—‘’‚“”„†‡•…‰′″‹›‼‽⁄"},
    {"Currency", "€₽₴₸₪₹₺"},
};

TEST(EditorFont, GivesEveryLetterOfTheseAlphabetsAGlyphOfItsOwn)
{
    FONT *f                      = theme_font();
    const std::vector<int> box   = pixels(f, utf8(0xFFFD));
    const std::vector<int> caret = pixels(f, "^");
    for (const ALPHABET &a : alphabets) {
        SCOPED_TRACE(a.name);
        std::set<int> letters;
        std::set<std::vector<int>> glyphs;
        for (int c : characters(a.letters)) {
            EXPECT_TRUE(has_glyph(f, c)) << "U+" << std::hex << c;
            std::vector<int> glyph = pixels(f, utf8(c));
            EXPECT_NE(glyph, box) << "U+" << std::hex << c;
            EXPECT_NE(glyph, caret) << "U+" << std::hex << c;
            if (letters.insert(c).second) glyphs.insert(glyph);
        }
        EXPECT_EQ(glyphs.size(), letters.size()) << "two letters share one glyph";
    }
}

TEST(EditorFont, DrawsOneBoxOfTheSameCellForEachCharacterItHasNoGlyphFor)
{
    ASSERT_NE(theme_install_font(), 0);
    FONT *installed = font;
    EXPECT_EQ(installed, theme_font());
    EXPECT_EQ(allegro_404_char, 0xFFFD);

    // CJK, an emoji, Arabic, a private-use character, a combining mark of no block we cover.
    const std::string without_glyphs = "中😀ع\xee\x80\x80\xe2\x83\x90";
    for (int c : characters(without_glyphs))
        EXPECT_FALSE(has_glyph(installed, c)) << "U+" << std::hex << c;
    std::string boxes;
    for (size_t i = 0; i < characters(without_glyphs).size(); i++)
        boxes += utf8(0xFFFD);
    EXPECT_EQ(text_length(installed, without_glyphs.c_str()), 8 * 5);
    EXPECT_EQ(pixels(installed, "a" + without_glyphs + "b"), pixels(installed, "a" + boxes + "b"));
    EXPECT_NE(pixels(installed, "中"), pixels(installed, "^"));
}

} // namespace
