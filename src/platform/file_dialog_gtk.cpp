// The Open and Save dialogs on X11: the desktop's own file chooser, GTK 3's
// GtkFileChooserNative (through the XDG desktop portal where one runs, GTK's dialog otherwise),
// modal over the editor's window and fed from and answering into the dialog record.
//
// GTK runs in the editor's own process on the main thread, over its own X connection, started
// at the first chooser; Allegro's background thread keeps the editor's window drawn meanwhile.
// File names travel as bytes: whatever they hold, they come back as they were.
#include "platform/file_dialog.h"

#include <allegro.h>
#include <xalleg.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The test seam: when set, it answers in place of the dialogs.
int (*file_dialog_override)(int save, OPENFILENAMEW *record) = nullptr;

namespace {

// clang-format off
constexpr int CHOOSER_W     = 780;   // the chooser's size, within a 1024 x 768 screen
constexpr int CHOOSER_H     = 560;
constexpr gint64 GONE_WAIT  = 1000000; // microseconds GTK gets to take its windows away
// clang-format on

// What win_get_window hands out: the top-level X window of Allegro's one window.
Window editor_window = None;

// Whether GTK is running in this process: 0 not tried, 1 running, -1 it could not start.
int gtk_state = 0;

// The X windows of the choosers and message boxes shown for the current request: they must
// all have left the screen before the editor goes on.
std::vector<Window> shown_windows;

// Starts GTK at the first chooser, leaving the editor's locale as it was.
int gtk_ready()
{
    if (gtk_state == 0) {
        gtk_disable_setlocale();
        gtk_state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    return gtk_state == 1;
}

// Fits the chooser on the screen, centred, once it is shown: the chooser sizes itself when it
// is mapped, larger than a small screen.
void fit_on_screen(GtkWidget *widget, gpointer)
{
    GdkRectangle area   = {0, 0, CHOOSER_W, CHOOSER_H};
    GdkMonitor *monitor = gdk_display_get_monitor(gtk_widget_get_display(widget), 0);
    if (monitor) gdk_monitor_get_geometry(monitor, &area);
    const int width  = MIN(CHOOSER_W, area.width);
    const int height = MIN(CHOOSER_H, area.height);
    gtk_window_resize(GTK_WINDOW(widget), width, height);
    gtk_window_move(GTK_WINDOW(widget), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

// Makes window, realized, transient for the editor's window.
void make_transient(GtkWidget *widget)
{
    GdkWindow *window = gtk_widget_get_window(widget);
    if (editor_window != None && window && GDK_IS_X11_WINDOW(window))
        XSetTransientForHint(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), editor_window);
}

// Notes the X window of widget, realized, among those that must leave the screen.
void note_shown(GtkWidget *widget)
{
    GdkWindow *window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) shown_windows.push_back(GDK_WINDOW_XID(window));
}

// Makes the chooser's top-level window transient for the editor's window as GTK realizes it,
// and has it fitted on the screen when it is shown.
gboolean on_realize(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
    GtkWidget *widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (!GTK_IS_WINDOW(widget) || !GTK_IS_FILE_CHOOSER(widget)) return TRUE;
    make_transient(widget);
    note_shown(widget);
    g_signal_connect_after(widget, "map", G_CALLBACK(fit_on_screen), nullptr);
    return TRUE;
}

// Hooks on_realize once, for every chooser to come.
void hook_realize()
{
    static bool hooked = false;
    if (hooked) return;
    g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_realize, nullptr,
                               nullptr);
    hooked = true;
}

// Whether path names an existing file that is not a folder.
int is_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// Whether the folder of path exists.
int folder_exists(const char *path)
{
    gchar *folder = g_path_get_dirname(path);
    struct stat st;
    const int exists = stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
    g_free(folder);
    return exists;
}

// Whether the server still shows any of the noted windows, once it has carried out everything
// GTK has asked of it so far. A window that is gone altogether counts as not shown.
bool still_shown()
{
    GdkDisplay *display = gdk_display_get_default();
    gdk_display_sync(display);
    gdk_x11_display_error_trap_push(display);
    bool shown = false;
    for (Window window : shown_windows) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), window, &attributes) &&
            attributes.map_state == IsViewable)
            shown = true;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return shown;
}

// Takes the closed choosers and boxes off the screen before the editor goes on. GTK asks the
// server to unmap and destroy them as they answer, but the requests wait in its connection's
// buffer until its loop flushes it, and running the loop while gtk_events_pending() says so is
// not enough: GLib reports nothing pending, events queued or not, when the set of polled
// descriptors changed meanwhile (as helpers of the chooser come and go), and then nothing runs
// the loop again until the next chooser. A chooser that answered would stay on the screen,
// dead, over the editor. So the connection is synced here and the windows looked up on the
// server, and GTK's loop runs on until they are gone, for a second at most.
void take_off_screen()
{
    const gint64 deadline = g_get_monotonic_time() + GONE_WAIT;
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    while (still_shown() && g_get_monotonic_time() < deadline) {
        gtk_main_iteration_do(FALSE);
        g_usleep(1000);
    }
    shown_windows.clear();
}

