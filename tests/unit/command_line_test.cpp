// The editor's command line: what each form of it asks for and which file it names.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct CommandLineCase {
    std::vector<const char *> arguments; // after the program's name
    COMMAND_LINE_RESULT result;
    const char *file; // null: no file
    int scale = 0;    // --scale's value, 0 when there is none
};

// Reads the case's command line and checks what it asks for.
void expect_read(const CommandLineCase &c)
{
    // The program's name goes first so that read_command_line sees argc and argv laid out as a
    // real start gives them, and the cases list only what follows it.
    std::vector<const char *> argv = {"tarvo-commentary-editor"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Each argument with a space before it, printed beside a failing check to tell which case
    // failed.
    std::string shown;
    for (const char *a : c.arguments)
        shown += std::string(" ") + a;

    // Values the read must overwrite: a run naming no file must set file to null, and one without
    // --scale must set scale to 0, so leaving either as it was fails below.
    const char *file = "untouched";
    int scale        = -1;
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &file, &scale),
              c.result)
        << shown;
    // File and scale are compared only for a run; for help, usage and scale errors the outputs are
    // not looked at.
    if (c.result != COMMAND_LINE_RUN) return;
    EXPECT_EQ(scale, c.scale) << shown;
    if (c.file)
        EXPECT_STREQ(file, c.file) << shown;
    else
        EXPECT_EQ(file, nullptr) << shown;
}

TEST(CommandLine, NamesAtMostOneFileAndRefusesOptionsItDoesNotKnow)
{
    // After "--" every word is a file, even "--" itself, while "-" alone names a file too; a
    // second file, an unknown option, or a value on --help makes the line wrong.
    const CommandLineCase cases[] = {
        {{}, COMMAND_LINE_RUN, nullptr},
        {{"good.tc"}, COMMAND_LINE_RUN, "good.tc"},
        {{"/some folder/ä.tc"}, COMMAND_LINE_RUN, "/some folder/ä.tc"},
        {{"-"}, COMMAND_LINE_RUN, "-"},
        {{"--", "-odd.tc"}, COMMAND_LINE_RUN, "-odd.tc"},
        {{"--", "--"}, COMMAND_LINE_RUN, "--"},
        {{"--help"}, COMMAND_LINE_HELP, nullptr},
        {{"one.tc", "two.tc"}, COMMAND_LINE_WRONG, nullptr},
        {{"--", "one.tc", "two.tc"}, COMMAND_LINE_WRONG, nullptr},
        {{"--bogus"}, COMMAND_LINE_WRONG, nullptr},
        {{"-x"}, COMMAND_LINE_WRONG, nullptr},
        {{"good.tc", "--bogus"}, COMMAND_LINE_WRONG, nullptr},
        {{"--help=me"}, COMMAND_LINE_WRONG, nullptr},
    };
    for (const CommandLineCase &c : cases)
        expect_read(c);
}

TEST(CommandLine, ScaleTakesAWholeNumberFromOneToFourAndAnythingElseIsAUsageError)
{
    // --scale takes the next word as its value even when it looks like a file, so "--scale",
    // "a.tc" is a bad scale, not a file; after "--", "--scale" is a file, so "--", "--scale", "2"
    // names two.
    const CommandLineCase cases[] = {
        {{}, COMMAND_LINE_RUN, nullptr, 0},
        {{"--scale", "2"}, COMMAND_LINE_RUN, nullptr, 2},
        {{"--scale=3", "a.tc"}, COMMAND_LINE_RUN, "a.tc", 3},
        {{"a.tc", "--scale", "4"}, COMMAND_LINE_RUN, "a.tc", 4},
        {{"--scale", "1", "--", "-x.tc"}, COMMAND_LINE_RUN, "-x.tc", 1},
        {{"--", "--scale", "2"}, COMMAND_LINE_WRONG, nullptr, 0}, // two files
        {{"--", "--scale"}, COMMAND_LINE_RUN, "--scale", 0},
        {{"--scale"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale="}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "0"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "5"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "-1"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "2.0"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "nan"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "99999999999999999999"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scale", "a.tc"}, COMMAND_LINE_BAD_SCALE, nullptr, 0},
        {{"--scalex", "2"}, COMMAND_LINE_WRONG, nullptr, 0},
    };
    for (const CommandLineCase &c : cases)
        expect_read(c);
}

} // namespace
