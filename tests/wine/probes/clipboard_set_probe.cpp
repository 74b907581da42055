// A small Windows program for the Wine test of pasting: puts its argument on the clipboard as
// CF_UNICODETEXT, as a Windows program copies text, and ends.
#include <cstring>
#include <windows.h>

#include <shellapi.h>

int main()
{
    int count    = 0;
    LPWSTR *args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count != 2) return 2;
    const size_t bytes = (wcslen(args[1]) + 1) * sizeof(wchar_t);
    HGLOBAL memory     = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void *units        = memory ? GlobalLock(memory) : nullptr;
    if (!units) return 1;
    memcpy(units, args[1], bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) return 1;
    const bool set = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    return set ? 0 : 1;
}
