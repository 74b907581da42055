// The commands that compare: diff of two files, and the line-per-clip listing that git's
// textconv turns into a diff of its own.
#include <cstdio>
#include <cstring>

#include "cli/tool_compare.h"

namespace {

// The exit statuses of diff: the same commentary, a different one, trouble.
constexpr int DIFF_SAME    = 0;
constexpr int DIFF_DIFFERS = 1;
constexpr int DIFF_TROUBLE = 2;

// Reads file as the editor would, for a comparison; says so on standard error when the file
// does not read whole, since it is then compared as the editor sees it. Null after saying why
// the file cannot be read at all.
COMMENTARY *load_to_compare(const std::string &file, std::vector<FINDING> *losses)
{
    if (refuse_special(file)) return nullptr;
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, COMMENTARY_IMAGES_NONE));
    if (!commentary) {
        fail(file, "not a commentary file, or it cannot be read", DIFF_TROUBLE);
        return nullptr;
    }
    for (const FINDING &f : findings_of(reading, false))
        if (f.loss) losses->push_back(f);
    return commentary.release();
}

// One line of the text of diff about a clip: what happened, its number(s) and its content.
void print_clip_line(const char *what, const std::string &numbers, const std::string &content)
{
    printf("  %-7s %s: %s\n", what, numbers.c_str(), content.c_str());
}

// The changes of one event from a to b as JSON, and as text on standard output unless quiet.
json event_changes(int e, const std::vector<int> &a, const std::vector<int> &b,
                   const CLIP_CONTENTS &contents, bool quiet)
{
    const LIST_CHANGES changes = compare_lists(occurrence_keys(a), occurrence_keys(b));
    if (changes.empty()) return nullptr;
    auto voice   = [](int i) { return "Voice " + std::to_string(i + 1); };
    json out     = {{"number", e + 1}, {"name", event_names[e]}, {"slug", tool_event_slug(e)}};
    json removed = json::array(), added = json::array(), changed = json::array(),
         moved = json::array();
    if (!quiet) printf("%s:\n", event_names[e]);
    for (const int i : changes.removed) {
        removed.push_back(content_json(contents.content(a[i]), i + 1));
        if (!quiet) print_clip_line("removed", voice(i), content_text(contents.content(a[i])));
    }
    for (const auto &[i, j] : changes.changed) {
        changed.push_back({{"old", content_json(contents.content(a[i]), i + 1)},
                           {"new", content_json(contents.content(b[j]), j + 1)}});
        if (!quiet)
            print_clip_line("changed",
                            voice(i) == voice(j) ? voice(i) : voice(i) + " -> " + voice(j),
                            content_text(contents.content(a[i])) + " -> " +
                                content_text(contents.content(b[j])));
    }
    for (const auto &[i, j] : changes.moved) {
        moved.push_back({{"old", i + 1},
                         {"new", j + 1},
                         {"clip", content_json(contents.content(a[i]), j + 1)}});
        if (!quiet)
            print_clip_line("moved", voice(i) + " -> " + voice(j),
                            content_text(contents.content(a[i])));
    }
    for (const int j : changes.added) {
        added.push_back(content_json(contents.content(b[j]), j + 1));
        if (!quiet) print_clip_line("added", voice(j), content_text(contents.content(b[j])));
    }
    out["removed"] = removed;
    out["added"]   = added;
    out["changed"] = changed;
    out["moved"]   = moved;
    return out;
}

} // namespace

// Compares the tags by their text and each event's clips by their content.
int tool_diff(const std::string &old_file, const std::string &new_file, bool as_json)
{
    std::vector<FINDING> old_losses, new_losses;
    COMMENTARY_PTR a(load_to_compare(old_file, &old_losses));
    if (!a) return DIFF_TROUBLE;
    COMMENTARY_PTR b(load_to_compare(new_file, &new_losses));
    if (!b) return DIFF_TROUBLE;
    for (const FINDING &f : old_losses)
        fail(old_file, "note: " + f.text + "; compared as the editor reads it");
    for (const FINDING &f : new_losses)
        fail(new_file, "note: " + f.text + "; compared as the editor reads it");

    json tags = json::array(), events = json::array();
    for (int i = 0; i < 3; i++) {
        int size;
        const std::string old_text = tag_field(a.get(), i, &size);
        const std::string new_text = tag_field(b.get(), i, &size);
        if (old_text == new_text) continue;
        tags.push_back({{"tag", tag_names[i]}, {"old", old_text}, {"new", new_text}});
        if (!as_json)
            printf("%s: %s -> %s\n", tag_names[i], shown(quoted_text(old_text)).c_str(),
                   shown(quoted_text(new_text)).c_str());
    }
    CLIP_CONTENTS contents;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const json changes = event_changes(e, contents.numbers_of(a->events[e]),
                                           contents.numbers_of(b->events[e]), contents, as_json);
        if (!changes.is_null()) events.push_back(changes);
    }
    const bool same = tags.empty() && events.empty();
    if (as_json) {
        const json doc = {{"old", old_file},
                          {"new", new_file},
                          {"same", same},
                          {"tags", tags},
                          {"events", events}};
        printf("%s\n", json_text(doc, 2).c_str());
    }
    return same ? DIFF_SAME : DIFF_DIFFERS;
}

// The tags, then one line per clip: event, number, length, format and hash. Losses of the
// reading close the listing, so that a damaged file shows as such in a diff.
int tool_diff_text(const std::string &file)
{
    if (refuse_special(file)) return TOOL_EXIT_FAILURE;
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, COMMENTARY_IMAGES_NONE));
    if (!commentary) {
        // A file in a repository's history that holds no commentary is listed as such: a
        // failing textconv would stop git diff and git log -p as a whole.
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(native_path(file), error);
        if (error) return fail(file, "not a commentary file, or it cannot be read");
        printf("not a commentary file: %ju bytes\n", size);
        return TOOL_EXIT_OK;
    }
    std::vector<FINDING> losses;
    for (const FINDING &f : findings_of(reading, false))
        if (f.loss) losses.push_back(f);
    for (int i = 0; i < 3; i++) {
        int size;
        printf("%s: %s\n", tag_names[i],
               quoted_text(tag_field(commentary.get(), i, &size)).c_str());
    }
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const COMMENTARY_EVENT &event = commentary->events[e];
        for (int i = 0; i < event.voice_count; i++) {
            const SAMPLE *spl = event.voices[i].sample;
            printf("%s: %s\n", clip_name(e, i).c_str(),
                   content_text({spl, spl ? sound_hash(spl) : 0}).c_str());
        }
    }
    for (const FINDING &f : losses)
        printf("does not read whole: %s\n", f.text.c_str());
    return TOOL_EXIT_OK;
}
