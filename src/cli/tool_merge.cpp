// merge: the three-way merge of commentaries that git calls as a merge driver.
//
// Tags merge by their text: a tag changed on one side takes that side's text; changed on both
// to different texts it is a conflict, and ours stays. Each event's clips merge as a list of
// contents: a clip removed on one side and untouched on the other goes, a clip added on either
// side is kept (where that side put it; at the same place ours before theirs), a clip added on
// both sides is kept once, and an order changed on one side is kept. A clip changed on one side
// and removed or changed otherwise on the other, orders changed differently on both sides, or
// more than 64 clips make the event a conflict: it keeps ours' clips, and the message names it.
// The result is written with the editor's save, so OURS is the old file or the whole new one.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include "cli/tool_compare.h"

namespace {

// The exit statuses of merge: merged cleanly, merged with conflicts, nothing merged.
constexpr int MERGE_CLEAN    = 0;
constexpr int MERGE_CONFLICT = 1;
constexpr int MERGE_TROUBLE  = 2;

// The three sides of a merge, by place.
enum { BASE, OURS, THEIRS };

// Reads a side of the merge; only a file that reads whole, as check would judge it, since
// what its reading dropped would be lost from the result. An empty BASE file is the empty
// commentary: git gives one when both sides added the file. Null after saying why.
COMMENTARY *load_to_merge(const std::string &file, bool empty_is_new)
{
    if (refuse_special(file)) return nullptr;
    std::error_code error;
    if (empty_is_new && std::filesystem::file_size(native_path(file), error) == 0 && !error)
        return commentary_create();
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, COMMENTARY_IMAGES_NONE));
    if (!commentary) {
        fail(file, "not a commentary file, or it cannot be read; nothing merged");
        return nullptr;
    }
    const std::vector<FINDING> findings = findings_of(reading, false);
    if (!has_loss(findings)) return commentary.release();
    for (const FINDING &f : findings)
        if (f.loss) fail(file, f.text);
    fail(file, "does not read whole (see 'tarvo-commentary check'); nothing merged");
    return nullptr;
}

// One clip of the result: the side and the position in that side's event it comes from.
struct MERGED_CLIP {
    int side, at;
};

// The clips of one event of the three sides, as occurrence keys.
struct EVENT_SIDES {
    std::vector<int> keys[3];
    std::set<int> in[3];
};

// The key of each added clip of side (a key not in the base) with the kept clip it follows in
// that side's list, -1 for the start.
std::vector<std::pair<int, int>> added_after(const EVENT_SIDES &sides, int side,
                                             const std::set<int> &kept)
{
    std::vector<std::pair<int, int>> added;
    int anchor = -1;
    for (const int k : sides.keys[side]) {
        if (kept.count(k))
            anchor = k;
        else if (!sides.in[BASE].count(k))
            added.emplace_back(k, anchor);
    }
    return added;
}

// Why the clips changed on one side clash with the other side, one text per clip: changed
// there as well (to another content) or removed there.
void clashing_changes(const EVENT_SIDES &sides, int side, std::vector<std::string> *reasons)
{
    const int other            = side == OURS ? THEIRS : OURS;
    const LIST_CHANGES mine    = compare_lists(sides.keys[BASE], sides.keys[side]);
    const LIST_CHANGES theirs  = compare_lists(sides.keys[BASE], sides.keys[other]);
    const char *const names[3] = {"base", "ours", "theirs"};
    std::map<int, int> other_change;
    for (const auto &[i, j] : theirs.changed)
        other_change[i] = j;
    for (const auto &[i, j] : mine.changed) {
        const int base_key = sides.keys[BASE][i];
        if (sides.in[other].count(base_key)) continue; // untouched there
        const std::string voice = "Voice " + std::to_string(i + 1) + " of the base";
        const auto there        = other_change.find(i);
        if (there == other_change.end())
            reasons->push_back(voice + " was changed on " + names[side] + " and removed on " +
                               names[other]);
        else if (side == OURS && sides.keys[other][there->second] != sides.keys[side][j])
            reasons->push_back(voice + " was changed differently on both sides");
    }
}

