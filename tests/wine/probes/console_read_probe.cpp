// A small Windows program for the Wine test of console output: runs a program in the console
// it runs in, waits for it, then reads the text the console shows, from the top row to the
// cursor's, and writes it as UTF-8 into a file, each row's trailing blanks dropped and a
// newline after each row.
//
// Arguments: the file to write, then the program and its arguments (none with a quote in it).
#include <string>
#include <windows.h>

#include <shellapi.h>

int main()
{
    int count    = 0;
    LPWSTR *args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 3) return 2;
    std::wstring command;
    for (int i = 2; i < count; i++)
        command += (i > 2 ? L" \"" : L"\"") + std::wstring(args[i]) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb           = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 1;
    std::wstring text;
    std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; y++) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(console, row.data(), info.dwSize.X, COORD{0, y}, &read))
            return 1;
        std::wstring line = row.substr(0, read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                        nullptr, nullptr);
    HANDLE out    = CreateFileW(args[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok =
        out != INVALID_HANDLE_VALUE &&
        WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
        written == utf8.size();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return ok ? 0 : 1;
}
