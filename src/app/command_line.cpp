// The editor's command line: at most one file, "--scale N", "--help", and "--" before a file
// named like an option.
#include "app/command_line.h"

#include <cstring>

#include "gui/scaled_screen.h"
#include "platform/screen_density.h"

namespace {

// The scale that text gives: 1 to SCALE_MAX, else 0.
int scale_value(const char *text)
{
    const int value = whole_number(text);
    return value >= 1 && value <= SCALE_MAX ? value : 0;
}

} // namespace

// Walks the arguments once; any second file or unknown option makes the line wrong.
COMMAND_LINE_RESULT read_command_line(int argc, const char *const *argv, const char **file,
                                      int *scale)
{
    bool options = true;
    *file        = nullptr;
    if (scale) *scale = 0;
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (options && strcmp(argument, "--") == 0) {
            options = false;
            continue;
        }
        if (options && strcmp(argument, "--help") == 0) return COMMAND_LINE_HELP;
        if (options &&
            (strcmp(argument, "--scale") == 0 || strncmp(argument, "--scale=", 8) == 0)) {
            const char *value = argument[7] == '=' ? argument + 8 : i + 1 < argc ? argv[++i] : "";
            const int given   = scale_value(value);
            if (!given) return COMMAND_LINE_BAD_SCALE;
            if (scale) *scale = given;
            continue;
        }
        if (options && argument[0] == '-' && argument[1] != 0) return COMMAND_LINE_WRONG;
        if (*file) return COMMAND_LINE_WRONG;
        *file = argument;
    }
    return COMMAND_LINE_RUN;
}
