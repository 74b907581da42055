// The editor's start-up with a report of the sound library's state: it starts exactly as
// the editor does, prints what sound start-up left behind, calls sound_start a second time,
// prints the state again and waits in its window for a key before it exits.
//
// The two reports are blocks of lines, "first" after start-up and "second" after the
// second call:
//   report first|second
//   result=...            sound_started after start-up; the second call's result
//   midi_available=...
//   silent_sample=...     "none", or "bits=8 stereo=0 freq=11025 len=1 data=128"
//   silent_sample_at=...  the placeholder's address, to see that it was not made again
//   extensions=...        the music extensions, comma-separated
//   extension_count=...
//   end
#include <allegro.h>
#include <cstdio>
#include <string>

#include "app/editor.h"
#include "sound/sound_start.h"

namespace {

// The placeholder sample's fields and values, or "none".
std::string describe_silent_sample()
{
    if (!silent_sample) return "none";
    char text[128];
    snprintf(text, sizeof(text), "bits=%d stereo=%d freq=%d len=%lu data=", silent_sample->bits,
             silent_sample->stereo, silent_sample->freq, silent_sample->len);
    std::string line = text;
    for (unsigned long i = 0; i < silent_sample->len && silent_sample->bits == 8; i++)
        line +=
            (i ? "," : "") + std::to_string(static_cast<unsigned char *>(silent_sample->data)[i]);
    return line;
}

// Prints one report block and flushes it at once, for the test that polls for it.
void report(const char *name, int result)
{
    std::string extensions;
    for (int i = 0; i < music_extension_count; i++)
        extensions += std::string(i ? "," : "") + music_extensions[i];

    printf("report %s\n", name);
    printf("result=%d\n", result);
    printf("midi_available=%d\n", midi_available);
    printf("silent_sample=%s\n", describe_silent_sample().c_str());
    printf("silent_sample_at=%p\n", static_cast<void *>(silent_sample));
    printf("extensions=%s\n", extensions.c_str());
    printf("extension_count=%d\n", music_extension_count);
    printf("end\n");
    fflush(stdout);
}

} // namespace

// Starts like the editor, reports, calls sound_start again, reports, then waits for a key.
int main()
{
    if (!init_editor()) return -1;
    report("first", sound_started);
    report("second", sound_start());

    clear_keybuf();
    while (!keypressed())
        rest(10);
    return 0;
}
END_OF_MAIN()
