// Installed files on Windows: the zip puts them beside the .exe.
#include "platform/installed_files.h"

#include <string>
#include <windows.h>

// Names the file in the folder of the running .exe, turned into UTF-8.
const char *installed_file_path(const char *name)
{
    static std::string path;
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD units =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (units == 0) return nullptr;
        if (units < program.size()) {
            program.resize(units);
            break;
        }
        program.resize(program.size() * 2);
    }
    const size_t slash        = program.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : program.substr(0, slash);

    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    std::string narrow(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.resize(bytes - 1);
    path = narrow + "\\" + name;
    return path.c_str();
}
