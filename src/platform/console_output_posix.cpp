// The tool's text in a terminal on POSIX systems: the terminal takes UTF-8 as it is.
#include "platform/console_output.h"

// Nothing to do: the bytes reach the terminal as they are.
void console_output_start() {}

// No descriptor is a console of this module's.
int console_output_is_console(int)
{
    return 0;
}
