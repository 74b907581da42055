// The voice commands: Add, Delete, Export and Listen on the clips of the selected event.
//
// Each is a push-button callback of the main window. It works on the event slot that the
// event list selects and on the clip that the clip list selects, and returns D_O_K so that
// the window keeps running; Add and Delete draw the clip list again to show the change.
#include "voice/voice_commands.h"

#include <memory>

#include "document/edit_history.h"
#include "files/file_chooser.h"
#include "files/name_order.h"
#include "files/path_names.h"
#include "import/sound_import.h"
#include "platform/clip_clipboard.h"
#include "sound/wav_codec.h"
#include "voice/add_batch.h"
#include "voice/sound_files.h"

// Path both sound choosers start from: the last file chosen in Add or written by Export.
// It has room for every path the chooser can return, so a chosen path is never cut.
char last_sound_path[EDITOR_PATH_SIZE] = "";

namespace {

// What the refusal box calls a sound pasted from the clipboard, and a clipboard that could not
// be read.
constexpr const char *CLIPBOARD_SOUND_NAME    = "the clipboard's sound";
constexpr const char *CLIPBOARD_CONTENTS_NAME = "the clipboard's contents";

// The event slot the event list selects, or null without a commentary.
COMMENTARY_EVENT *selected_event_slot()
{
    int event = selected_event();

    if (!current_commentary) return nullptr;
    if (event < 0 || event >= COMMENTARY_EVENT_COUNT) return nullptr;
    return &current_commentary->events[event];
}

// The selected clip, or null when the selection lies outside the event's clips.
COMMENTARY_VOICE *selected_voice()
{
    COMMENTARY_EVENT *slot = selected_event_slot();
    int clip               = selected_clip();

    if (!slot) return nullptr;
    if (clip < 0 || clip >= slot->voice_count) return nullptr;
    return &slot->voices[clip];
}

// Tells the user that the event takes no further clip. Without a screen (unit tests run
// Allegro with no window) there is nothing to show it on, and the box is left out.
void show_event_full()
{
    if (screen) alert("", "This event already holds 64 clips.", "", "OK", nullptr, 0, 0);
}

// Draws the clip list again, so an added or deleted clip shows at once: the window keeps
// running after a button, and nothing else would redraw the list until the next command.
void redraw_clip_list()
{
    if (screen && clip_list_entry) object_message(clip_list_entry, MSG_DRAW, 0);
}

// Selects clip index of the event shown, its row scrolled into view (d2 is the list's first
// row shown).
void select_clip(int index)
{
    DIALOG *list = clip_list_entry;
    if (!list) return;
    list->d1       = index;
    const int rows = font ? (list->h - 4) / text_height(font) : 0;
    if (index < list->d2)
        list->d2 = index;
    else if (rows > 0 && index >= list->d2 + rows)
        list->d2 = index - rows + 1;
}

// Copies path into last_sound_path if it fits whole; returns zero, changing nothing, if not.
int remember_sound_path(const char *path)
{
    if (ustrsizez(path) > static_cast<int>(sizeof(last_sound_path))) return 0;
    ustrzcpy(last_sound_path, sizeof(last_sound_path), path);
    return 1;
}

// Reads the sound files at paths, in that order, and stores each that can be read at the end
// of slot until it holds 64 clips or the user stops the batch with Escape; then names the
// files refused in one alert, and tells of a full event when files were left over for it.
// The first clip stored becomes the selected one. Returns the number of clips stored.
int add_sound_files(COMMENTARY_EVENT *slot, const std::vector<std::string> &paths)
{
    std::vector<ADD_REFUSAL> refused;
    const int first = slot->voice_count;
    int stored      = 0;
    size_t next     = 0;
    {
        ADD_PROGRESS progress(static_cast<int>(paths.size()));
        for (; next < paths.size() && slot->voice_count < COMMENTARY_MAX_VOICES; next++) {
            if (!progress.before(static_cast<int>(next) + 1)) break;
            std::string why;
            if (SAMPLE *spl = read_sound_file(paths[next].c_str(), &why)) {
                voice_store_clip(slot, spl);
                stored++;
            } else {
                refused.push_back({paths[next], why});
            }
        }
    }
    if (stored) {
        history_add_done(static_cast<int>(slot - current_commentary->events), first, stored);
        update_window_title();
        select_clip(first);
    }
    redraw_clip_list();
    show_add_refusals(refused);
    if (next < paths.size() && slot->voice_count >= COMMENTARY_MAX_VOICES) show_event_full();
    return stored;
}

} // namespace

// The one way a new clip enters the commentary: recorded in the recovery journal first.
void voice_store_clip(COMMENTARY_EVENT *slot, SAMPLE *spl)
{
    journal_record_add(&editor_journal, current_commentary,
                       static_cast<int>(slot - current_commentary->events), spl);
    slot->voices[slot->voice_count].sample = spl;
    slot->voice_count++;
    unsaved_changes++;
}

// Sound files added to the selected event in natural name order; a full event takes none.
int voice_add_files(std::vector<std::string> paths)
{
    COMMENTARY_EVENT *slot = selected_event_slot();

    if (!slot || paths.empty()) return 0;
    if (slot->voice_count >= COMMENTARY_MAX_VOICES) {
        show_event_full();
        return 0;
    }
    sort_by_natural_name(&paths);
    return add_sound_files(slot, paths);
}

