// The command line on POSIX systems: main's argv, byte for byte.
#include "platform/program_arguments.h"

// Copies the arguments as they are.
std::vector<std::string> program_arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv, argv + argc);
}
