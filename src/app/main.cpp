// The Tarvo Commentary Editor. Its command line names at most one commentary to open, and
// the scale of its window.
#include <allegro.h>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/editor.h"
#include "platform/program_arguments.h"

int main(int argc, char **argv)
{
    // The names as UTF-8, the editor's text, whatever the system's code page.
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    const std::vector<const char *> pointers = argument_pointers(arguments);
    const char *file                         = nullptr;
    int scale                                = 0;
    switch (read_command_line(static_cast<int>(pointers.size()), pointers.data(), &file, &scale)) {
    case COMMAND_LINE_HELP:
        fputs(EDITOR_USAGE, stdout);
        return 0;
    case COMMAND_LINE_BAD_SCALE:
        fputs(EDITOR_BAD_SCALE, stderr);
        fputs(EDITOR_USAGE, stderr);
        return 2;
    case COMMAND_LINE_WRONG:
        fputs(EDITOR_USAGE, stderr);
        return 2;
    case COMMAND_LINE_RUN:
        break;
    }
    return run_editor(file, scale);
}
END_OF_MAIN()
