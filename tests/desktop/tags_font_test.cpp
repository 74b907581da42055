// Tags in many scripts, read from a file, as the Tags window shows them: each field's pixels
// are the text drawn with the editor's font in this test, glyph for glyph, with the box for
// characters the font has no glyph for, and Allegro's '^' nowhere.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "harness.h"
#include "tags_font_pixels.h"

namespace {

using desktop::App;
using desktop::poll_until;
using namespace tags_font;

constexpr uint32_t NAVY = 0x000080;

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
    if (!poll_until([&] { return app.pixel(TITLE_BAR_X, TITLE_BAR_Y) == NAVY; })) return {};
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
