// The Win95 theme kit: widgets rendered onto a 32-bit memory bitmap, where single pixels show
// the look's rules (bevels, navy selection, white interiors, title bar), and the behaviour the
// theme adds to Allegro's (the push button's callback, the caret blink, the low edit field).
#include <allegro.h>
#include <gtest/gtest.h>
#include <ostream>

#include "theme/theme.h"

namespace {

struct COLOR {
    int r, g, b;
    bool operator==(const COLOR &) const = default;
};

std::ostream &operator<<(std::ostream &os, const COLOR &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

constexpr COLOR FACE{192, 192, 192};
constexpr COLOR HIGHLIGHT{255, 255, 255};
constexpr COLOR LIGHT{223, 223, 223};
constexpr COLOR SHADOW{128, 128, 128};
constexpr COLOR DARK{0, 0, 0};
constexpr COLOR NAVY{0, 0, 128};
constexpr COLOR WHITE{255, 255, 255};
constexpr COLOR BLACK{0, 0, 0};
constexpr COLOR TEAL{0, 128, 128}; // the desktop behind the widgets: none of the theme's colours

// Three rows for a list.
const char *three_rows(int index, int *list_size)
{
    static const char *rows[] = {"Finish Good", "Finish Better", "Finish Great"};
    if (index < 0) {
        *list_size = 3;
        return nullptr;
    }
    return rows[index];
}

// Forty rows, more than a list of 60 pixels shows.
const char *forty_rows(int index, int *list_size)
{
    if (index < 0) {
        *list_size = 40;
        return nullptr;
    }
    return "Voice";
}

// The push button's callback: records its entry and returns push_result.
DIALOG *pushed_entry = nullptr;
int push_calls       = 0;
int push_result      = D_O_K;
int record_push(DIALOG *d)
{
    pushed_entry = d;
    push_calls++;
    return push_result;
}

// A scripted mouse for Allegro's button tracking: held for held_polls polls of the button,
// then released, at (mouse_x_at, mouse_y_at).
int held_polls = 0, mouse_x_at = 0, mouse_y_at = 0;
int scripted_mouse_b()
{
    return held_polls > 0 ? (held_polls--, 1) : 0;
}
int scripted_mouse_x()
{
    return mouse_x_at;
}
int scripted_mouse_y()
{
    return mouse_y_at;
}

// A procedure that wraps the theme's edit field, as tall_edit_proc does.
int wrapping_edit_proc(int msg, DIALOG *d, int c)
{
    return d_theme_edit_proc(msg, d, c);
}

class ThemeTest : public ::testing::Test {
  protected:
    static constexpr int W = 240, H = 160;

    void SetUp() override
    {
        set_color_depth(32);
        bmp = create_bitmap(W, H);
        ASSERT_NE(bmp, nullptr);
        clear_to_color(bmp, makecol(TEAL.r, TEAL.g, TEAL.b));
        ASSERT_NE(theme_init("Win95"), 0);
        // object_message acquires the screen around MSG_DRAW; SYSTEM_NONE has none.
        saved_screen = screen;
        screen       = bmp;
        gui_set_screen(bmp);
    }

    void TearDown() override
    {
        gui_set_screen(nullptr);
        screen = saved_screen;
        destroy_bitmap(bmp);
    }

    COLOR at(int x, int y) const
    {
        int c = getpixel(bmp, x, y);
        return {getr32(c), getg32(c), getb32(c)};
    }

    // Pixels of colour c in the rectangle.
    int count(int x1, int y1, int x2, int y2, COLOR c) const
    {
        int n = 0;
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x <= x2; x++)
                n += at(x, y) == c;
        return n;
    }

    // True when the rectangle shows text s at (x, y) in fg, as textout would draw it.
    bool shows_text(int x, int y, const char *s, COLOR fg) const
    {
        int w = text_length(font, s), h = text_height(font);
        BITMAP *ref = create_bitmap(w, h);
        clear_to_color(ref, makecol(1, 2, 3));
        textout_ex(ref, font, s, 0, 0, makecol(9, 9, 9), -1);
        bool same = true;
        for (int j = 0; j < h && same; j++)
            for (int i = 0; i < w && same; i++)
                same = (getpixel(ref, i, j) == makecol(9, 9, 9)) == (at(x + i, y + j) == fg);
        destroy_bitmap(ref);
        return same;
    }

    void draw(DIALOG *d) { object_message(d, MSG_DRAW, 0); }

    BITMAP *bmp          = nullptr;
    BITMAP *saved_screen = nullptr;
};

TEST_F(ThemeTest, StartsOnlyByTheNameWin95WithItsColours)
{
    EXPECT_EQ(theme_init("Motif"), 0);
    ASSERT_NE(theme_init("Win95"), 0);
    EXPECT_EQ(theme_fg_color, makecol(0, 0, 0));
    EXPECT_EQ(theme_bg_color, makecol(192, 192, 192));
    EXPECT_EQ(theme_mg_color, makecol(128, 128, 128));
    EXPECT_NE(gui_menu_draw_menu, nullptr);
    EXPECT_NE(gui_menu_draw_menu_item, nullptr);
}

// Every framed widget at (10, 10, 100 x 40), with the main window's fg 2 and bg 23 that the
// theme ignores: two pixels of each edge show a raised or a sunken bevel.
TEST_F(ThemeTest, FramesAreRaisedOrSunkenBevelsInTheLooksColours)
{
    static char edit_text[16] = "text";
    static char box_text[]    = "a short text";
    struct CASE {
        const char *name;
        DIALOG_PROC proc;
        int flags;
        void *dp;
        bool sunken;
    } cases[] = {
        {"box", d_theme_box_proc, 0, (void *)"Commentary", false},
        {"window", d_theme_window_proc, 0, (void *)"Tags", false},
        {"shadow box", d_theme_shadow_box_proc, 0, nullptr, false},
        {"button", d_theme_button_proc, 0, (void *)"Okay", false},
        {"push button", d_theme_push_proc, 0, (void *)"Add", false},
        {"pressed button", d_theme_button_proc, D_SELECTED, (void *)"Okay", true},
        {"list", d_theme_list_proc, 0, (void *)three_rows, true},
        {"text list", d_theme_text_list_proc, 0, (void *)three_rows, true},
        {"edit field", d_theme_edit_proc, 0, edit_text, true},
        {"text box", d_theme_textbox_proc, 0, box_text, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(bmp, makecol(TEAL.r, TEAL.g, TEAL.b));
        DIALOG d = {c.proc, 10, 10, 100, 40, 2, 23, 0, c.flags, 0, 0, c.dp, nullptr, nullptr};
        object_message(&d, MSG_START, 0);
        draw(&d);
        COLOR lit_outer   = c.sunken ? SHADOW : HIGHLIGHT;
        COLOR lit_inner   = c.sunken ? DARK : LIGHT;
        COLOR shade_outer = c.sunken ? HIGHLIGHT : DARK;
        COLOR shade_inner = c.sunken ? LIGHT : SHADOW;
        EXPECT_EQ(at(60, 10), lit_outer) << "top";
        EXPECT_EQ(at(60, 11), lit_inner) << "top";
        EXPECT_EQ(at(10, 30), lit_outer) << "left";
        EXPECT_EQ(at(11, 30), lit_inner) << "left";
        EXPECT_EQ(at(60, 49), shade_outer) << "bottom";
        EXPECT_EQ(at(60, 48), shade_inner) << "bottom";
        EXPECT_EQ(at(109, 30), shade_outer) << "right";
        EXPECT_EQ(at(108, 30), shade_inner) << "right";
        EXPECT_EQ(count(0, 0, W - 1, 9, TEAL), W * 10) << "nothing drawn above the entry";
        object_message(&d, MSG_END, 0);
    }
}

TEST_F(ThemeTest, BoxPaintsOnlyItsFrameNotItsText)
{
    DIALOG box = {d_theme_box_proc,     0,       0,      200, 60, 2, 23, 0, 0, 0, 0,
                  (void *)"Commentary", nullptr, nullptr};
    draw(&box);
    EXPECT_EQ(count(2, 2, 197, 57, FACE), 196 * 56);
}

TEST_F(ThemeTest, WindowHasANavyTitleBarWithItsTitleInWhite)
{
    DIALOG window = {d_theme_window_proc, 0,       0,      200, 80, 2, 23, 0, 0, 0, 0,
                     (void *)"Tags",      nullptr, nullptr};
    draw(&window);
    EXPECT_EQ(at(150, 4), NAVY);
    EXPECT_EQ(at(150, 17), NAVY);
    EXPECT_TRUE(shows_text(7, 7, "Tags", WHITE));
    EXPECT_EQ(at(100, 50), FACE) << "client area";
}

TEST_F(ThemeTest, ListShowsTheSelectedRowNavyWithWhiteTextOnAWhiteInterior)
{
    // 60 pixels: (60 - 4) / 8 = 7 rows, starting 2 pixels inside the bevel.
    DIALOG list = {d_theme_list_proc,  10,      10,     140, 60, 2, 23, 0, 0, 1, 0,
                   (void *)three_rows, nullptr, nullptr};
    object_message(&list, MSG_START, 0);
    draw(&list);
    int row0 = 12, row1 = 20;
    EXPECT_TRUE(shows_text(14, row0, "Finish Good", BLACK));
    EXPECT_EQ(at(140, row0 + 3), WHITE);
    EXPECT_TRUE(shows_text(14, row1, "Finish Better", WHITE));
    EXPECT_EQ(at(140, row1 + 3), NAVY);
    EXPECT_EQ(at(12, row1 + 3), NAVY);
    EXPECT_EQ(count(12, 36, 147, 67, WHITE), 136 * 32) << "rows without items";
}

// A scroll bar in the 12 columns inside the right bevel when the rows overflow: a face-coloured
// thumb at the top and a checkered trough; white interior when they fit.
TEST_F(ThemeTest, ListHasAScrollBarOnlyWhenItsRowsOverflow)
{
    struct CASE {
        const char *name;
        const void *getter;
        bool bar;
    } cases[] = {{"3 rows", (const void *)three_rows, false},
                 {"40 rows", (const void *)forty_rows, true}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        DIALOG list = {
            d_theme_list_proc, 10,     10, 100, 60, 2, 23, 0, 0, 2, 0, const_cast<void *>(c.getter),
            nullptr,           nullptr};
        draw(&list);
        int thumb_x = 10 + 100 - 8, thumb_y = 16, trough_y = 50;
        if (c.bar) {
            EXPECT_EQ(at(thumb_x, thumb_y), FACE);
            EXPECT_EQ(count(thumb_x - 1, trough_y, thumb_x + 2, trough_y, FACE), 2);
            EXPECT_EQ(count(thumb_x - 1, trough_y, thumb_x + 2, trough_y, HIGHLIGHT), 2);
        } else {
            EXPECT_EQ(at(thumb_x, thumb_y), WHITE);
            EXPECT_EQ(at(thumb_x, trough_y), WHITE);
        }
    }
}

TEST_F(ThemeTest, TextBoxShowsFourteenLinesFromItsFirstVisibleLine)
{
    static char text[400] = "";
    for (int i = 1; i <= 30; i++)
        usprintf(text + ustrlen(text), i < 30 ? "line %d\n" : "line %d", i);
    DIALOG box = {d_theme_textbox_proc, 8, 8, 200, 120, 2, 23, 0, 0, 0, 5, text, nullptr, nullptr};
    object_message(&box, MSG_START, 0);
    draw(&box);
    EXPECT_EQ(box.d1, 30);
    EXPECT_TRUE(shows_text(12, 12, "line 6", BLACK));
    EXPECT_TRUE(shows_text(12, 12 + 13 * 8, "line 19", BLACK));
    EXPECT_EQ(count(12, 12 + 14 * 8, 150, 125, BLACK), 0) << "no fifteenth line";
    EXPECT_EQ(at(150, 12 + 13 * 8 + 3), WHITE);
    EXPECT_EQ(at(8 + 200 - 8, 50), FACE) << "scroll bar thumb";
}

TEST_F(ThemeTest, EditFieldIsWhiteWithBlackTextAndACaretThatBlinks)
{
    static char text[16] = "Hi";
    DIALOG edit          = {d_theme_edit_proc, 10, 10, 100,  14,      2,      23, 0,
                            D_GOTFOCUS,        15, 0,  text, nullptr, nullptr};
    object_message(&edit, MSG_START, 0); // caret after the text
    int text_x = 13, text_y = 13, caret_x = text_x + 16 - 1;

    theme_caret_blink = 1;
    draw(&edit);
    EXPECT_EQ(at(caret_x, text_y + 3), BLACK) << "caret shown";
    EXPECT_EQ(at(80, text_y + 3), WHITE);

    theme_caret_blink_tick();
    EXPECT_EQ(theme_caret_blink, 0);
    object_message(&edit, MSG_IDLE, 0); // the field sees the change and redraws
    EXPECT_EQ(at(caret_x, text_y + 3), WHITE) << "caret hidden";
    EXPECT_TRUE(shows_text(text_x, text_y, "Hi", BLACK));

    theme_caret_blink_tick();
    edit.flags &= ~D_GOTFOCUS;
    draw(&edit);
    EXPECT_EQ(at(caret_x, text_y + 3), WHITE) << "no caret without the focus";
    object_message(&edit, MSG_END, 0);
}

// The Tags window's fields are 8 pixels high: their 16-pixel box is what the mouse finds while
// the dialog runs, and the entry is as the table says afterwards. A wrapped field is left alone.
TEST_F(ThemeTest, LowEditFieldIsAsTallAsItsBoxOnlyWhileItRuns)
{
    static char text[16] = "x";
    DIALOG edit = {d_theme_edit_proc, 10, 10, 100, 8, 0, 0, 0, 0, 15, 0, text, nullptr, nullptr};
    object_message(&edit, MSG_START, 0);
    EXPECT_EQ(edit.h, 16);
    draw(&edit);
    EXPECT_EQ(at(60, 25), HIGHLIGHT) << "bottom of the sunken box";
    EXPECT_TRUE(shows_text(13, 14, "x", BLACK));
    object_message(&edit, MSG_END, 0);
    EXPECT_EQ(edit.h, 8);
    EXPECT_EQ(edit.y, 10);

    DIALOG wrapped = edit;
    wrapped.proc   = wrapping_edit_proc;
    object_message(&wrapped, MSG_START, 0);
    EXPECT_EQ(wrapped.h, 8) << "a wrapping procedure keeps the geometry it gives";
    object_message(&wrapped, MSG_END, 0);
}

TEST_F(ThemeTest, FocusedButtonHasABlackOutlineAndPressedOneItsLabelMoved)
{
    DIALOG button = {d_theme_button_proc, 10,      10,     100, 32, 2, 23, 0, D_GOTFOCUS, 0, 0,
                     (void *)"Okay",      nullptr, nullptr};
    draw(&button);
    EXPECT_EQ(at(60, 10), BLACK);
    EXPECT_EQ(at(60, 11), HIGHLIGHT);
    int label_x = 10 + 50 - 16, label_y = 10 + 16 - 4;
    EXPECT_TRUE(shows_text(label_x, label_y, "Okay", BLACK));

    button.flags = D_SELECTED;
    draw(&button);
    EXPECT_TRUE(shows_text(label_x + 1, label_y + 1, "Okay", BLACK));
}

// The push button answers its key (Enter, Space or its shortcut: MSG_KEY) and a click by calling
// dp3 with its entry and returning the callback's result; it stays an unpressed, non-exit entry.
TEST_F(ThemeTest, PushButtonCallsItsCallbackAndReturnsWhatItReturns)
{
    for (int result : {D_O_K, D_CLOSE, D_REDRAW}) {
        SCOPED_TRACE(result);
        DIALOG push = {
            d_theme_push_proc,  10, 10, 80, 32, 2, 23, 0, 0, 0, 0, (void *)"Add", nullptr,
            (void *)record_push};
        push_calls   = 0;
        pushed_entry = nullptr;
        push_result  = result;
        EXPECT_EQ(object_message(&push, MSG_KEY, 0), result);
        EXPECT_EQ(push_calls, 1);
        EXPECT_EQ(pushed_entry, &push);
        EXPECT_EQ(push.flags, 0);
        EXPECT_EQ(at(50, 10), HIGHLIGHT) << "drawn released";
    }
}

TEST_F(ThemeTest, PushButtonClickCallsItsCallbackOnlyWhenReleasedOnIt)
{
    struct CASE {
        const char *name;
        int x, y;
        int calls;
    } cases[]     = {{"released on it", 40, 20, 1}, {"released beside it", 150, 20, 0}};
    auto *saved_b = gui_mouse_b, *saved_x = gui_mouse_x, *saved_y = gui_mouse_y;
    gui_mouse_b = scripted_mouse_b;
    gui_mouse_x = scripted_mouse_x;
    gui_mouse_y = scripted_mouse_y;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        DIALOG push = {
            d_theme_push_proc,  10, 10, 80, 32, 2, 23, 0, 0, 0, 0, (void *)"Add", nullptr,
            (void *)record_push};
        push_calls  = 0;
        push_result = D_O_K;
        held_polls  = 3;
        mouse_x_at  = c.x;
        mouse_y_at  = c.y;
        EXPECT_EQ(object_message(&push, MSG_CLICK, 0), D_O_K);
        EXPECT_EQ(push_calls, c.calls);
        EXPECT_EQ(push.flags, 0);
    }
    gui_mouse_b = saved_b;
    gui_mouse_x = saved_x;
    gui_mouse_y = saved_y;
}

TEST_F(ThemeTest, MenuBarIsFlatAndPopupRaisedWithANavyHighlightedItem)
{
    static MENU items[] = {
        {const_cast<char *>("&New"), nullptr, nullptr, 0, nullptr},
        {const_cast<char *>(""), nullptr, nullptr, 0, nullptr},
        {const_cast<char *>("E&xit"), nullptr, nullptr, 0, nullptr},
        {nullptr, nullptr, nullptr, 0, nullptr},
    };
    static MENU bar[] = {
        {const_cast<char *>("&File"), nullptr, items, 0, nullptr},
        {nullptr, nullptr, nullptr, 0, nullptr},
    };
    DIALOG menu = {d_theme_menu_proc, 0, 0, 200, 16, 0, 0, 0, 0, 0, 0, bar, nullptr, nullptr};
    object_message(&menu, MSG_START, 0);
    draw(&menu);
    EXPECT_EQ(count(0, 0, 199, 15, FACE) + count(0, 0, 199, 15, BLACK), 200 * 16);
    EXPECT_TRUE(shows_text(9, 4, "File", BLACK));

    // Allegro lays a popup of three items out at 3 + 3 * 12 pixels, items 1 pixel inside.
    int x = 10, y = 20, w = 80, h = 39;
    gui_menu_draw_menu(x, y, w, h);
    for (int i = 0; i < 3; i++)
        gui_menu_draw_menu_item(&items[i], x + 1, y + 1 + 12 * i, w - 3, 12, FALSE, i == 2);
    EXPECT_EQ(at(40, y), HIGHLIGHT);
    EXPECT_EQ(at(40, y + h - 1), DARK);
    EXPECT_EQ(at(40, y + 1 + 12 + 5), SHADOW) << "etched separator";
    EXPECT_EQ(at(40, y + 1 + 12 + 6), HIGHLIGHT) << "etched separator";
    EXPECT_EQ(at(x + w - 5, y + 1 + 24 + 5), NAVY) << "highlighted item";
    EXPECT_TRUE(shows_text(x + 9, y + 1 + 24 + 2, "Exit", WHITE));
}

} // namespace
