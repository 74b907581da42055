// Files by the user's paths on Windows.
//
// A replacement never touches the old file until the new one is complete and flushed: the
// contents go to a temporary file in the same folder, which ReplaceFileW then puts in the old
// file's place (keeping the old file's attributes, security and creation time), or which
// MoveFileExW names when there is no old file yet. A read-only file is refused, untouched.
#include "platform/file_access.h"

#include <allegro.h>
#include <winalleg.h>

#include <cstdio>
#include <cwctype>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <sys/stat.h>

#include "platform/console_output.h"
#include "platform/utf16_text.h"
#include "platform/wide_path_win32.h"

namespace {

// Attempts at a temporary name that nobody else holds.
constexpr int TEMP_NAME_TRIES = 32;

// Distinguishes the temporary files of successive saves within one process.
unsigned temp_name_counter = 0;

// Closes a file handle on every return path.
struct HANDLE_GUARD {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit HANDLE_GUARD(HANDLE h) : handle(h) {}
    HANDLE_GUARD(const HANDLE_GUARD &)            = delete;
    HANDLE_GUARD &operator=(const HANDLE_GUARD &) = delete;
    ~HANDLE_GUARD() { close(); }
    // Closes the handle now; returns 0 when closing failed.
    int close()
    {
        const BOOL closed = handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
        handle            = INVALID_HANDLE_VALUE;
        return closed != 0;
    }
};

// The folder part of a full path, without the separator after it.
std::wstring folder_of(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// A temporary name in folder that no earlier save of this process used.
std::wstring temp_path(const std::wstring &folder)
{
    wchar_t name[64];
    swprintf(name, sizeof(name) / sizeof(name[0]), L"\\.tc-save-%lu-%u-%lu.tmp",
             static_cast<unsigned long>(GetCurrentProcessId()), temp_name_counter++,
             static_cast<unsigned long>(GetTickCount()));
    return folder + name;
}

// Creates a new, empty temporary file in folder, setting *path to its name. Returns its
// handle, or INVALID_HANDLE_VALUE.
HANDLE create_temp_file(const std::wstring &folder, std::wstring *path)
{
    for (int i = 0; i < TEMP_NAME_TRIES; i++) {
        *path         = temp_path(folder);
        HANDLE handle = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return handle;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    path->clear();
    return INVALID_HANDLE_VALUE;
}

// Lets write fill the empty file open as handle through a descriptor of its own, made from a
// second handle to the file, then flushes the file to disk. Returns 0 on any failure.
int write_file(const FILE_CONTENTS_WRITER &write, HANDLE handle)
{
    HANDLE writer_handle = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &writer_handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return 0;
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(writer_handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(writer_handle);
        return 0;
    }
    if (!write(fd)) return 0;
    return FlushFileBuffers(handle) != 0;
}

// Shows ready the finished file open as handle, through a descriptor of its own made from a
// second handle, at the file's start.
void show_ready(const FILE_READY_HOOK &ready, HANDLE handle)
{
    if (!ready) return;
    HANDLE reader_handle = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &reader_handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(reader_handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(reader_handle);
        return;
    }
    if (_lseeki64(fd, 0, SEEK_SET) == 0) ready(fd);
    _close(fd);
}

// Puts the finished temporary file in place of target: ReplaceFileW over an existing file,
// MoveFileExW for a new name. When ReplaceFileW has already removed the old file but could not
// move the new one in, the move finishes the job.
int put_in_place(const std::wstring &target, const std::wstring &temp, bool exists)
{
    const DWORD move_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!exists) return MoveFileExW(temp.c_str(), target.c_str(), move_flags) != 0;
    if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr))
        return 1;
    if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return 0;
    return MoveFileExW(temp.c_str(), target.c_str(), move_flags) != 0;
}

} // namespace

// Allegro's Windows file functions take names as UTF-16 when the encoding is U_UNICODE, and
// convert the editor's UTF-8 texts to it themselves.
void use_native_file_names()
{
    set_filename_encoding(U_UNICODE);
}

