// The editor's command line: at most one file, "--help", and "--" before a file named like
// an option.
#include "app/command_line.h"

#include <cstring>

// Walks the arguments once; any second file or unknown option makes the line wrong.
COMMAND_LINE_RESULT read_command_line(int argc, const char *const *argv, const char **file)
{
    bool options = true;
    *file        = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (options && strcmp(argument, "--") == 0) {
            options = false;
            continue;
        }
        if (options && strcmp(argument, "--help") == 0) return COMMAND_LINE_HELP;
        if (options && argument[0] == '-' && argument[1] != 0) return COMMAND_LINE_WRONG;
        if (*file) return COMMAND_LINE_WRONG;
        *file = argument;
    }
    return COMMAND_LINE_RUN;
}