// Loads the sound files the user picks, one or several at once, and appends them as new
// clips at the end of the event, in natural name order.
int voice_add(DIALOG *)
{
    COMMENTARY_EVENT *slot = selected_event_slot();

    if (!slot) return D_O_K;
    if (slot->voice_count >= COMMENTARY_MAX_VOICES) {
        show_event_full();
        return D_O_K;
    }

    std::vector<std::string> chosen;
    if (!select_files(last_sound_path, "Select Sound File", sound_filters, &chosen)) return D_O_K;
    sort_by_natural_name(&chosen);
    add_sound_files(slot, chosen);
    remember_sound_path(chosen[0].c_str());
    return D_O_K;
}

// Removes the selected clip; the clips after it move up one place.
int voice_delete(DIALOG *)
{
    COMMENTARY_EVENT *slot  = selected_event_slot();
    COMMENTARY_VOICE *voice = selected_voice();

    if (!voice) return D_O_K;

    journal_record_delete(&editor_journal, current_commentary, selected_event(), selected_clip());

    // The history keeps the sample for an undo; the clip stops if it is playing.
    SAMPLE *spl = voice->sample;
    if (spl) stop_sample(spl);

    for (int j = selected_clip(); j < slot->voice_count - 1; j++)
        slot->voices[j].sample = slot->voices[j + 1].sample;
    slot->voices[slot->voice_count - 1].sample = nullptr;

    slot->voice_count--;
    unsaved_changes++;
    history_delete_done(selected_event(), selected_clip(), spl);
    update_window_title();
    redraw_clip_list();
    return D_O_K;
}

// Writes the selected clip to a WAV file the user names; the extension is always "wav".
int voice_export(DIALOG *)
{
    COMMENTARY_VOICE *voice = selected_voice();

    if (!voice || !voice->sample) return D_O_K;

    const char *chosen = select_file(1, last_sound_path, "Export Sound", export_filters);
    if (!chosen) return D_O_K;

    if (!remember_sound_path(path_with_extension(chosen, "wav").c_str())) return D_O_K;

    save_sample_wav(voice->sample, last_sound_path);
    return D_O_K;
}

// Offers the selected clip on the clipboard as the WAV image Export writes.
int voice_copy(DIALOG *)
{
    COMMENTARY_VOICE *voice = selected_voice();

    if (!voice || !voice->sample) return D_O_K;
    const std::vector<unsigned char> image = sample_wav_image(voice->sample);
    clip_clipboard_set(std::string(image.begin(), image.end()));
    return D_O_K;
}

// Copies the selected clip, then deletes it.
int voice_cut(DIALOG *d)
{
    COMMENTARY_VOICE *voice = selected_voice();

    if (!voice || !voice->sample) return D_O_K;
    voice_copy(d);
    return voice_delete(d);
}

// Appends what the clipboard holds to the selected event as Add appends: a sound as one clip,
// a list of files as files chosen together. Anything else does nothing; a clipboard that could
// not be read is named with its reason in Add's refusal box.
int voice_paste(DIALOG *)
{
    COMMENTARY_EVENT *slot = selected_event_slot();

    if (!slot) return D_O_K;
    const CLIP_PASTE pasted = clip_clipboard_get();
    if (pasted.kind == CLIP_PASTE_FILES) {
        voice_add_files(pasted.paths);
        return D_O_K;
    }
    if (pasted.kind == CLIP_PASTE_NOTHING) return D_O_K;
    if (pasted.kind == CLIP_PASTE_SOUND && slot->voice_count >= COMMENTARY_MAX_VOICES) {
        show_event_full();
        return D_O_K;
    }
    std::string why = pasted.reason;
    SAMPLE *spl     = nullptr;
    if (pasted.kind == CLIP_PASTE_SOUND) spl = sound_import_memory(pasted.sound, &why);
    if (!spl) {
        const bool read = pasted.kind == CLIP_PASTE_SOUND;
        show_add_refusals({{read ? CLIPBOARD_SOUND_NAME : CLIPBOARD_CONTENTS_NAME, why}});
        return D_O_K;
    }
    const int first = slot->voice_count;
    voice_store_clip(slot, spl);
    history_add_done(static_cast<int>(slot - current_commentary->events), first, 1);
    update_window_title();
    select_clip(first);
    redraw_clip_list();
    return D_O_K;
}

// Whether Allegro's mixer can play spl once through: it needs frames to play (with none it
// reads past the data), a rate above zero (at zero the voice never ends) and a rate whose
// step fits the mixer's fixed-point arithmetic.
int sample_playable(const SAMPLE *spl)
{
    return spl && spl->len > 0 && spl->freq > 0 && spl->freq <= MIXER_MAX_FREQ;
}

// Plays the selected clip once, at full volume, centred, at its own speed. A clip the mixer
// cannot play is left silent; it stays in the commentary as it was read.
int voice_listen(DIALOG *)
{
    COMMENTARY_VOICE *voice = selected_voice();

    if (voice && sample_playable(voice->sample)) play_sample(voice->sample, 255, 128, 1000, 0);
    return D_O_K;
}