// Merges the clips of one event into merged. Returns the reasons for a conflict, none when
// the event merged cleanly; merged is then ours' list.
std::vector<std::string> merge_event(const EVENT_SIDES &sides, std::vector<MERGED_CLIP> *merged)
{
    std::vector<std::string> reasons;
    clashing_changes(sides, OURS, &reasons);
    clashing_changes(sides, THEIRS, &reasons);

    // The base's clips that neither side removed, in the base's order and in each side's.
    std::set<int> kept;
    std::vector<int> order[3];
    for (const int k : sides.keys[BASE])
        if (sides.in[OURS].count(k) && sides.in[THEIRS].count(k)) kept.insert(k);
    for (int side : {BASE, OURS, THEIRS})
        for (const int k : sides.keys[side])
            if (kept.count(k)) order[side].push_back(k);
    const bool ours_moved = order[OURS] != order[BASE], theirs_moved = order[THEIRS] != order[BASE];
    if (ours_moved && theirs_moved && order[OURS] != order[THEIRS])
        reasons.push_back("its clips were put in different orders on both sides");
    const std::vector<int> &kept_order = theirs_moved && !ours_moved ? order[THEIRS] : order[OURS];

    std::map<int, int> at[3];
    for (int side : {OURS, THEIRS})
        for (size_t i = 0; i < sides.keys[side].size(); i++)
            at[side][sides.keys[side][i]] = static_cast<int>(i);
    const std::vector<std::pair<int, int>> ours_added = added_after(sides, OURS, kept);
    std::set<int> taken;
    for (const auto &[k, anchor] : ours_added)
        taken.insert(k);
    // The clips added after anchor, ours before theirs; one added on both sides comes once.
    auto add_after = [&](int anchor) {
        for (const auto &[k, a] : ours_added)
            if (a == anchor) merged->push_back({OURS, at[OURS][k]});
        for (const auto &[k, a] : added_after(sides, THEIRS, kept))
            if (a == anchor && !taken.count(k)) merged->push_back({THEIRS, at[THEIRS][k]});
    };
    add_after(-1);
    for (const int k : kept_order) {
        merged->push_back({OURS, at[OURS][k]});
        add_after(k);
    }
    if (merged->size() > static_cast<size_t>(COMMENTARY_MAX_VOICES))
        reasons.push_back("it would hold " + std::to_string(merged->size()) +
                          " clips, more than 64");
    if (!reasons.empty()) {
        merged->clear();
        for (size_t i = 0; i < sides.keys[OURS].size(); i++)
            merged->push_back({OURS, static_cast<int>(i)});
    }
    return reasons;
}

// Merges the tags of the sides into result, which starts as a copy of ours' fields. Returns
// the conflicts, one text per tag.
std::vector<std::string> merge_tags(COMMENTARY *const sides[3], COMMENTARY *result)
{
    std::vector<std::string> conflicts;
    for (int i = 0; i < 3; i++) {
        int size;
        const std::string base   = tag_field(sides[BASE], i, &size);
        const std::string ours   = tag_field(sides[OURS], i, &size);
        const std::string theirs = tag_field(sides[THEIRS], i, &size);
        if (theirs == ours || theirs == base) continue;
        if (ours == base) {
            memcpy(tag_field(result, i, &size), tag_field(sides[THEIRS], i, &size), size);
            continue;
        }
        conflicts.push_back(std::string("the ") + tag_names[i] +
                            " was changed on both sides: ours " + quoted_text(ours) + ", theirs " +
                            quoted_text(theirs) + "; the result keeps ours");
    }
    return conflicts;
}

