// The command line on Windows, from the UTF-16 text the system keeps for the process.
#include "platform/program_arguments.h"

#include <cstdint>
#include <cwchar>

#include "platform/utf16_text.h"

#include <windows.h>

#include <shellapi.h>

// Splits the UTF-16 command line as the C run-time would and converts each argument; main's
// own argv is the answer only when the system cannot split it.
std::vector<std::string> program_arguments(int argc, char **argv)
{
    int count     = 0;
    LPWSTR *wides = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wides) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; i++) {
        // A unit takes at most three bytes of UTF-8.
        std::string text(wcslen(wides[i]) * 3 + 1, '\0');
        const int bytes = utf16_to_utf8(reinterpret_cast<const uint16_t *>(wides[i]), text.data(),
                                        static_cast<int>(text.size()));
        text.resize(bytes);
        arguments.push_back(std::move(text));
    }
    LocalFree(wides);
    return arguments;
}
