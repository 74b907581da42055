// The program's command line as UTF-8 texts, whatever form the system hands it to main in.
#pragma once

#include <string>
#include <vector>

// The arguments of the command line, the program's name first, as UTF-8. On Windows they are
// read again from the UTF-16 command line, since the argv that main gets is in the ANSI code
// page, which holds few of the characters names may have; elsewhere they are main's own argv,
// whose bytes are the names as the system stores them.
std::vector<std::string> program_arguments(int argc, char **argv);

// Pointers to the texts, for code that takes argc and argv; valid while texts lives.
inline std::vector<const char *> argument_pointers(const std::vector<std::string> &texts)
{
    std::vector<const char *> pointers;
    for (const std::string &text : texts)
        pointers.push_back(text.c_str());
    return pointers;
}
