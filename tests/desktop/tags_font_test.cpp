// Tags in many scripts, read from a file, as the Tags window shows them: each field's pixels
// are the text drawn with the editor's font in this test, glyph for glyph, with the box for
// characters the font has no glyph for, and Allegro's '^' nowhere.
#include <allegro.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "harness.h"
#include "theme/theme.h"

namespace {

using desktop::App;
using desktop::poll_until;

constexpr int WIDTH      = 464;
constexpr uint32_t NAVY  = 0x000080;
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;

// The Tags window's edit fields on the 464 x 200 window (the window sits at (44, 32)), with
// a margin: the text is looked for anywhere inside.
struct Area {
    int left, top, right, bottom;
};
constexpr Area FIELDS[] = {{156, 54, 414, 74}, {156, 78, 414, 98}, {156, 102, 414, 122}};

// Allegro without a window, for writing the files and drawing the expected text.
bool allegro_ready()
{
    static const bool installed = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
    return installed;
}

bool write_commentary(const std::string &path, const std::string (&tags)[3])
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

// The text drawn with the editor's font: one row of colours per pixel row, black ink on the
// white of an edit field.
struct Drawn {
    int w = 0, h = 8;
    std::vector<uint32_t> rgb;
};
Drawn draw(const std::string &text)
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

// Where the drawn text stands in the area of the window, pixel for pixel; false if nowhere.
bool found(const std::vector<uint32_t> &window, const Drawn &d, Area a)
{
    if (d.w == 0) return false;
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

// One file's three tags, and the name of its screenshot.
struct TAGS_CASE {
    const char *screen;
    std::string tags[3];
};

const TAGS_CASE cases[] = {
    {"tags_window_latin",
     {"Latin-1: Café Größe ñ ß ø Þ ¿", // Allegro's own glyphs
      "Polski: Zażółć gęślą jaźń",     // Latin Extended-A
      "Čeština: Příliš žluťoučký kůň"}},
    {"tags_window_greek",
     {"Ελληνικά: ΑΒΓΔΘΛΞΠΣΦΨΩ", "Ξεσκεπάζω την ψυχοφθόρα", "βδελυγμία ϊ ΰ ΐ ς ώ €"}},
    {"tags_window_cyrillic",
     {"Русский: Съешь же ещё этих", "Українська: Ґанок їжак є", "Қазақ әліпбиі: ғ қ ң ө ұ ү һ"}},
    {"tags_window_hebrew_cjk_emoji",
     {"עברית: שלום עולם",       // drawn in logical order, as typed
      "CJK 中文 and emoji 😀 🎉", // boxes
      "Romanian ș ț Ș Ț … ‰ — ‘’ “”"}},
};

// Opens the file given on the command line, then the Tags window, and returns the window
// once it has stopped changing.
std::vector<uint32_t> tags_window_of(App &app)
{
    poll_until([&] { return app.pixel(16 + 150, 32 + 2 + 4) == NAVY; });
    const std::vector<uint32_t> main = desktop::settled(app);
    app.keys("alt+f");
    if (!poll_until([&] { return app.grab() != main; })) return {};
    app.keys("t");
    if (!poll_until([&] { return app.pixel(400, 38) == NAVY; })) return {};
    return desktop::settled(app);
}

TEST(TagsFont, FieldsShowTagsInManyScriptsGlyphForGlyphAndNoCaret)
{
    const Drawn caret = draw("^");
    for (const TAGS_CASE &c : cases) {
        SCOPED_TRACE(c.screen);
        desktop::Options options;
        const std::string folder = desktop::make_temp_dir("tarvo-tags-font");
        const std::string file   = folder + "/tags.tc";
        ASSERT_TRUE(write_commentary(file, c.tags));
        options.workdir = folder;
        options.args    = {file};
        auto app        = App::start(options);
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->wait_title("Tarvo Commentary Editor - " + file)) << app->title();

        const std::vector<uint32_t> window = tags_window_of(*app);
        ASSERT_FALSE(window.empty()) << "the Tags window did not open";
        app->screenshot(c.screen);
        for (int field = 0; field < 3; field++) {
            EXPECT_TRUE(found(window, draw(c.tags[field]), FIELDS[field]))
                << "field " << field << " does not show " << c.tags[field];
            EXPECT_FALSE(found(window, caret, FIELDS[field])) << "a '^' in field " << field;
        }
    }
}

} // namespace
