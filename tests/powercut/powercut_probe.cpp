// Plays an editor's session on files under a root folder through the editor's own journal
// and save code, the calls in the order the commands make them: Open, changes recorded before
// they are made, a Save, more changes, a Save As, more changes, undos and redos of several
// clips at once, then an end as sudden as a crash (the journal left as it stands). After each state
// the window would show it writes a mark (its number) to the marks file and saves that state under
// the expected folder, so that a test can tell what the user had seen at any moment of the log the
// power-cut layer keeps.
//
//   powercut_probe ROOT EXPECTED MARKS   (ROOT holds base.tc and the folder journals)
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "commentary/commentary_file.h"
#include "journal/journal_writer.h"

namespace {

COMMENTARY *commentary = nullptr;
JOURNAL_WRITER writer;
std::string file_name, expected;
int marks_fd = -1, shown = 0;

// A sample of the layout given, its data a pattern that seed sets apart.
SAMPLE *make_sample(int bits, int stereo, int frames, int seed)
{
    SAMPLE *spl        = create_sample(bits, stereo, 11025, frames);
    const size_t bytes = static_cast<size_t>(frames) * (stereo ? 2 : 1) * (bits / 8);
    for (size_t i = 0; i < bytes; i++)
        static_cast<unsigned char *>(spl->data)[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    return spl;
}

// The window shows the commentary as it now stands: its state is saved, then marked.
void show()
{
    const std::string path = expected + "/" + std::to_string(shown) + ".tc";
    if (!commentary_save(commentary, path.c_str())) exit(3);
    const std::string mark = std::to_string(shown++) + "\n";
    if (write(marks_fd, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) exit(3);
}

// The commands, the journal first, as the editor's commands make them.
void add(int event, SAMPLE *spl)
{
    journal_record_add(&writer, commentary, event, spl);
    COMMENTARY_EVENT &e              = commentary->events[event];
    e.voices[e.voice_count++].sample = spl;
    show();
}

// Returns the clip's sample, which the caller keeps or destroys.
SAMPLE *remove_clip(int event, int clip)
{
    journal_record_delete(&writer, commentary, event, clip);
    COMMENTARY_EVENT &e = commentary->events[event];
    SAMPLE *spl         = e.voices[clip].sample;
    for (int j = clip; j < e.voice_count - 1; j++)
        e.voices[j].sample = e.voices[j + 1].sample;
    e.voice_count--;
    show();
    return spl;
}

void tags(const char *title)
{
    char t[COMMENTARY_TITLE_SIZE];
    memcpy(t, commentary->title, sizeof(t));
    ustrzcpy(t, sizeof(t), title);
    journal_record_tags(&writer, commentary, t, commentary->author, commentary->comment);
    memcpy(commentary->title, t, sizeof(t));
    show();
}

// An undo or redo as the history records it: its changes held and written together.
void undo_adds(int event, int count, SAMPLE **held)
{
    COMMENTARY_EVENT &e = commentary->events[event];
    journal_hold(&writer);
    for (int k = 1; k <= count; k++)
        journal_record_delete(&writer, commentary, event, e.voice_count - k);
    journal_flush(&writer);
    for (int k = 0; k < count; k++)
        held[k] = e.voices[e.voice_count - count + k].sample;
    e.voice_count -= count;
    show();
}

void redo_adds(int event, int count, SAMPLE **held)
{
    COMMENTARY_EVENT &e = commentary->events[event];
    journal_hold(&writer);
    for (int k = 0; k < count; k++)
        journal_record_add(&writer, commentary, event, held[k]);
    journal_flush(&writer);
    for (int k = 0; k < count; k++)
        e.voices[e.voice_count++].sample = held[k];
    show();
}

// A Delete undone: the clip added at the end, then moved back to its place.
void put_back(int event, int clip, SAMPLE *spl)
{
    COMMENTARY_EVENT &e = commentary->events[event];
    journal_hold(&writer);
    journal_record_add(&writer, commentary, event, spl);
    journal_record_move(&writer, commentary, event, e.voice_count, clip);
    journal_flush(&writer);
    for (int j = e.voice_count; j > clip; j--)
        e.voices[j].sample = e.voices[j - 1].sample;
    e.voices[clip].sample = spl;
    e.voice_count++;
    show();
}

// File -> Save and Save As: the file written with the journal told, then the new base.
void save(const std::string &path)
{
    file_name = path;
    if (!commentary_save(commentary, path.c_str(), journal_save_hook(&writer, path.c_str())))
        exit(4);
    journal_set_base(&writer, commentary, path.c_str());
    show();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
    const std::string root = argv[1];
    expected               = argv[2];
    marks_fd               = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    writer.folder          = root + "/journals";

    // File -> Open.
    file_name  = root + "/base.tc";
    commentary = commentary_load(file_name.c_str());
    if (!commentary || marks_fd < 0) return 2;
    journal_set_base(&writer, commentary, file_name.c_str());
    show();

    add(0, make_sample(16, 0, 300, 1));
    tags("Changed");
    destroy_sample(remove_clip(0, 0));
    save(file_name);
    add(2, make_sample(8, 1, 200, 2));
    add(2, make_sample(16, 1, 100, 3));
    save(root + "/new.tc");
    tags("After the Save As");
    SAMPLE *held[2];
    undo_adds(2, 2, held);
    redo_adds(2, 2, held);
    put_back(2, 0, remove_clip(2, 0));
    journal_leave_behind(&writer);
    return 0;
}
