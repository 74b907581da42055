// A small GTK 3 program for the drag-and-drop tests: a real drag source, as a file manager is
// one. Its window, titled "Drop source", is a button to drag from with the mouse; the drag
// offers the data given on the command line, and the program prints how the drop ended
// ("taken" or "refused") and quits.
//
// Usage: drop_source_probe X Y TYPE DATA
//   X, Y where the window stands on the screen; TYPE the one type offered ("text/uri-list" or
//   "text/plain"); DATA the bytes offered, as they are (a uri-list's lines ended by CR LF).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <string>

namespace {

// The type and the bytes the drag offers.
std::string offered_type;
std::string offered_data;
// Whether the drag failed, as GTK learnt from the target.
bool failed = false;

// Hands the bytes to the target that asks for them.
void on_data_get(GtkWidget *, GdkDragContext *, GtkSelectionData *selection, guint, guint, gpointer)
{
    gtk_selection_data_set(selection, gdk_atom_intern(offered_type.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar *>(offered_data.data()),
                           static_cast<gint>(offered_data.size()));
}

// A drag that no target took, or that the target refused.
gboolean on_failed(GtkWidget *, GdkDragContext *, GtkDragResult, gpointer)
{
    failed = true;
    return TRUE; // no animation of the drag going back
}

// The end of the drag: says how it went, and quits.
void on_end(GtkWidget *, GdkDragContext *, gpointer)
{
    printf("%s\n", failed ? "refused" : "taken");
    fflush(stdout);
    gtk_main_quit();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || !gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "usage: %s X Y TYPE DATA\n", argv[0]);
        return 2;
    }
    offered_type = argv[3];
    offered_data = argv[4];

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Drop source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget *button = gtk_button_new_with_label("Drag me");
    gtk_container_add(GTK_CONTAINER(window), button);

    GtkTargetEntry target = {const_cast<gchar *>(offered_type.c_str()), 0, 0};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
    g_signal_connect(button, "drag-failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(button, "drag-end", G_CALLBACK(on_end), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
