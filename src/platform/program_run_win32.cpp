// Running a program on Windows: one UTF-16 command line, quoted so that the C run-time of the
// program splits it back into the same arguments, then waited for.
#include "platform/program_run.h"

#include "platform/wide_path_win32.h"

#include <windows.h>

namespace {

// One argument as the C run-time reads it back: in double quotes when it holds blanks or
// quotes, with the backslashes before a quote (or before the closing quote) doubled.
std::wstring quoted_argument(const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out   = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

// CreateProcessW finds a program named without a folder as the command prompt does (".exe"
// added); the exit code once it has ended.
int run_program(const std::vector<std::string> &args)
{
    if (args.empty()) return -1;
    std::wstring line;
    for (const std::string &a : args)
        line += (line.empty() ? L"" : L" ") + quoted_argument(widen_utf8(a.c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code       = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}
