// Removing the unit tests' scratch folders on Windows, where paths past 260 characters are
// reached only in their extended-length form, which the C++ library's own walk does not take.
#include "temp_folder.h"

#include <windows.h>

#include <string>

namespace {

// Removes the file or folder at the extended-length path and all a folder holds.
void remove_tree(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") remove_tree(path + L"\\" + name);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

// Removes a folder made by make_temp_folder with all it holds, however long the paths in it.
void remove_temp_folder(const std::string &folder)
{
    const std::filesystem::path path =
        std::filesystem::absolute(utf8_path(folder)).make_preferred();
    remove_tree(L"\\\\?\\" + path.wstring());
}
