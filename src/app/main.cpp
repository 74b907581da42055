// The Tarvo Commentary Editor. Its command line names at most one commentary to open.
#include <allegro.h>
#include <cstdio>

#include "app/command_line.h"
#include "app/editor.h"

int main(int argc, char **argv)
{
    const char *file = nullptr;
    switch (read_command_line(argc, argv, &file)) {
    case COMMAND_LINE_HELP:
        fputs(EDITOR_USAGE, stdout);
        return 0;
    case COMMAND_LINE_WRONG:
        fputs(EDITOR_USAGE, stderr);
        return 2;
    case COMMAND_LINE_RUN:
        break;
    }
    return run_editor(file);
}
END_OF_MAIN()
