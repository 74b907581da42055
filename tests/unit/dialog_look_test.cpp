// Dialog colours and the taller edit field of Allegro's own dialogs.
#include <allegro.h>
#include <gtest/gtest.h>

#include "gui/dialog_runner.h"

namespace {

// The first three entries come before the one whose proc is null, so they take the new colours.
// That null entry starts as fg 1 and bg 2 and must still hold them afterwards.
TEST(ApplyDialogColors, ChangesEveryEntryBeforeTheTerminatorOnly)
{
    DIALOG dialog[] = {
        {d_box_proc, 0, 0, 10, 10, 1, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_text_proc, 0, 0, 10, 10, 1, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {d_box_proc, 0, 0, 10, 10, 1, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr},
        {nullptr, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, nullptr, nullptr, nullptr},
    };
    apply_dialog_colors(dialog, 7, 9);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(dialog[i].fg, 7) << i;
        EXPECT_EQ(dialog[i].bg, 9) << i;
    }
    EXPECT_EQ(dialog[3].fg, 1) << "the terminator is not touched";
    EXPECT_EQ(dialog[3].bg, 2);

    // Starting at the terminator itself gives apply_dialog_colors no entry to change.
    apply_dialog_colors(&dialog[3], 5, 5);
    EXPECT_EQ(dialog[3].fg, 1) << "a dialog that starts with its terminator stays";
}

// tall_edit_active is shared by every tall_edit_proc field, so only the first field to get
// MSG_START is enlarged. MSG_END puts that field back and clears the flag.
TEST(TallEditProc, OneFieldGrowsFromStartToEndAndOneFlagServesAll)
{
    char first[16] = "", second[16] = "";
    DIALOG fields[] = {
        {tall_edit_proc, 10, 20, 100, 8, 0, 0, 0, 0, 15, 0, first, nullptr, nullptr},
        {tall_edit_proc, 10, 40, 100, 8, 0, 0, 0, 0, 15, 0, second, nullptr, nullptr},
    };
    // The flag must start clear; if it were left set, no field would grow here.
    ASSERT_EQ(tall_edit_active, 0);
    for (DIALOG &d : fields)
        object_message(&d, MSG_START, 0);
    // The field gains three pixels above and three below: y 20 - 3 = 17 and h 8 + 6 = 14.
    EXPECT_EQ(fields[0].y, 17);
    EXPECT_EQ(fields[0].h, 14);
    EXPECT_EQ(fields[1].y, 40) << "only the first field to start is enlarged";
    EXPECT_EQ(fields[1].h, 8);
    EXPECT_EQ(tall_edit_active, 1);

    for (DIALOG &d : fields)
        object_message(&d, MSG_END, 0);
    EXPECT_EQ(fields[0].y, 20);
    EXPECT_EQ(fields[0].h, 8);
    EXPECT_EQ(fields[1].y, 40);
    EXPECT_EQ(fields[1].h, 8);
    EXPECT_EQ(tall_edit_active, 0);
}

} // namespace