// Whether the merged clips are ours' clips, all of them in their places.
bool same_as_ours(const COMMENTARY *ours, const std::vector<MERGED_CLIP> merged[])
{
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        if (merged[e].size() != static_cast<size_t>(ours->events[e].voice_count)) return false;
        for (size_t i = 0; i < merged[e].size(); i++)
            if (merged[e][i].side != OURS || merged[e][i].at != static_cast<int>(i)) return false;
    }
    return true;
}

// The merge once the three sides are read.
int merge_sides(COMMENTARY *const sides[3], const std::string &ours_file, const std::string &out,
                const std::string &name)
{
    COMMENTARY_PTR result(commentary_create());
    if (!result) return fail(name, "out of memory; nothing merged", MERGE_TROUBLE);
    memcpy(result->title, sides[OURS]->title, sizeof(result->title));
    memcpy(result->author, sides[OURS]->author, sizeof(result->author));
    memcpy(result->comment, sides[OURS]->comment, sizeof(result->comment));
    std::vector<std::string> conflicts = merge_tags(sides, result.get());
    const bool tags_same =
        memcmp(result->title, sides[OURS]->title, sizeof(result->title)) == 0 &&
        memcmp(result->author, sides[OURS]->author, sizeof(result->author)) == 0 &&
        memcmp(result->comment, sides[OURS]->comment, sizeof(result->comment)) == 0;

    CLIP_CONTENTS contents;
    std::vector<MERGED_CLIP> merged[COMMENTARY_EVENT_COUNT];
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        EVENT_SIDES event;
        for (int side : {BASE, OURS, THEIRS}) {
            event.keys[side] = occurrence_keys(contents.numbers_of(sides[side]->events[e]));
            event.in[side].insert(event.keys[side].begin(), event.keys[side].end());
        }
        const std::vector<std::string> reasons = merge_event(event, &merged[e]);
        if (reasons.empty()) continue;
        std::string text = std::string(event_names[e]) + ": ";
        for (size_t i = 0; i < reasons.size(); i++)
            text += (i ? "; " : "") + reasons[i];
        conflicts.push_back(text + "; the result keeps ours' " + std::to_string(merged[e].size()) +
                            " clips of it");
    }
    const bool unchanged = tags_same && same_as_ours(sides[OURS], merged);

    // The clips go over to the result, their places in the sides emptied so that each sample
    // has one owner.
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT &event = result->events[e];
        event.voice_count       = 0;
        for (const MERGED_CLIP &clip : merged[e]) {
            SAMPLE *&from = sides[clip.side]->events[e].voices[clip.at].sample;
            event.voices[event.voice_count++].sample = from;
            from                                     = nullptr;
        }
    }
    for (const std::string &conflict : conflicts)
        fail(name, "conflict: " + conflict);

    if (!unchanged || !out.empty()) {
        const std::string target = out.empty() ? ours_file : out;
        if (save(result.get(), target) != TOOL_EXIT_OK) return MERGE_TROUBLE;
    }
    return conflicts.empty() ? MERGE_CLEAN : MERGE_CONFLICT;
}

} // namespace

// Reads the three sides, every one whole, then merges them into out (OURS when out is empty).
int tool_merge(const std::string &base, const std::string &ours, const std::string &theirs,
               const std::string &out, const std::string &name)
{
    const std::string shown_name = !name.empty() ? name : !out.empty() ? out : ours;
    try {
        COMMENTARY_PTR sides[3];
        const std::string files[3] = {base, ours, theirs};
        for (int side : {BASE, OURS, THEIRS}) {
            sides[side].reset(load_to_merge(files[side], side == BASE));
            if (!sides[side]) return MERGE_TROUBLE;
        }
        COMMENTARY *const raw[3] = {sides[BASE].get(), sides[OURS].get(), sides[THEIRS].get()};
        return merge_sides(raw, ours, out, shown_name);
    } catch (const std::bad_alloc &) {
        return fail(shown_name, "out of memory; nothing merged", MERGE_TROUBLE);
    }
}
