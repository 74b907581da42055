// Screen density on X11: GTK's GDK_SCALE, the Xft.dpi resource that GTK and Qt read, and the
// window manager's work area, read through Allegro's connection to the display.
#include "platform/screen_density.h"

#include <allegro.h>
#include <cstdlib>
#include <xalleg.h>

#include <X11/Xatom.h>
#include <X11/Xresource.h>

namespace {

// The Xft.dpi resource of the display's resource database (what xrdb loads), or 0.
double resource_dpi(Display *display)
{
    const char *resources = XResourceManagerString(display);
    if (!resources) return 0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (!database) return 0;
    char *type = nullptr;
    XrmValue value{};
    double dpi = 0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        char *end = nullptr;
        dpi       = strtod(value.addr, &end);
        if (end == value.addr) dpi = 0;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

// Reads count CARDINALs of property on window; the number read.
unsigned long cardinals(Display *display, Window window, const char *property, long *values,
                        unsigned long count)
{
    Atom type           = None;
    int format          = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom atom     = XInternAtom(display, property, True);
    if (atom == None || XGetWindowProperty(display, window, atom, 0, 1024, False, XA_CARDINAL,
                                           &type, &format, &items, &after, &data) != Success)
        return 0;
    unsigned long read = 0;
    if (type == XA_CARDINAL && format == 32 && data) {
        const long *longs = reinterpret_cast<const long *>(data);
        for (; read < count && read < items; read++)
            values[read] = longs[read];
    }
    if (data) XFree(data);
    return read;
}

// The work area of the current desktop as the window manager states it, else the screen.
void work_area(Display *display, SCREEN_DENSITY *density)
{
    const int screen_number = DefaultScreen(display);
    const Window root       = RootWindow(display, screen_number);
    density->work_width     = DisplayWidth(display, screen_number);
    density->work_height    = DisplayHeight(display, screen_number);

    long desktop = 0;
    if (!cardinals(display, root, "_NET_CURRENT_DESKTOP", &desktop, 1)) desktop = 0;
    if (desktop < 0 || desktop > 255) desktop = 0;
    long areas[4 * 256];
    const unsigned long read = cardinals(display, root, "_NET_WORKAREA", areas, 4 * 256);
    const unsigned long at   = static_cast<unsigned long>(desktop) * 4;
    if (read < at + 4) return;
    const long width = areas[at + 2], height = areas[at + 3];
    if (width > 0 && height > 0 && width <= density->work_width && height <= density->work_height) {
        density->work_width  = static_cast<int>(width);
        density->work_height = static_cast<int>(height);
    }
}

} // namespace

SCREEN_DENSITY screen_density()
{
    SCREEN_DENSITY density;
    const int fixed = whole_number(getenv("GDK_SCALE"));
    XLOCK();
    if (_xwin.display) {
        density.scale = fixed >= 1 ? fixed : scale_for_dpi(resource_dpi(_xwin.display));
        work_area(_xwin.display, &density);
    } else if (fixed >= 1) {
        density.scale = fixed;
    }
    XUNLOCK();
    return density;
}

int take_density_change()
{
    return 0;
}
