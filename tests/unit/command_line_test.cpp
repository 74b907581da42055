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

} // namespace
