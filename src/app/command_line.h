// The editor's command line: nothing, or the one commentary file to open at start-up.
#pragma once

// The usage line, for standard error when the command line is not understood and for
// standard output on --help.
#define EDITOR_USAGE "usage: tarvo-commentary-editor [FILE.tc]\n"

// What the command line asks for.
enum COMMAND_LINE_RESULT {
    COMMAND_LINE_RUN   = 0, // start the editor, with the file to open or none
    COMMAND_LINE_HELP  = 1, // print the usage line and end
    COMMAND_LINE_WRONG = 2, // more than one file, or an option the editor does not know
};

// Reads the arguments after the program's name. *file becomes the one file named, or null;
// "--" ends the options, so that a file whose name starts with '-' can be named.
COMMAND_LINE_RESULT read_command_line(int argc, const char *const *argv, const char **file);
