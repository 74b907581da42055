// The recovery journal's files on Windows.
//
// The folder is %LOCALAPPDATA%\Tarvo Commentary Editor\Recovery, made with an access list
// that names the user alone. A journal is held by an open handle that shares nothing: no
// other process can open the file while it is held, and Windows closes the handle when the
// process dies. Writes reach the disk through FlushFileBuffers.
#include "platform/journal_files.h"

#include <windows.h>

#include <cstring>
#include <sddl.h>
#include <string>

#include "platform/utf16_text.h"
#include "platform/wide_path_win32.h"

struct JOURNAL_FILE {
    HANDLE handle;
    std::wstring path;
};

namespace {

// Seconds between 1601, where file times count from, and 1970, in 100-nanosecond units.
constexpr int64_t FILE_TIME_1970 = 116444736000000000LL;

// The most one ReadFile or WriteFile call moves.
constexpr size_t CALL_BYTES_MAX = 1u << 30;

// A UTF-16 text as UTF-8.
std::string narrow(const std::wstring &wide)
{
    std::string text(wide.size() * 3 + 1, '\0');
    const int n = utf16_to_utf8(reinterpret_cast<const uint16_t *>(wide.c_str()), text.data(),
                                static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

// A file time as nanoseconds since 1970.
int64_t nanoseconds_of(const FILETIME &time)
{
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                               time.dwLowDateTime);
    return (ticks - FILE_TIME_1970) * 100;
}

// The access list "the user alone, full access, passed on to everything inside", in the
// system's text form, or "" when the user's identity can't be had.
std::wstring user_alone_sddl()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring sddl;
    std::string buffer(size, '\0');
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
            sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return sddl;
}

// Makes folder where missing, open to the user alone where the system takes such a list.
// Returns 0 when it is not a folder in the end.
int make_folder(const std::wstring &folder)
{
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring sddl         = user_alone_sddl();
    if (!sddl.empty())
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr);
    SECURITY_ATTRIBUTES security{sizeof(security), descriptor, FALSE};
    BOOL made = CreateDirectoryW(folder.c_str(), descriptor ? &security : nullptr);
    if (descriptor) LocalFree(descriptor);
    if (made) return 1;
    const DWORD now = GetFileAttributesW(folder.c_str());
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY);
}

// Opens path for reading, writing and removal, shared with nobody.
HANDLE open_unshared(const std::wstring &path, DWORD disposition)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// An OVERLAPPED record that places a call of a synchronous handle at offset.
OVERLAPPED at_offset(int64_t offset)
{
    OVERLAPPED place{};
    place.Offset     = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return place;
}

