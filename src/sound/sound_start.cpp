// Sound start-up: digital sound (with MIDI when a driver comes up), DUMB's settings and
// file access, a silent placeholder sample and the list of playable music extensions.
#include "sound/sound_start.h"

#include <aldumb.h>
#include <cstdlib>
#include <cstring>
#include <dumb.h>

// State of the sound library: whether start-up succeeded, whether it found MIDI, the
// placeholder sample and the music extensions, all kept for the rest of the run.
int sound_started     = 0;
int midi_available    = 1;
SAMPLE *silent_sample = nullptr;
char music_extensions[32][8];
int music_extension_count = 0;

namespace {

// Voices reserved for digital samples; MIDI gets none.
constexpr int SOUND_DIGI_VOICES = 32;

// clang-format off
// Music formats that DUMB plays, in the order they are listed.
constexpr const char *module_extensions[] = {
    "s3m",
    "xm",
    "it",
    "mod",
};
// clang-format on

// Installs digital sound, with MIDI if possible. Returns 0 when no digital driver works.
int install_drivers()
{
    reserve_voices(SOUND_DIGI_VOICES, 0);

    if (install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0) {
        midi_available = 1;
        return 1;
    }
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0) {
        midi_available = 0;
        return 1;
    }
    return 0;
}

// Makes the one-frame 8-bit mono placeholder holding silence. Never played by the
// editor, so start-up goes on without it when memory is short.
void make_silent_sample()
{
    silent_sample = create_sample(8, 0, 11025, 1);
    if (silent_sample) memset(silent_sample->data, 128, silent_sample->len);
}

} // namespace

// Installs sound once. Returns 1 when sound is installed, now or by an earlier call, and
// 0 when no digital driver could be installed; a later call then tries again.
int sound_start()
{
    if (sound_started) return sound_started;

    if (!install_drivers()) {
        sound_started = 0;
        return 0;
    }

    make_silent_sample();

    dumb_resampling_quality = 1;
    atexit(dumb_exit);
    dumb_register_packfiles();

    for (const char *ext : module_extensions)
        add_music_extension(ext);
    if (midi_available) add_music_extension("mid");

    sound_started = 1;
    return 1;
}

// Appends ext to the music extensions. Callers keep to 32 entries of at most 7
// characters; nothing here checks either.
void add_music_extension(const char *ext)
{
    strcpy(music_extensions[music_extension_count], ext);
    music_extension_count++;
}