// Shows one chooser set up from settings, starting in folder, and waits for it in GTK's loop.
// Returns the chosen paths (bytes; one unless several may be chosen), none on cancel.
std::vector<std::string> show_chooser(const FILE_DIALOG_SETTINGS &settings,
                                      const std::string &folder, const std::string &name)
{
    GtkFileChooserNative *native = gtk_file_chooser_native_new(
        settings.title.c_str(), nullptr,
        settings.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, settings.multiple);
    if (settings.save)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, settings.ask_overwrite);

    for (size_t i = 0; i < settings.filters.size(); i++) {
        GtkFileFilter *filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, settings.filters[i].name.c_str());
        for (const std::string &pattern : settings.filters[i].patterns)
            gtk_file_filter_add_pattern(filter, any_case_pattern(pattern).c_str());
        gtk_file_chooser_add_filter(chooser, filter); // the chooser owns it from here
        if (i == 0) gtk_file_chooser_set_filter(chooser, filter);
    }

    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (settings.save && !name.empty()) {
        gchar *shown = g_filename_display_name(name.c_str());
        gtk_file_chooser_set_current_name(chooser, shown);
        g_free(shown);
    }

    std::vector<std::string> paths;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
        GSList *names = gtk_file_chooser_get_filenames(chooser);
        for (GSList *n = names; n; n = n->next)
            paths.push_back(static_cast<const char *>(n->data));
        g_slist_free_full(names, g_free);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    return paths;
}

// Tells the user why the chosen path was not taken, in a message box captioned like the
// chooser, before the chooser comes back.
void refuse(const std::string &caption, const char *why)
{
    GtkWidget *box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_OK, "%s", why);
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_widget_realize(box);
    make_transient(box);
    note_shown(box);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// Forgets what Allegro buffered while the chooser had the keyboard: nothing enforces the
// chooser's modality without a window manager, so keys typed into it may reach Allegro as
// well. Allegro's own connection is read to its end first, so that no key on its way is kept.
void forget_input()
{
    XLOCK();
    if (_xwin.display) XSync(_xwin.display, False);
    XUNLOCK();
    _xwin_handle_input();
    clear_keybuf();
    for (int i = 0; i < KEY_MAX; i++)
        if (i < KEY_LSHIFT || i > KEY_ALTGR) key[i] = 0;
}

// Why the settings refuse the chosen paths, or null when they take them.
const char *refusal(const FILE_DIALOG_SETTINGS &settings, const std::vector<std::string> &paths)
{
    for (const std::string &path : paths) {
        if (settings.folder_must_exist && !folder_exists(path.c_str()))
            return "That folder does not exist.";
        if (settings.file_must_exist && !is_file(path.c_str()))
            return paths.size() > 1 ? "One of those files does not exist."
                                    : "That file does not exist.";
    }
    return nullptr;
}

// Runs the chooser until it is cancelled or gives paths that the settings allow and the
// record holds, then writes them into the record. Zero on cancel or without GTK.
int run_chooser(int save, OPENFILENAMEW *record)
{
    if (!record || !record->lpstrFile || record->nMaxFile == 0) return 0;
    if (!gtk_ready()) return 0;
    hook_realize();
    editor_window = static_cast<Window>(reinterpret_cast<uintptr_t>(record->hwndOwner));

    const FILE_DIALOG_SETTINGS settings = file_dialog_settings(save, record);
    gchar *working                      = g_get_current_dir();
    std::string folder = settings.folder, name = settings.name;
    std::vector<std::string> paths;
    int chosen = 0;
    for (;;) {
        paths = show_chooser(settings, folder, name);
        if (paths.empty()) break;
        // Paths the flags do not allow, or more than the record holds, are refused, and the
        // chooser comes back where it was. A single path too long for the record fails.
        const char *why = refusal(settings, paths);
        if (!why) {
            chosen = file_dialog_answer_files(paths, record);
            if (chosen || paths.size() == 1) break;
            why = "Too many files at once.";
        }
        refuse(settings.title, why);
        gchar *parent = g_path_get_dirname(paths[0].c_str());
        if (folder_exists(paths[0].c_str())) folder = parent;
        g_free(parent);
    }
    take_off_screen();
    forget_input();

    if (chosen && !settings.keep_working_folder) {
        gchar *parent = g_path_get_dirname(paths[0].c_str());
        if (chdir(parent) != 0) chosen = 0;
        g_free(parent);
    } else if (settings.keep_working_folder && chdir(working) != 0) {
        chosen = 0;
    }
    g_free(working);
    return chosen;
}

} // namespace

// The editor's window: the top-level X window that Allegro gives to the window manager.
WINDOW_HANDLE win_get_window()
{
    return reinterpret_cast<WINDOW_HANDLE>(static_cast<uintptr_t>(_xwin.wm_window));
}

// The Open dialog, or the test's stand-in for it.
int get_open_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(0, record);
    return run_chooser(0, record);
}

// The Save dialog, or the test's stand-in for it.
int get_save_file_name(OPENFILENAMEW *record)
{
    if (file_dialog_override) return file_dialog_override(1, record);
    return run_chooser(1, record);
}
