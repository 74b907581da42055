// What the commands of tarvo-commentary share.
//
// Every command reads with the editor's reader and writes with the editor's atomic save, so
// a file is either the old one or the whole new one. Commands that change a file refuse one
// that does not read whole, since saving it would lose what the reading dropped.
#include "cli/tool_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/tool_progress.h"
#include "platform/file_access.h"

// The tags by place, as the command line and the layout file name them.
const char *const tag_names[3] = {"title", "author", "comment"};

// Prints a message about file on standard error and gives the failure status.
int fail(const std::string &file, const std::string &reason, int status)
{
    clear_progress_line();
    fprintf(stderr, "tarvo-commentary: %s: %s\n", file.c_str(), reason.c_str());
    return status;
}

// The field of commentary that holds tag i, with its size.
char *tag_field(COMMENTARY *commentary, int i, int *size)
{
    switch (i) {
    case 0:
        *size = COMMENTARY_TITLE_SIZE;
        return commentary->title;
    case 1:
        *size = COMMENTARY_AUTHOR_SIZE;
        return commentary->author;
    default:
        *size = COMMENTARY_COMMENT_SIZE;
        return commentary->comment;
    }
}

// Text as JSON, with bytes that are not UTF-8 replaced.
std::string json_text(const json &j, int indent)
{
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Whether text is valid UTF-8 (JSON can carry it unchanged).
bool valid_utf8(const std::string &text)
{
    const json j = text;
    return json_text(j) == j.dump(-1, ' ', false, json::error_handler_t::ignore);
}

// Says why file could not be read as a commentary, the system's reason when it cannot even be
// opened, and gives the failure status.
int fail_unread(const std::string &file)
{
    const std::string why = file_open_failure(file.c_str());
    return fail(file, why.empty() ? "not a commentary file, or it cannot be read" : why);
}

// Says that file is no regular file, when it is not, and gives the failure status; 0 for a
// regular file (or none, which the reading then reports). A pipe or a device would never end,
// or never let the open return.
int refuse_special(const std::string &file)
{
    const FILE_KIND kind = file_kind(file.c_str());
    if (kind == FILE_KIND_PIPE || kind == FILE_KIND_OTHER)
        return fail(file, "not a regular file; nothing read");
    return 0;
}

// Text for standard output: as it is into a pipe or a file, and with control characters
// shown as \xHH on a terminal, so that a tag cannot retitle or clear the user's terminal.
std::string shown(const std::string &text)
{
    static const int terminal = file_descriptor_is_terminal(1);
    if (!terminal) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls, written in UTF-8 as 0xC2 0x80 to 0xC2 0x9F, steer terminals as well.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            char escaped[16];
            if (c1)
                snprintf(escaped, sizeof(escaped), "\\xc2\\x%02x",
                         static_cast<unsigned char>(text[++i]));
            else
                snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The file system's path for a UTF-8 path.
std::filesystem::path native_path(const std::string &path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// "Finish Good, Voice 3": a clip as the editor shows it.
std::string clip_name(int event, int clip)
{
    return std::string(event_names[event]) + ", Voice " + std::to_string(clip + 1);
}

// What the reading of a file met, losses first in the order of the stream. With images (a
// reading that kept the images that differ), clips whose stored image holds more than the
// editor writes are noted as well.
std::vector<FINDING> findings_of(const COMMENTARY_READING &reading, bool images)
{
    std::vector<FINDING> out;
    const unsigned char *h = reading.header;
    if (memcmp(h, COMMENTARY_FILE_MAGIC, 8) != 0 ||
        std::any_of(h + 9, h + 15, [](auto b) { return b != 0; }))
        out.push_back({false, "the header differs from what the editor writes (signature case or "
                              "reserved bytes); its next save writes the usual one"});
    for (int i = 0; i < 3; i++) {
        if (reading.tag_cut[i])
            out.push_back({true, std::string("the ") + tag_names[i] +
                                     " field has no end; the editor keeps all but its last byte"});
    }
    const int version = h[COMMENTARY_FILE_HEADER_SIZE - 1];
    if (version != COMMENTARY_FILE_VERSION)
        out.push_back({true, "version " + std::to_string(version) +
                                 ": the editor reads only the tags of this version"});
    if (reading.events_read && reading.event_count > COMMENTARY_EVENT_COUNT)
        out.push_back({true, std::to_string(reading.event_count) +
                                 " events stored; the editor reads the first 10"});
    else if (reading.events_read && reading.event_count < COMMENTARY_EVENT_COUNT)
        out.push_back({false, std::to_string(std::max<int32_t>(reading.event_count, 0)) +
                                  " events stored; the others are empty"});

    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const COMMENTARY_EVENT_READING &event = reading.events[e];
        if (event.clip_count > COMMENTARY_MAX_VOICES)
            out.push_back({true, std::string(event_names[e]) + ": " +
                                     std::to_string(event.clip_count) +
                                     " clips stored; the editor keeps the first 64"});
        for (size_t i = 0; i < event.clips.size(); i++) {
            const COMMENTARY_CLIP_READING &clip = event.clips[i];
            const std::string name              = clip_name(e, static_cast<int>(i));
            if (clip.cut_short && clip.sound)
                out.push_back({true, name + ": cut short by the end of the data"});
            else if (clip.cut_short)
                out.push_back({true, name + ": the data end in it; the editor keeps the clip "
                                            "without sound"});
            else if (clip.present && !clip.sound)
                out.push_back({true, name + ": its sound does not read; the editor keeps the "
                                            "clip without sound"});
            else if (!clip.present)
                out.push_back({false, name + ": stored without sound"});
            else if (images && clip.image_differs) {
                out.push_back({false, name + ": its image holds more than the editor "
                                             "writes; its next save writes the sound alone"});
            }
        }
    }
    if (reading.data_ended)
        out.push_back({true, "the data end early: the stream is damaged or cut short"});
    if (reading.unread_bytes > 0)
        out.push_back({true, std::to_string(reading.unread_bytes) +
                                 " bytes follow what the editor reads and are dropped"});
    return out;
}

// Whether any finding is a loss.
bool has_loss(const std::vector<FINDING> &findings)
{
    return std::any_of(findings.begin(), findings.end(), [](const FINDING &f) { return f.loss; });
}

// Loads file for a change: only a file that reads whole, since saving it again would lose
// the rest. Returns null after saying why.
COMMENTARY *load_for_change(const std::string &file)
{
    if (refuse_special(file)) return nullptr;
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, 0));
    if (!commentary) {
        fail_unread(file);
        return nullptr;
    }
    if (has_loss(findings_of(reading, false))) {
        fail(file, "does not read whole (see 'tarvo-commentary check'); nothing written");
        return nullptr;
    }
    return commentary.release();
}