// Renames the held file through its own handle, so that it is never unheld under either
// name. Returns 0 when the system refused.
int rename_held(HANDLE handle, const std::wstring &target)
{
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::string buffer(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
    auto *info            = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory   = nullptr;
    info->FileNameLength  = static_cast<DWORD>(name_bytes);
    memcpy(info->FileName, target.c_str(), name_bytes);
    return SetFileInformationByHandle(handle, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

} // namespace

// %LOCALAPPDATA%, then the program's folder and its Recovery folder in it.
std::string journal_folder()
{
    wchar_t local[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return "";
    std::wstring folder(local, n);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    folder += L"\\Tarvo Commentary Editor";
    if (!make_folder(folder)) return "";
    folder += L"\\Recovery";
    if (!make_folder(folder)) return "";
    return narrow(folder);
}

std::string journal_folder_path(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

// The folder's entries that are not folders themselves.
std::vector<std::string> journal_folder_names(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = wide_path(folder.c_str()) + L"\\*";
    HANDLE search              = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(narrow(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// A journal is made under its own name and held from the start: nothing is left to tidy.
void journal_folder_tidy(const std::string &) {}

// A new file opened without sharing is held from the moment it exists.
JOURNAL_FILE *journal_file_create(const std::string &path)
{
    const std::wstring wide = wide_path(path.c_str());
    if (wide.empty()) return nullptr;
    HANDLE handle = open_unshared(wide, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new JOURNAL_FILE{handle, wide};
}

// Opening fails with a sharing violation while the editor that made it still holds it.
JOURNAL_FILE *journal_file_claim(const std::string &path)
{
    const std::wstring wide = wide_path(path.c_str());
    if (wide.empty()) return nullptr;
    HANDLE handle = open_unshared(wide, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new JOURNAL_FILE{handle, wide};
}

int64_t journal_file_size(JOURNAL_FILE *file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(file->handle, &size) ? static_cast<int64_t>(size.QuadPart) : -1;
}

int64_t journal_file_time(JOURNAL_FILE *file)
{
    FILETIME written;
    if (!GetFileTime(file->handle, nullptr, nullptr, &written)) return 0;
    return nanoseconds_of(written);
}

// ReadFile at the offset, in pieces, until n bytes came or the file ended.
long journal_file_read(JOURNAL_FILE *file, int64_t offset, void *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const size_t piece = n - done < CALL_BYTES_MAX ? n - done : CALL_BYTES_MAX;
        OVERLAPPED place   = at_offset(offset + static_cast<int64_t>(done));
        DWORD got          = 0;
        if (!ReadFile(file->handle, static_cast<char *>(p) + done, static_cast<DWORD>(piece), &got,
                      &place)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<long>(done);
}

// WriteFile at the offset, in pieces, until all is written.
int journal_file_write(JOURNAL_FILE *file, int64_t offset, const void *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const size_t piece = n - done < CALL_BYTES_MAX ? n - done : CALL_BYTES_MAX;
        OVERLAPPED place   = at_offset(offset + static_cast<int64_t>(done));
        DWORD put          = 0;
        if (!WriteFile(file->handle, static_cast<const char *>(p) + done, static_cast<DWORD>(piece),
                       &put, &place) ||
            put == 0)
            return 0;
        done += put;
    }
    return 1;
}

int journal_file_sync(JOURNAL_FILE *file)
{
    return FlushFileBuffers(file->handle) != 0;
}

int journal_file_truncate(JOURNAL_FILE *file, int64_t size)
{
    LARGE_INTEGER place;
    place.QuadPart = size;
    return SetFilePointerEx(file->handle, place, nullptr, FILE_BEGIN) &&
           SetEndOfFile(file->handle) && FlushFileBuffers(file->handle);
}

// Marked for removal through the held handle, so that it goes when the handle closes.
int journal_file_remove(JOURNAL_FILE *file)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    const int removed = SetFileInformationByHandle(file->handle, FileDispositionInfo, &disposition,
                                                   sizeof(disposition)) != 0;
    journal_file_close(file);
    return removed;
}

// Renamed while held where the system allows; otherwise let go first and then renamed.
int journal_file_rename(JOURNAL_FILE *file, const std::string &new_path)
{
    const std::wstring target = wide_path(new_path.c_str());
    if (target.empty()) {
        journal_file_close(file);
        return 0;
    }
    if (rename_held(file->handle, target)) {
        FlushFileBuffers(file->handle);
        journal_file_close(file);
        return 1;
    }
    const std::wstring source = file->path;
    journal_file_close(file);
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void journal_file_close(JOURNAL_FILE *file)
{
    if (!file) return;
    CloseHandle(file->handle);
    delete file;
}

int file_stamp(const char *path, FILE_STAMP *stamp)
{
    const std::wstring wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    stamp->size =
        static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    stamp->time_ns = nanoseconds_of(data.ftLastWriteTime);
    return 1;
}

// GetFullPathNameW's answer, without the \\?\ that long paths carry for the system's calls.
std::string full_path(const char *path)
{
    std::wstring wide = wide_path(path);
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0)
        wide = L"\\\\" + wide.substr(8);
    else if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide = wide.substr(4);
    return narrow(wide);
}

// The same volume and the same file index.
int same_file(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION info[2];
    const char *paths[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        const std::wstring wide = wide_path(paths[i]);
        if (wide.empty()) return 0;
        HANDLE handle =
            CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return 0;
        const BOOL known = GetFileInformationByHandle(handle, &info[i]);
        CloseHandle(handle);
        if (!known) return 0;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
           info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Either kind of slash ends a folder's name on Windows.
std::string path_leaf_name(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
