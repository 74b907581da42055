// Screen density on Windows: the program declares itself per-monitor DPI aware (v2) in its
// manifest, so the system no longer stretches its window, blurred; the editor enlarges its
// picture itself by the monitor's DPI, and a move to a monitor of another DPI comes as
// WM_DPICHANGED on Allegro's window thread.
#include "platform/screen_density.h"

#include <atomic>
#include <windows.h>

#include "platform/allegro_window_win32.h"

namespace {

// The DPI that the last WM_DPICHANGED brought and the editor's thread has not taken.
std::atomic<int> changed_dpi{0};

// The DPI of monitor: GetDpiForMonitor (Windows 8.1 and later, in shcore.dll), else the
// screen's LOGPIXELSX, which holds the primary monitor's for an aware program.
int monitor_dpi(HMONITOR monitor)
{
    using get_dpi_for_monitor = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        auto get = reinterpret_cast<get_dpi_for_monitor>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0, y = 0;
        const bool got = get && get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) == S_OK && x > 0;
        FreeLibrary(shcore);
        if (got) return static_cast<int>(x);
    }
    HDC screen_dc = GetDC(nullptr);
    const int dpi = screen_dc ? GetDeviceCaps(screen_dc, LOGPIXELSX) : 96;
    if (screen_dc) ReleaseDC(nullptr, screen_dc);
    return dpi;
}

} // namespace

// Reads the monitor that holds the most of Allegro's window, else the primary monitor.
SCREEN_DENSITY screen_density()
{
    SCREEN_DENSITY density;
    HWND window = static_cast<HWND>(allegro_window_handle());
    const POINT origin{0, 0};
    HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                              : MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    density.scale    = scale_for_dpi(monitor_dpi(monitor));
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        density.work_width  = info.rcWork.right - info.rcWork.left;
        density.work_height = info.rcWork.bottom - info.rcWork.top;
    }
    return density;
}

void note_density_change(int dpi)
{
    if (dpi > 0) changed_dpi = dpi;
}

int take_density_change()
{
    const int dpi = changed_dpi.exchange(0);
    return dpi > 0 ? scale_for_dpi(dpi) : 0;
}