// Saves commentary to file with the editor's save. Returns the exit status.
int save(const COMMENTARY *commentary, const std::string &file)
{
    if (!commentary_save(commentary, file.c_str()))
        return fail(file, "cannot be written; any old file there is left as it was");
    return TOOL_EXIT_OK;
}

// Says that text names no event; the usage status.
int unknown_event(const std::string &text)
{
    return fail(text,
                "no such event (give 1-10, a name such as \"Water Hazard\" or a slug such "
                "as water-hazard)",
                TOOL_EXIT_USAGE);
}

// Prints the tags of commentary, one to a line.
void print_tags(const COMMENTARY *commentary)
{
    printf("title:   %s\nauthor:  %s\ncomment: %s\n", shown(commentary->title).c_str(),
           shown(commentary->author).c_str(), shown(commentary->comment).c_str());
}

// Number, display name or slug.
int tool_event_index(const std::string &text)
{
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        if (text == std::to_string(e + 1) || text == tool_event_slug(e)) return e;
        const std::string name = event_names[e];
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
                return tolower(static_cast<unsigned char>(a)) ==
                       tolower(static_cast<unsigned char>(b));
            }))
            return e;
    }
    return -1;
}

// Lower case, hyphens for blanks.
std::string tool_event_slug(int index)
{
    std::string slug = event_names[index];
    for (char &c : slug)
        c = c == ' ' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return slug;
}

// Says that the command ran out of memory while on file.
int tool_out_of_memory(const std::string &file)
{
    return fail(file, "out of memory");
}

// Flushes standard output and tells whether everything printed reached it.
int tool_finish_output(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout))
        return fail("standard output", std::string("cannot be written: ") + strerror(errno));
    return status;
}
