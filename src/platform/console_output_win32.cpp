// The tool's text in a Windows console, through WriteConsoleW.
//
// The C library writes the program's UTF-8 bytes to a console as they are, and the console
// shows them through its code page. Descriptors 1 and 2, where they are a console, are
// turned to the write end of a pipe; a thread reads the pipe, turns whole UTF-8 characters
// into UTF-16 and writes them with WriteConsoleW. When both are the console they share one
// pipe, so that messages and errors keep the order they were written in, and the streams
// write at once (unbuffered), as they do to a console. At exit the write ends are closed and
// the thread writes what is left before the process ends.
#include "platform/console_output.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>

#include <windows.h>

namespace {

// How long the exit waits for the thread to write what is left.
constexpr DWORD DRAIN_MS = 5000;

// Bytes read from the pipe at once.
constexpr DWORD PIECE_BYTES = 4096;

// The console the pipe's text goes to, the pipe's read end, the thread, and which of the
// descriptors 1 and 2 write into the pipe.
HANDLE console      = INVALID_HANDLE_VALUE;
HANDLE pipe_read    = INVALID_HANDLE_VALUE;
HANDLE relay_thread = nullptr;
bool relayed[3]     = {false, false, false};

// Whether handle is a console's screen.
bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle && GetConsoleMode(handle, &mode);
}

// How many bytes at the start of bytes form whole UTF-8 characters: a sequence cut off at the
// end waits for the next piece. Bytes that are no UTF-8 count as whole (they become U+FFFD).
size_t whole_characters(const std::string &bytes)
{
    const size_t n = bytes.size();
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Writes the UTF-8 text to the console as UTF-16.
void write_console(const std::string &text)
{
    if (text.empty()) return;
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
    for (size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                           &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

// Reads the pipe until every write end is closed, writing whole characters as they come.
DWORD WINAPI relay(void *)
{
    std::string pending;
    char piece[PIECE_BYTES];
    DWORD got = 0;
    while (ReadFile(pipe_read, piece, sizeof(piece), &got, nullptr) && got > 0) {
        pending.append(piece, got);
        // What else has come meanwhile goes out with it, in one write.
        DWORD waiting = 0;
        while (PeekNamedPipe(pipe_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
               ReadFile(pipe_read, piece, sizeof(piece), &got, nullptr) && got > 0)
            pending.append(piece, got);
        const size_t whole = whole_characters(pending);
        write_console(pending.substr(0, whole));
        pending.erase(0, whole);
    }
    write_console(pending);
    return 0;
}

// Closes the write ends, once the streams are flushed, and waits for the thread to write what
// is left.
void finish()
{
    fflush(stdout);
    fflush(stderr);
    for (int fd = 1; fd <= 2; fd++)
        if (relayed[fd]) _close(fd);
    WaitForSingleObject(relay_thread, DRAIN_MS);
}

// Points descriptor fd, and the system's standard handle for it, at the pipe's write end.
bool redirect(int fd, HANDLE pipe_write)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), pipe_write, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    const int temp = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_WRONLY | _O_TEXT);
    if (temp < 0) {
        CloseHandle(copy);
        return false;
    }
    const bool moved = _dup2(temp, fd) == 0;
    _close(temp);
    if (moved) {
        SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE,
                     reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        setvbuf(fd == 1 ? stdout : stderr, nullptr, _IONBF, 0);
    }
    return moved;
}

} // namespace

// Sends the descriptors that are a console through the pipe and starts the thread.
void console_output_start()
{
    const HANDLE out         = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err         = GetStdHandle(STD_ERROR_HANDLE);
    const bool to_console[3] = {false, is_console(out), is_console(err)};
    if (!to_console[1] && !to_console[2]) return;
    // A handle of our own: moving descriptor 1 or 2 to the pipe closes the one it had.
    if (!DuplicateHandle(GetCurrentProcess(), to_console[1] ? out : err, GetCurrentProcess(),
                         &console, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return;

    // The thread reads from the start; it ends when no write end is left.
    HANDLE pipe_write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&pipe_read, &pipe_write, nullptr, 0)) return;
    relay_thread = CreateThread(nullptr, 0, relay, nullptr, 0, nullptr);
    if (relay_thread)
        for (int fd = 1; fd <= 2; fd++)
            if (to_console[fd]) relayed[fd] = redirect(fd, pipe_write);
    CloseHandle(pipe_write);
    if (relayed[1] || relayed[2]) atexit(finish);
}

// Whether the descriptor goes through the pipe to the console.
int console_output_is_console(int fd)
{
    return fd >= 1 && fd <= 2 && relayed[fd];
}
