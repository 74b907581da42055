// The picture at a larger scale: which scale is chosen, which rows of the picture a drawing is
// noted in, and the enlargement, every pixel an exact square, at every colour depth.
#include <allegro.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

#include "allegro_setup.h"
#include "gui/scaled_screen.h"
#include "platform/screen_density.h"

namespace {

struct BITMAP_DELETER {
    void operator()(BITMAP *bmp) const { destroy_bitmap(bmp); }
};
using BITMAP_PTR = std::unique_ptr<BITMAP, BITMAP_DELETER>;

BITMAP_PTR bitmap(int depth, int w, int h)
{
    return BITMAP_PTR(create_bitmap_ex(depth, w, h));
}

TEST(ScreenScale, TheFirstSourceThatSaysPlainlyWinsAndTheWindowFitsTheWorkArea)
{
    struct CASE {
        int asked;
        const char *variable;
        int desktop, work_w, work_h;
        int scale;
    };
    const CASE cases[] = {
        {0, nullptr, 1, 0, 0, 1},       // nothing said
        {0, nullptr, 2, 1920, 1080, 2}, // the desktop's
        {0, nullptr, 9, 0, 0, 4},       // at most 4
        {0, nullptr, 0, 0, 0, 1},       // at least 1
        {0, "3", 2, 1920, 1080, 3},     // TARVO_SCALE over the desktop
        {0, "0", 2, 1920, 1080, 2},     // a TARVO_SCALE out of range passed over
        {0, "5", 1, 0, 0, 1},           //
        {0, "2.5", 1, 0, 0, 1},         //
        {0, "", 3, 0, 0, 3},            //
        {0, "-2", 1, 0, 0, 1},          //
        {0, "99999999999999999999", 1, 0, 0, 1},
        {1, "3", 4, 0, 0, 1},           // --scale over everything
        {4, nullptr, 1, 1920, 1080, 4}, // 1856 x 800 fits
        {4, nullptr, 1, 1856, 800, 4},  // exactly
        {4, nullptr, 1, 1855, 1080, 3}, // a pixel too narrow
        {3, nullptr, 1, 1024, 768, 2},  // 1392 wide does not fit, 928 does
        {0, "3", 1, 1400, 599, 2},      // 600 high does not fit
        {2, nullptr, 1, 300, 100, 1},   // nothing fits: 1 all the same
        {0, nullptr, 3, 1392, 600, 3},  //
    };
    for (const CASE &c : cases)
        EXPECT_EQ(choose_scale(c.asked, c.variable, c.desktop, c.work_w, c.work_h), c.scale)
            << c.asked << " " << (c.variable ? c.variable : "(none)") << " " << c.desktop << " "
            << c.work_w << "x" << c.work_h;
}

TEST(ScreenScale, DensityRoundsToTheNearestWholeScaleAndNumbersAreDigitsAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double dpi;
        int scale;
    } dpis[] = {{96, 1},  {120, 1}, {143.9, 1}, {144, 2}, {192, 2}, {240, 3},     {288, 3},
                {384, 4}, {0, 1},   {-192, 1},  {nan, 1}, {inf, 1}, {1e300, 1000}};
    for (const auto &d : dpis)
        EXPECT_EQ(scale_for_dpi(d.dpi), d.scale) << d.dpi;

    const struct {
        const char *text;
        int value;
    } numbers[] = {{"2", 2},          {"0", 0},  {"007", 7}, {"123456789", 123456789},
                   {"1234567890", 0}, {"", 0},   {" 2", 0},  {"2 ", 0},
                   {"+2", 0},         {"-2", 0}, {"2.0", 0}, {"x", 0},
                   {nullptr, 0}};
    for (const auto &n : numbers)
        EXPECT_EQ(whole_number(n.text), n.value) << (n.text ? n.text : "(null)");
}

