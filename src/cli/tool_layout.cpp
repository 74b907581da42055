// The commands of the folder layout: extract, and build from what it wrote.
#include <algorithm>
#include <cstring>

#include "cli/memory_packfile.h"
#include "cli/tool_common.h"
#include "cli/tool_progress.h"
#include "import/sound_import.h"
#include "platform/folder_tree.h"
#include "sound/wav_codec.h"

namespace {

// The name of the layout file inside an extracted folder.
constexpr char LAYOUT_FILE[] = "commentary.json";

// The keys a layout file takes at its top and in each of its events.
const char *const LAYOUT_KEYS[] = {"title",        "author",        "comment", "title_field",
                                   "author_field", "comment_field", "events",  nullptr};
const char *const EVENT_KEYS[]  = {"event", "name", "clips", nullptr};
const char LAYOUT_KEYS_TEXT[]   = "title, author, comment, their _field forms, events";

// Whether key is one of the null-ended keys.
bool layout_key_known(const std::string &key, const char *const *keys)
{
    for (; *keys; keys++)
        if (key == *keys) return true;
    return false;
}

// Deepest nesting of lists and objects that a layout file holds: the document, the list of
// events, an event, its list of clips.
constexpr int LAYOUT_MAX_DEPTH = 4;

// How deep lists and objects nest in the JSON text bytes, strings aside; counted without
// parsing, so that a forged depth is refused before anything recurses into it.
int json_depth(const std::vector<unsigned char> &bytes)
{
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < bytes.size(); i++) {
        const unsigned char c = bytes[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return deepest;
}

// The place of an extracted clip inside the folder: NN-slug/voice-NN.wav.
std::string clip_file(int event, int clip)
{
    char name[96];
    snprintf(name, sizeof(name), "%02d-%s/voice-%02d.wav", event + 1,
             tool_event_slug(event).c_str(), clip + 1);
    return name;
}

// Hexadecimal digits of bytes.
std::string hex_of(const char *bytes, int size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < size; i++) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Bytes from hexadecimal digits; false for anything else.
bool bytes_of_hex(const std::string &hex, std::vector<char> *bytes)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// A clip's file named in the layout, relative to the folder unless it is absolute.
std::string layout_path(const std::string &dir, const std::string &name)
{
    if (native_path(name).is_absolute()) return name;
    return dir + "/" + name;
}

// Fills the tags of commentary from the layout. Returns false after saying what is wrong.
bool tags_from_layout(COMMENTARY *commentary, const json &layout, const std::string &where)
{
    for (int i = 0; i < 3; i++) {
        int size;
        char *field      = tag_field(commentary, i, &size);
        const char *name = tag_names[i];
        std::string text;
        if (layout.contains(name)) {
            if (!layout[name].is_string()) {
                fail(where, std::string("\"") + name + "\" is not text");
                return false;
            }
            text = layout[name].get<std::string>();
            if (text.find('\0') != std::string::npos) {
                fail(where, std::string("\"") + name +
                                "\" holds a zero character, which would end the tag there");
                return false;
            }
        }
        // The field as stored, bytes behind the text included, while the text is unchanged.
        const std::string raw_key = std::string(name) + "_field";
        std::vector<char> raw;
        if (layout.contains(raw_key)) {
            if (!layout[raw_key].is_string() ||
                !bytes_of_hex(layout[raw_key].get<std::string>(), &raw) ||
                raw.size() != static_cast<size_t>(size) || !memchr(raw.data(), 0, size)) {
                fail(where, "\"" + raw_key + "\" is not a " + name +
                                " field as extract writes it: " + std::to_string(2 * size) +
                                " lower-case hexadecimal digits holding a zero byte");
                return false;
            }
            if (json_text(json(std::string(raw.data()))) == json_text(json(text))) {
                memcpy(field, raw.data(), size);
                continue;
            }
        }
        if (text.size() >= static_cast<size_t>(size)) {
            fail(where, std::string("the ") + name + " is " + std::to_string(text.size()) +
                            " bytes; its field holds at most " + std::to_string(size - 1));
            return false;
        }
        memset(field, 0, size);
        memcpy(field, text.data(), text.size());
    }
    return true;
}

// Ends a folder tree on every return path.
struct FOLDER_TREE_ENDER {
    void operator()(FOLDER_TREE *tree) const { folder_tree_end(tree); }
};
using FOLDER_TREE_PTR = std::unique_ptr<FOLDER_TREE, FOLDER_TREE_ENDER>;

} // namespace

// Writes the layout file and every clip's image as stored into dir: into a folder of their
// own first, put in place only when all are written, so that a failure leaves dir as it was.
int tool_extract(const std::string &file, const std::string &dir)
{
    if (refuse_special(file)) return TOOL_EXIT_FAILURE;
    PROGRESS progress("extract");
    progress.phase("unpacking", 0);
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, COMMENTARY_IMAGES_DIFFERENT));
    if (!commentary) return fail_unread(file);
    const std::vector<FINDING> findings = findings_of(reading, false);
    if (has_loss(findings)) {
        for (const FINDING &f : findings)
            if (f.loss) fail(file, f.text);
        fail(file, "the extract holds what the editor keeps of it");
    }

    std::string error;
    FOLDER_TREE_PTR tree(folder_tree_begin(dir.c_str(), &error));
    if (!tree) return fail(dir, error + "; nothing written");

    json layout;
    for (int i = 0; i < 3; i++) {
        int size;
        const char *field = tag_field(commentary.get(), i, &size);
        const std::string text(field);
        layout[tag_names[i]] = text;
        const bool tail_clear =
            std::all_of(field + text.size(), field + size, [](char c) { return c == 0; });
        if (!tail_clear || !valid_utf8(text))
            layout[std::string(tag_names[i]) + "_field"] = hex_of(field, size);
    }

    size_t total = 0, done = 0;
    for (const COMMENTARY_EVENT &event : commentary->events)
        total += event.voice_count;
    progress.phase("writing clips", total);
    json events = json::array();
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT &event = commentary->events[e];
        json clips              = json::array();
        for (int i = 0; i < event.voice_count; i++) {
            SAMPLE *spl = event.voices[i].sample;
            if (!spl) {
                clips.push_back(nullptr);
                continue;
            }
            // The image as stored: kept by the reading where it differs from the editor's,
            // made again where it is the editor's (or where the data cut it short).
            COMMENTARY_CLIP_READING &clip = reading.events[e].clips[i];
            std::vector<unsigned char> image;
            image.swap(clip.image);
            if (!clip.image_differs || clip.cut_short) image = sample_wav_image(spl);
            const std::string name = clip_file(e, i);
            if (!folder_tree_write(tree.get(), name.c_str(), image.data(), image.size(), &error))
                return fail(dir + "/" + name, error + "; nothing written");
            // Neither is needed again.
            destroy_sample(spl);
            event.voices[i].sample = nullptr;
            clips.push_back(name);
            progress.step(++done);
        }
        events.push_back(
            {{"event", tool_event_slug(e)}, {"name", event_names[e]}, {"clips", clips}});
    }
    layout["events"]       = events;
    const std::string text = json_text(layout, 2) + "\n";
    if (!folder_tree_write(tree.get(), LAYOUT_FILE, text.data(), text.size(), &error))
        return fail(dir + "/" + LAYOUT_FILE, error + "; nothing written");
    if (!folder_tree_commit(tree.get(), &error)) return fail(dir, error);
    return TOOL_EXIT_OK;
}