// Opens the file by its UTF-16 name, in binary mode, not inherited by child processes.
int file_descriptor_open(const char *path, int write)
{
    if (!write) {
        FILE_KIND kind;
        const int fd = file_descriptor_open_any(path, &kind);
        if (fd >= 0 && kind != FILE_KIND_REGULAR) {
            _close(fd);
            return -1;
        }
        return fd;
    }
    const std::wstring name = wide_path(path);
    if (name.empty()) return -1;
    return _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

namespace {

// The kind of file open as handle, as Windows tells it.
FILE_KIND kind_of_handle(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        return FILE_KIND_REGULAR;
    case FILE_TYPE_PIPE:
        return FILE_KIND_PIPE;
    default:
        return FILE_KIND_OTHER;
    }
}

} // namespace

// Opens the path and asks for its type; folders are no files to read.
FILE_KIND file_kind(const char *path)
{
    const std::wstring name = wide_path(path);
    if (name.empty()) return FILE_KIND_NONE;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FILE_KIND_NONE;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FILE_KIND_OTHER;
    HANDLE_GUARD file(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return FILE_KIND_REGULAR;
    return kind_of_handle(file.handle);
}

// Opens the file and asks its handle for the type.
int file_descriptor_open_any(const char *path, FILE_KIND *kind)
{
    const std::wstring name = wide_path(path);
    if (name.empty()) return -1;
    const int fd = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    *kind = kind_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    return fd;
}

namespace {

// The system's text for error as UTF-8, in the user's language, without the full stop and
// the line end FormatMessageW closes it with.
std::string system_error_text(DWORD error)
{
    wchar_t *text     = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring wide = units && text ? std::wstring(text, units) : std::wstring();
    if (text) LocalFree(text);
    while (!wide.empty() && (iswspace(wide.back()) || wide.back() == L'.'))
        wide.pop_back();
    if (wide.empty()) return "error " + std::to_string(error);
    std::string utf8(wide.size() * 3 + 1, '\0');
    utf8.resize(utf16_to_utf8(reinterpret_cast<const uint16_t *>(wide.c_str()), utf8.data(),
                              static_cast<int>(utf8.size())));
    return utf8;
}

} // namespace

// Opens the file for reading as _wopen would, sharing it with every other user; a folder is
// no file to read, and Windows' own reason for opening one as a file is a denied access.
std::string file_open_failure(const char *path)
{
    const std::wstring name = wide_path(path ? path : "");
    if (name.empty()) return system_error_text(ERROR_FILE_NOT_FOUND);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return system_error_text(ERROR_ACCESS_DENIED);
    HANDLE_GUARD file(CreateFileW(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return system_error_text(GetLastError());
    return "";
}

// Asks the C library.
int file_descriptor_is_terminal(int fd)
{
    return _isatty(fd) || console_output_is_console(fd);
}

// Closes fd.
void file_descriptor_close(int fd)
{
    if (fd >= 0) _close(fd);
}

// Writes in pieces of at most 1 GiB until all is written.
int file_descriptor_write_all(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        const unsigned chunk = static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30));
        const int done       = _write(fd, p, chunk);
        if (done <= 0) return 0;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return 1;
}

// Reads once, at most 1 GiB.
long file_descriptor_read(int fd, unsigned char *p, size_t n)
{
    return _read(fd, p, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
}

// Seeks to the start.
int file_descriptor_rewind(int fd)
{
    return _lseeki64(fd, 0, SEEK_SET) == 0;
}

// Writes a temporary file beside the target and puts it in the target's place once it is on
// disk. A read-only file, a folder, or a path whose folder is missing is refused.
int replace_file(const char *path, const FILE_CONTENTS_WRITER &write, const FILE_READY_HOOK &ready)
{
    const std::wstring target = wide_path(path);
    if (target.empty() || target.back() == L'\\') return 0;

    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists      = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return 0;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return 0;

    std::wstring temp;
    HANDLE_GUARD temp_file(create_temp_file(folder_of(target), &temp));
    if (temp_file.handle == INVALID_HANDLE_VALUE) return 0;

    int ok = write_file(write, temp_file.handle);
    if (ok) show_ready(ready, temp_file.handle);
    if (!temp_file.close()) ok = 0;
    if (ok) ok = put_in_place(target, temp, exists);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}
