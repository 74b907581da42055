// A small program for the test of a chooser that must leave the screen as it answers: the
// editor's window, then one Open chooser through select_file, which the probe cancels itself
// once the chooser is up. It prints the answer and then idles as the editor does between
// commands, running nothing of GTK, until it is ended.
//
// As the chooser goes, the probe brings about what a busy desktop brings about now and then:
// an event waits in GTK's connection that GTK has not read yet, and the set of descriptors that
// GLib polls changes while GLib looks at them (helpers of the chooser come and go on other
// threads). GLib then reports nothing pending although GTK still has work, requests to the
// server among it.
//
// Usage: chooser_answer_probe TITLE
#include "files/file_chooser.h"
#include "gui/dialog_runner.h"

#include <allegro.h>
#include <cstdio>
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace {

// clang-format off
constexpr guint ANSWER_DELAY = 300; // ms from the chooser's mapping to the probe's answer
// clang-format on

// GLib's own poll, a descriptor of a pipe that is added to and taken from the polled set
// while the chooser goes, and whether that is happening.
GPollFunc plain_poll = nullptr;
GPollFD extra_fd     = {-1, G_IO_IN, 0};
bool extra_polled    = false;
bool changing        = false;

// Polls as GLib does; while the chooser goes, the polled set changes during each poll.
gint changing_poll(GPollFD *fds, guint count, gint timeout)
{
    const gint ready = plain_poll(fds, count, timeout);
    if (changing) {
        if (extra_polled)
            g_main_context_remove_poll(nullptr, &extra_fd);
        else
            g_main_context_add_poll(nullptr, &extra_fd, G_PRIORITY_DEFAULT);
        extra_polled = !extra_polled;
    }
    return ready;
}

// Cancels the chooser, as a click on Cancel would.
gboolean answer(gpointer widget)
{
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

// Has the chooser answered a moment after it came up.
void on_map(GtkWidget *widget, gpointer)
{
    g_timeout_add(ANSWER_DELAY, answer, widget);
}

// As GTK unmaps the chooser (its requests to the server still in its buffer): an event waits in
// GTK's connection, unread, and the polled set starts to change.
void on_unmap(GtkWidget *widget, gpointer)
{
    Display *display = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(widget));
    XEvent event{};
    event.xproperty.type    = PropertyNotify;
    event.xproperty.display = display;
    event.xproperty.window  = DefaultRootWindow(display);
    event.xproperty.atom    = XA_CUT_BUFFER7;
    event.xproperty.state   = PropertyNewValue;
    XPutBackEvent(display, &event);
    changing = true;
}

// Follows the chooser as GTK makes it.
gboolean on_realize(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GtkWidget *widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(widget) && GTK_IS_FILE_CHOOSER(widget) && GTK_IS_DIALOG(widget)) {
        g_signal_connect_after(widget, "map", G_CALLBACK(on_map), nullptr);
        g_signal_connect_after(widget, "unmap", G_CALLBACK(on_unmap), nullptr);
    }
    return TRUE;
}

} // namespace

int main(int argc, char **argv)
{
    int pipe_fds[2];
    if (argc != 2 || pipe(pipe_fds) != 0) {
        fprintf(stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }
    extra_fd.fd = pipe_fds[0];
    allegro_init();
    set_window_title("Tarvo Commentary Editor - chooser answer probe");
    if (install_keyboard() || install_mouse() < 0 || install_timer()) return 1;
    set_color_depth(desktop_color_depth());
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 464, 200, 0, 0)) return 1;
    init_gui_look();
    clear_to_color(screen, makecol(0, 128, 128));

    // The widget class is made first, for its signal to be found; GTK itself starts with the
    // first chooser.
    g_type_class_ref(GTK_TYPE_WIDGET);
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr,
                               nullptr);
    plain_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, changing_poll);

    char *path = select_file(0, nullptr, argv[1], nullptr);
    changing   = false;
    printf("%s\n", path ? path : "(null)");
    fflush(stdout);
    for (;;)
        rest(100);
}
END_OF_MAIN()