// Reads an extracted folder back into a commentary file, in the order its layout gives.
int tool_build(const std::string &dir, const std::string &file)
{
    PROGRESS progress("build");
    const std::string where = dir + "/" + LAYOUT_FILE;
    if (refuse_special(where)) return TOOL_EXIT_FAILURE;
    std::vector<unsigned char> bytes;
    if (!read_file_bytes(where, &bytes)) return fail(where, "cannot be read");
    if (json_depth(bytes) > LAYOUT_MAX_DEPTH)
        return fail(where, "lists and objects nest deeper than the layout's " +
                               std::to_string(LAYOUT_MAX_DEPTH) + " levels");
    const json layout = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (layout.is_discarded() || !layout.is_object())
        return fail(where, "not a JSON object as extract writes it");
    for (const auto &[key, value] : layout.items())
        if (!layout_key_known(key, LAYOUT_KEYS))
            return fail(where,
                        "unknown key \"" + key + "\" (the layout takes " + LAYOUT_KEYS_TEXT + ")");
    if (!layout.contains("events")) return fail(where, "no \"events\" list; nothing written");

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return fail(file, "out of memory");
    if (!tags_from_layout(commentary.get(), layout, where)) return TOOL_EXIT_FAILURE;

    // Every event once, every clip a file name or null; sizes first, sounds after.
    const json &events = layout["events"];
    if (!events.is_array()) return fail(where, "\"events\" is not a list");
    std::vector<std::pair<int, const json *>> lists;
    bool seen[COMMENTARY_EVENT_COUNT] = {};
    size_t total                      = 0;
    for (const json &entry : events) {
        const json name = entry.is_object() ? entry.value("event", json()) : json();
        const int e     = name.is_string()           ? tool_event_index(name.get<std::string>())
                          : name.is_number_integer() ? tool_event_index(name.dump())
                                                     : -1;
        if (e < 0) return fail(where, "an entry of \"events\" names no event: " + json_text(entry));
        for (const auto &[key, value] : entry.items())
            if (!layout_key_known(key, EVENT_KEYS))
                return fail(where, std::string(event_names[e]) + ": unknown key \"" + key +
                                       "\" (an event takes event, name, clips)");
        if (seen[e]) return fail(where, std::string(event_names[e]) + " is listed twice");
        seen[e]           = true;
        const json &clips = entry.contains("clips") ? entry["clips"] : json::array();
        if (!clips.is_array())
            return fail(where, std::string(event_names[e]) + ": \"clips\" is not a list");
        if (clips.size() > COMMENTARY_MAX_VOICES)
            return fail(where, std::string(event_names[e]) + " lists " +
                                   std::to_string(clips.size()) + " clips, more than 64");
        for (const json &clip : clips)
            if (!clip.is_null() && !clip.is_string())
                return fail(where, std::string(event_names[e]) + ": a clip is neither a file "
                                                                 "name nor null");
        if (entry.contains("clips")) lists.emplace_back(e, &entry["clips"]);
        total += clips.size();
    }

    progress.phase("reading clips", total);
    size_t done  = 0;
    bool refused = false;
    for (const auto &[e, clips] : lists) {
        COMMENTARY_EVENT &event = commentary->events[e];
        for (const json &clip : *clips) {
            SAMPLE *spl = nullptr;
            if (clip.is_string()) {
                const std::string path = layout_path(dir, clip.get<std::string>());
                std::string reason;
                spl = sound_import_clip(path.c_str(), &reason);
                if (!spl) refused = fail(path, reason);
            }
            event.voices[event.voice_count++].sample = spl;
            progress.step(++done);
        }
    }
    if (refused) return fail(file, "nothing written");
    progress.phase("saving", 0);
    return save(commentary.get(), file);
}
