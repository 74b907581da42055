// The commands that write tags and clips: new, tags, add and delete.
#include <cstring>
#include <set>

#include "cli/tool_common.h"
#include "cli/tool_progress.h"
#include "import/sound_import.h"
#include "platform/file_access.h"
#include "sound/wav_codec.h"

namespace {

// The tags given on the command line, by place.
const std::optional<std::string> &given_tag(const TOOL_TAGS &tags, int i)
{
    // The order title, author, comment matches tag_field and tag_names, so index i means the same
    // tag in all three.
    return i == 0 ? tags.title : i == 1 ? tags.author : tags.comment;
}

// Sets the given tags on commentary. Returns false after saying which tag is too long.
bool set_tags(COMMENTARY *commentary, const TOOL_TAGS &tags, const std::string &file)
{
    // The first loop only checks and the second only writes, so a bad later tag leaves commentary
    // untouched. A tag of the field's size or more is refused: with a field of 128 bytes, at most
    // 127 fit beside the closing zero.
    for (int i = 0; i < 3; i++) {
        const std::optional<std::string> &tag = given_tag(tags, i);
        int size;
        tag_field(commentary, i, &size);
        if (tag && tag->size() >= static_cast<size_t>(size)) {
            fail(file, "the " + std::string(tag_names[i]) + " is " + std::to_string(tag->size()) +
                           " bytes; its field holds at most " + std::to_string(size - 1) +
                           "; nothing written");
            return false;
        }
        // An embedded zero would end the C string early and silently cut the tag, so it is refused
        // along with text that is not UTF-8.
        if (tag && (!valid_utf8(*tag) || tag->find('\0') != std::string::npos)) {
            fail(file, "the " + std::string(tag_names[i]) + " is not UTF-8 text; nothing written");
            return false;
        }
    }
    for (int i = 0; i < 3; i++) {
        const std::optional<std::string> &tag = given_tag(tags, i);
        int size;
        char *field = tag_field(commentary, i, &size);
        if (!tag) continue;
        // The whole field is zeroed first, so an old longer tag leaves no tail after the new one.
        memset(field, 0, size);
        memcpy(field, tag->data(), tag->size());
    }
    return true;
}

} // namespace

// Writes an empty commentary with the given tags; an existing file only with force.
int tool_new(const std::string &file, const TOOL_TAGS &tags, bool force)
{
    // Any existing kind, even a folder, blocks the write unless --force is given.
    if (!force && file_kind(file.c_str()) != FILE_KIND_NONE)
        return fail(file, "already exists (--force replaces it); nothing written");
    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return fail(file, "out of memory");
    if (!set_tags(commentary.get(), tags, file)) return TOOL_EXIT_FAILURE;
    return save(commentary.get(), file);
}

// Prints the tags, or sets those given and saves.
int tool_tags(const std::string &file, const TOOL_TAGS &tags)
{
    // With no tag given the command only prints, so a plain commentary_load does, and a file that
    // does not read whole can still be shown; refuse_special keeps a pipe from blocking the read.
    if (!tags.title && !tags.author && !tags.comment) {
        if (refuse_special(file)) return TOOL_EXIT_FAILURE;
        COMMENTARY_PTR commentary(commentary_load(file.c_str()));
        if (!commentary) return fail_unread(file);
        print_tags(commentary.get());
        return TOOL_EXIT_OK;
    }
    // Setting tags saves the file, so load_for_change refuses one whose reading dropped anything.
    COMMENTARY_PTR commentary(load_for_change(file));
    if (!commentary) return TOOL_EXIT_FAILURE;
    if (!set_tags(commentary.get(), tags, file)) return TOOL_EXIT_FAILURE;
    return save(commentary.get(), file);
}

// Appends the sounds to the event in the order given; nothing is written when any is refused.
int tool_add(const std::string &file, const std::string &event_text,
             const std::vector<std::string> &sounds)
{
    // The event is resolved before the file is loaded, so a bad name gives the usage status
    // without reading the file.
    const int e = tool_event_index(event_text);
    if (e < 0) return unknown_event(event_text);
    COMMENTARY_PTR commentary(load_for_change(file));
    if (!commentary) return TOOL_EXIT_FAILURE;

    COMMENTARY_EVENT &event = commentary->events[e];
    // The count is checked before any sound is read: with 60 clips and 5 sounds, 65 exceeds the
    // limit of 64 and nothing is read.
    if (event.voice_count + sounds.size() > COMMENTARY_MAX_VOICES)
        return fail(file, std::string(event_names[e]) + " would hold " +
                              std::to_string(event.voice_count + sounds.size()) +
                              " clips, more than 64; nothing written");

    // Each SAMPLE_PTR owns its sample, so returning after a refusal frees every sound already
    // read.
    std::vector<SAMPLE_PTR> samples;
    bool refused = false;
    PROGRESS progress("add");
    progress.phase("reading sounds", sounds.size());
    for (const std::string &sound : sounds) {
        std::string reason;
        samples.emplace_back(sound_import(sound.c_str(), &reason));
        // fail gives a nonzero status, so refused becomes true; reading goes on so every refused
        // sound is reported at once.
        if (!samples.back()) refused = fail(sound, reason);
        progress.step(samples.size());
    }
    if (refused) return fail(file, "nothing written");

    // Ownership passes to the commentary only after all sounds read, and the count check above
    // keeps voice_count within the array.
    for (SAMPLE_PTR &spl : samples)
        event.voices[event.voice_count++].sample = spl.release();
    progress.phase("saving", 0);
    return save(commentary.get(), file);
}

// Removes the numbered clips of the event; the others keep their order.
int tool_delete(const std::string &file, const std::string &event_text,
                const std::vector<int> &clips)
{
    const int e = tool_event_index(event_text);
    if (e < 0) return unknown_event(event_text);
    COMMENTARY_PTR commentary(load_for_change(file));
    if (!commentary) return TOOL_EXIT_FAILURE;

    COMMENTARY_EVENT &event = commentary->events[e];
    // The set drops duplicates, so "3 3" removes one clip, and sorts the numbers.
    const std::set<int> doomed(clips.begin(), clips.end());
    for (int n : doomed) {
        // Every number is checked before any clip is freed, so one bad number leaves the event as
        // it was.
        if (n < 1 || n > event.voice_count)
            return fail(file, std::string(event_names[e]) + " has " +
                                  std::to_string(event.voice_count) + " clips; there is no Voice " +
                                  std::to_string(n) + "; nothing written");
    }
    // Kept clips are moved down in place: with 4 clips and {2, 4} doomed, clip 1 stays in slot 0,
    // clip 3 moves to slot 1, and kept ends at 2.
    int kept = 0;
    for (int i = 0; i < event.voice_count; i++) {
        if (doomed.count(i + 1)) {
            if (event.voices[i].sample) destroy_sample(event.voices[i].sample);
        } else {
            event.voices[kept++].sample = event.voices[i].sample;
        }
    }
    event.voice_count = kept;
    return save(commentary.get(), file);
}
