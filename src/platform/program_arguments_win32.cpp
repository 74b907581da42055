// The command line on Windows, from the UTF-16 text the system keeps for the process.
//
// Windows hands a program its command line as one text and leaves the splitting, and the
// expansion of wildcards, to the program. The text is split here as the C run-time splits it,
// remembering which characters stood inside quotes; an argument with '*' or '?' outside quotes
// is a pattern, and stands for the names it matches in its folder, in any script, sorted. A
// pattern that matches nothing stays as it was typed.
#include "platform/program_arguments.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/utf16_text.h"

#include <windows.h>

namespace {

// One argument as the command line gave it, and whether a wildcard stood outside quotes.
struct COMMAND_WORD {
    std::wstring text;
    bool pattern = false;
};

// Splits the command line by the C run-time's rules: blanks part the arguments; 2n
// backslashes before a quote are n backslashes and the quote opens or closes a quoted part;
// 2n + 1 are n and a quote of the text; "" inside quotes is a quote of the text; other
// backslashes are themselves. The program's name ends at the first blank, or at its closing
// quote, with no backslash rules.
std::vector<COMMAND_WORD> split_command_line(const wchar_t *line)
{
    std::vector<COMMAND_WORD> words;
    const wchar_t *p = line;
    COMMAND_WORD name;
    if (*p == L'"') {
        for (p++; *p && *p != L'"'; p++)
            name.text += *p;
        if (*p) p++;
    } else {
        for (; *p && *p != L' ' && *p != L'\t'; p++)
            name.text += *p;
    }
    words.push_back(name);

    for (;;) {
        while (*p == L' ' || *p == L'\t')
            p++;
        if (!*p) break;
        COMMAND_WORD word;
        bool quoted = false;
        for (; *p && (quoted || (*p != L' ' && *p != L'\t')); p++) {
            if (*p == L'\\') {
                size_t slashes = 0;
                while (p[slashes] == L'\\')
                    slashes++;
                if (p[slashes] != L'"') {
                    word.text.append(slashes, L'\\');
                    p += slashes - 1;
                    continue;
                }
                word.text.append(slashes / 2, L'\\');
                p += slashes;
                if (slashes % 2) {
                    word.text += L'"';
                    continue;
                }
            }
            if (*p == L'"') {
                if (quoted && p[1] == L'"') {
                    word.text += L'"';
                    p++;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            if (!quoted && (*p == L'*' || *p == L'?')) word.pattern = true;
            word.text += *p;
        }
        words.push_back(word);
    }
    return words;
}

// Whether name is one of the folder's entries for itself and its parent.
bool is_dot_entry(const wchar_t *name)
{
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

// The names pattern matches, each behind the folder part of the pattern as it was typed,
// sorted without regard to letter case; none when it matches nothing.
std::vector<std::wstring> matches_of(const std::wstring &pattern)
{
    std::vector<std::wstring> names;
    const size_t cut = pattern.find_last_of(L"\\/:");
    const std::wstring folder =
        cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut + 1);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!is_dot_entry(found.cFileName)) names.push_back(folder + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), [](const std::wstring &a, const std::wstring &b) {
        const int order = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
        return order == CSTR_EQUAL ? a < b : order == CSTR_LESS_THAN;
    });
    return names;
}

// The UTF-16 text as UTF-8.
std::string utf8_of(const std::wstring &text)
{
    // A unit takes at most three bytes of UTF-8.
    std::string utf8(text.size() * 3 + 1, '\0');
    utf8.resize(utf16_to_utf8(reinterpret_cast<const uint16_t *>(text.c_str()), utf8.data(),
                              static_cast<int>(utf8.size())));
    return utf8;
}

} // namespace

// Splits the UTF-16 command line, expands the patterns among the arguments after the
// program's name and converts each to UTF-8.
std::vector<std::string> program_arguments(int, char **)
{
    const std::vector<COMMAND_WORD> words = split_command_line(GetCommandLineW());
    std::vector<std::string> arguments;
    for (size_t i = 0; i < words.size(); i++) {
        const std::vector<std::wstring> names =
            i > 0 && words[i].pattern ? matches_of(words[i].text) : std::vector<std::wstring>();
        if (names.empty()) arguments.push_back(utf8_of(words[i].text));
        for (const std::wstring &name : names)
            arguments.push_back(utf8_of(name));
    }
    return arguments;
}