TEST(ScaledScreen, EveryDrawingNotesTheRowsItWroteAndNothingElse)
{
    ensure_allegro();
    BITMAP_PTR picture = bitmap(32, PICTURE_W, PICTURE_H);
    BITMAP_PTR sprite  = bitmap(32, 8, 8);
    clear_to_color(sprite.get(), makecol32(255, 0, 0));
    track_drawing(picture.get());
    int top = -1, rows = -1;
    EXPECT_FALSE(take_drawn_rows(&top, &rows)) << "nothing drawn yet";

    rectfill(picture.get(), 10, 20, 30, 40, makecol32(1, 2, 3));
    hline(picture.get(), 0, 60, 400, makecol32(1, 2, 3));
    ASSERT_TRUE(take_drawn_rows(&top, &rows));
    EXPECT_EQ(top, 20);
    EXPECT_EQ(rows, 41);
    EXPECT_FALSE(take_drawn_rows(&top, &rows)) << "taken once";

    textout_ex(picture.get(), font, "Voice 1", 100, 150, makecol32(0, 0, 0), -1);
    ASSERT_TRUE(take_drawn_rows(&top, &rows));
    EXPECT_EQ(top, 150);
    EXPECT_EQ(rows, 8);

    BITMAP_PTR under = bitmap(32, 50, 10);
    blit(under.get(), picture.get(), 0, 0, 5, 190, 50, 10);
    ASSERT_TRUE(take_drawn_rows(&top, &rows));
    EXPECT_EQ(top, 190);
    EXPECT_EQ(rows, 10);

    // Reading the picture draws nothing.
    blit(picture.get(), under.get(), 0, 0, 0, 0, 50, 10);
    getpixel(picture.get(), 3, 3);
    EXPECT_FALSE(take_drawn_rows(&top, &rows));

    // A sub-bitmap's rows are the picture's, moved down by its place.
    BITMAP *part = create_sub_bitmap(picture.get(), 100, 50, 40, 40);
    putpixel(part, 1, 5, makecol32(9, 9, 9));
    destroy_bitmap(part);
    ASSERT_TRUE(take_drawn_rows(&top, &rows));
    EXPECT_EQ(top, 55);
    EXPECT_EQ(rows, 1);

    // Sprites write a memory bitmap's rows without asking for them: all of it counts as drawn.
    draw_sprite(picture.get(), sprite.get(), 4, 4);
    ASSERT_TRUE(take_drawn_rows(&top, &rows));
    EXPECT_EQ(top, 0);
    EXPECT_EQ(rows, PICTURE_H);
    EXPECT_EQ(getpixel(picture.get(), 4, 4), makecol32(255, 0, 0)) << "and it still draws";

    // Untracked, the bitmap draws through Allegro's own vtable again, noting nothing.
    track_drawing(nullptr);
    rectfill(picture.get(), 0, 0, 10, 10, 0);
    EXPECT_FALSE(take_drawn_rows(&top, &rows));
}

TEST(ScaledScreen, EnlargingMakesEveryPixelAnExactSquareAtEveryDepth)
{
    ensure_allegro();
    for (int depth : {8, 15, 16, 24, 32}) {
        for (int scale = 1; scale <= SCALE_MAX; scale++) {
            BITMAP_PTR from = bitmap(depth, 37, 11);
            BITMAP_PTR to   = bitmap(depth, 37 * scale, 11 * scale);
            ASSERT_TRUE(from && to);
            for (int y = 0; y < from->h; y++)
                for (int x = 0; x < from->w; x++)
                    putpixel(from.get(), x, y,
                             makecol_depth(depth, x * 7 % 256, y * 23 % 256, (x ^ y) * 5 % 256));
            clear_to_color(to.get(), 0);
            // Rows 3 to 7 only: the rows above and below stay as they were.
            enlarge_rows(from.get(), to.get(), 3, 5, scale);
            for (int y = 0; y < to->h; y++)
                for (int x = 0; x < to->w; x++) {
                    const int sy = y / scale;
                    const int expected =
                        sy >= 3 && sy < 8 ? getpixel(from.get(), x / scale, sy) : 0;
                    ASSERT_EQ(getpixel(to.get(), x, y), expected)
                        << "depth " << depth << " scale " << scale << " at " << x << "," << y;
                }
            // Rows past the picture are refused, not read.
            enlarge_rows(from.get(), to.get(), 9, 5, scale);
            EXPECT_EQ(getpixel(to.get(), 0, to->h - 1), 0);
        }
    }
}

} // namespace
