// The editor's command line: the scale of its window, and the one commentary file to open at
// start-up.
#pragma once

// The usage lines, for standard error when the command line is not understood and for
// standard output on --help.
#define EDITOR_USAGE                                                                               \
    "usage: tarvo-commentary-editor [--scale N] [--] [FILE.tc]\n"                                  \
    "  --scale N  show the window N times larger (1, 2, 3 or 4)\n"
// What standard error tells before the usage lines when --scale's value is wrong.
#define EDITOR_BAD_SCALE "tarvo-commentary-editor: --scale takes a whole number from 1 to 4\n"

// What the command line asks for.
enum COMMAND_LINE_RESULT {
    COMMAND_LINE_RUN       = 0, // start the editor, with the file to open or none
    COMMAND_LINE_HELP      = 1, // print the usage line and end
    COMMAND_LINE_WRONG     = 2, // more than one file, or an option the editor does not know
    COMMAND_LINE_BAD_SCALE = 3, // --scale without a value of 1 to 4
};

// Reads the arguments after the program's name. *file becomes the one file named, or null;
// *scale (when scale is not null) the value of "--scale N" or "--scale=N", or 0 when there is
// none. "--" ends the options, so that a file whose name starts with '-' can be named.
COMMAND_LINE_RESULT read_command_line(int argc, const char *const *argv, const char **file,
                                      int *scale = nullptr);
