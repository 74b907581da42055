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
};

TEST(CommandLine, NamesAtMostOneFileAndRefusesOptionsItDoesNotKnow)
{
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
    for (const CommandLineCase &c : cases) {
        std::vector<const char *> argv = {"tarvo-commentary-editor"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char *a : c.arguments)
            shown += std::string(" ") + a;

        const char *file = "untouched";
        const COMMAND_LINE_RESULT result =
            read_command_line(static_cast<int>(argv.size()), argv.data(), &file);
        EXPECT_EQ(result, c.result) << shown;
        if (c.result == COMMAND_LINE_RUN) {
            if (c.file)
                EXPECT_STREQ(file, c.file) << shown;
            else
                EXPECT_EQ(file, nullptr) << shown;
        }
    }
}

TEST(CommandLine, ScaleTakesAWholeNumberFromOneToFourAndAnythingElseIsAUsageError)
{
    const struct {
        std::vector<const char *> arguments;
        COMMAND_LINE_RESULT result;
        int scale;
        const char *file;
    } cases[] = {
        {{}, COMMAND_LINE_RUN, 0, nullptr},
        {{"--scale", "2"}, COMMAND_LINE_RUN, 2, nullptr},
        {{"--scale=3", "a.tc"}, COMMAND_LINE_RUN, 3, "a.tc"},
        {{"a.tc", "--scale", "4"}, COMMAND_LINE_RUN, 4, "a.tc"},
        {{"--scale", "1", "--", "-x.tc"}, COMMAND_LINE_RUN, 1, "-x.tc"},
        {{"--", "--scale", "2"}, COMMAND_LINE_WRONG, 0, nullptr}, // two files
        {{"--", "--scale"}, COMMAND_LINE_RUN, 0, "--scale"},
        {{"--scale"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale="}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "0"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "5"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "-1"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "2.0"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "nan"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "99999999999999999999"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scale", "a.tc"}, COMMAND_LINE_BAD_SCALE, 0, nullptr},
        {{"--scalex", "2"}, COMMAND_LINE_WRONG, 0, nullptr},
    };
    for (const auto &c : cases) {
        std::vector<const char *> argv = {"tarvo-commentary-editor"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        for (const char *a : c.arguments)
            shown += std::string(" ") + a;

        const char *file = "untouched";
        int scale        = -1;
        EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), &file, &scale),
                  c.result)
            << shown;
        if (c.result != COMMAND_LINE_RUN) continue;
        EXPECT_EQ(scale, c.scale) << shown;
        if (c.file)
            EXPECT_STREQ(file, c.file) << shown;
        else
            EXPECT_EQ(file, nullptr) << shown;
    }
}

} // namespace
