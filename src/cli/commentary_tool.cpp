// The commands of tarvo-commentary: list, new, tags, add, delete, extract, build, check.
//
// Every command reads with the editor's reader and writes with the editor's atomic save, so
// a file is either the old one or the whole new one. Commands that change a file refuse one
// that does not read whole, since saving it would lose what the reading dropped.
#include "cli/commentary_tool.h"

#include <allegro.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "import/sound_import.h"
#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "platform/file_access.h"
#include "sound/packfile_path.h"
#include "sound/wav_codec.h"

#ifdef _WIN32
#include <io.h>
#define tool_isatty _isatty
#else
#include <unistd.h>
#define tool_isatty isatty
#endif

using json = nlohmann::ordered_json;

namespace {

// The name of the layout file inside an extracted folder.
constexpr char LAYOUT_FILE[] = "commentary.json";

// Seconds a command runs before its progress bar shows.
constexpr double PROGRESS_DELAY = 1.0;

// Releases a commentary until it is handed over.
struct COMMENTARY_DESTROYER {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using COMMENTARY_PTR = std::unique_ptr<COMMENTARY, COMMENTARY_DESTROYER>;

// One thing a reading met: a loss (the editor drops or cuts something) or a note.
struct FINDING {
    bool loss;
    std::string text;
};

// The tags by place, as the command line and the layout file name them.
const char *const tag_names[3] = {"title", "author", "comment"};

// Clears the progress bar's line, if one is drawn, before a message.
void clear_progress_line();

// Prints a message about file on standard error and gives the failure status.
int fail(const std::string &file, const std::string &reason, int status = TOOL_EXIT_FAILURE)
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

// The tags given on the command line, by place.
const std::optional<std::string> &given_tag(const TOOL_TAGS &tags, int i)
{
    return i == 0 ? tags.title : i == 1 ? tags.author : tags.comment;
}

// Text as JSON, with bytes that are not UTF-8 replaced.
std::string json_text(const json &j, int indent = -1)
{
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// Whether text is valid UTF-8 (JSON can carry it unchanged).
bool valid_utf8(const std::string &text)
{
    const json j = text;
    return json_text(j) == j.dump(-1, ' ', false, json::error_handler_t::ignore);
}

// The file system's path for a UTF-8 path.
std::filesystem::path native_path(const std::string &path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Reads the whole file at path into bytes. Returns false when it cannot be read.
bool read_file_bytes(const std::string &path, std::vector<unsigned char> *bytes)
{
    PACKFILE_PTR f(pack_fopen_path(path.c_str(), F_READ));
    if (!f) return false;
    unsigned char piece[65536];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f.get())) > 0)
        bytes->insert(bytes->end(), piece, piece + n);
    return !pack_ferror(f.get());
}

// Writes bytes as the file at path through the atomic replacement. Returns 1 on success.
int write_file_bytes(const std::string &path, const void *bytes, size_t size)
{
    return replace_file(path.c_str(), [bytes, size](int fd) {
        PACKFILE *f = pack_fdopen_owned(fd, F_WRITE);
        if (!f) return 0;
        int ok =
            size == 0 || pack_fwrite(bytes, static_cast<long>(size), f) == static_cast<long>(size);
        if (!pack_fclose_checked(f)) ok = 0;
        return ok;
    });
}

// Packfile calls that collect written bytes in a vector.
int memory_fclose(void *)
{
    return 0;
}
int memory_getc(void *)
{
    return EOF;
}
int memory_ungetc(int, void *)
{
    return EOF;
}
long memory_fread(void *, long, void *)
{
    return 0;
}
int memory_putc(int c, void *userdata)
{
    static_cast<std::vector<unsigned char> *>(userdata)->push_back(static_cast<unsigned char>(c));
    return c;
}
long memory_fwrite(const void *p, long n, void *userdata)
{
    auto *bytes = static_cast<const unsigned char *>(p);
    static_cast<std::vector<unsigned char> *>(userdata)->insert(
        static_cast<std::vector<unsigned char> *>(userdata)->end(), bytes, bytes + n);
    return n;
}
int memory_fseek(void *, int)
{
    return -1;
}
int memory_feof(void *)
{
    return 0;
}
int memory_ferror(void *)
{
    return 0;
}
// clang-format off
PACKFILE_VTABLE memory_vtable = {
    memory_fclose, memory_getc,  memory_ungetc, memory_fread, memory_putc,
    memory_fwrite, memory_fseek, memory_feof,   memory_ferror,
};
// clang-format on

// The WAV image that the editor writes for spl.
std::vector<unsigned char> image_of(SAMPLE *spl)
{
    std::vector<unsigned char> bytes;
    if (PACKFILE_PTR f{pack_fopen_vtable(&memory_vtable, &bytes)}) write_sample_wav(spl, f.get());
    return bytes;
}

// Shows how far a long command has come, on standard error when it is a terminal, once the
// command has run for more than a second: a bar over the counted steps of the current phase,
// or the seconds spent in a phase that cannot be counted (unpacking or saving the file).
class PROGRESS {
  public:
    // Starts the clock, and the drawing when standard error is a terminal.
    explicit PROGRESS(const char *command)
        : command_(command), start_(std::chrono::steady_clock::now())
    {
        if (tool_isatty(2)) drawer_ = std::thread([this] { draw_until_stopped(); });
        active = this;
    }
    // Stops the drawing and clears the line when one was drawn.
    ~PROGRESS()
    {
        active = nullptr;
        if (!drawer_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        drawer_.join();
        if (shown_) fprintf(stderr, "\r%*s\r", 72, "");
    }
    // Begins a phase of total steps (0 when they cannot be counted).
    void phase(const char *what, size_t total)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        what_        = what;
        total_       = total;
        done_        = 0;
        phase_start_ = std::chrono::steady_clock::now();
    }
    // Clears the line when the bar is drawn; the next drawing starts it again.
    void clear_line()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shown_) fprintf(stderr, "\r%*s\r", 72, "");
        shown_ = false;
    }
    // The progress of the running command, if any.
    static PROGRESS *active;
    // Reports that done steps of the phase are over.
    void step(size_t done)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = done;
    }

  private:
    // Redraws the line ten times a second until the command ends.
    void draw_until_stopped()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; })) {
            const auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - start_).count() < PROGRESS_DELAY || !what_)
                continue;
            char line[128];
            if (total_ > 0) {
                const int width  = 30;
                const int filled = static_cast<int>(width * done_ / total_);
                snprintf(line, sizeof(line), "%s: %s [%.*s%*s] %zu/%zu", command_, what_, filled,
                         "##############################", width - filled, "", done_, total_);
            } else {
                snprintf(line, sizeof(line), "%s: %s %.1f s", command_, what_,
                         std::chrono::duration<double>(now - phase_start_).count());
            }
            fprintf(stderr, "\r%-72s", line);
            fflush(stderr);
            shown_ = true;
        }
    }

    const char *command_;
    std::chrono::steady_clock::time_point start_, phase_start_;
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    const char *what_ = nullptr;
    size_t total_ = 0, done_ = 0;
    bool stopped_ = false, shown_ = false;
    std::thread drawer_;
};

PROGRESS *PROGRESS::active = nullptr;

// Clears the running command's progress line.
void clear_progress_line()
{
    if (PROGRESS::active) PROGRESS::active->clear_line();
}

// "Finish Good, Voice 3": a clip as the editor shows it.
std::string clip_name(int event, int clip)
{
    return std::string(event_names[event]) + ", Voice " + std::to_string(clip + 1);
}

// What the reading of a file met, losses first in the order of the stream. With images,
// clips whose stored image holds more than the editor writes are noted as well.
std::vector<FINDING> findings_of(const COMMENTARY_READING &reading, const COMMENTARY *commentary,
                                 bool images)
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
            else if (images) {
                const std::vector<unsigned char> own =
                    image_of(commentary->events[e].voices[i].sample);
                if (own != clip.image)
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
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, 0));
    if (!commentary) {
        fail(file, "not a commentary file, or it cannot be read");
        return nullptr;
    }
    if (has_loss(findings_of(reading, commentary.get(), false))) {
        fail(file, "does not read whole (see 'tarvo-commentary check'); nothing written");
        return nullptr;
    }
    return commentary.release();
}

// Sets the given tags on commentary. Returns false after saying which tag is too long.
bool set_tags(COMMENTARY *commentary, const TOOL_TAGS &tags, const std::string &file)
{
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
    }
    for (int i = 0; i < 3; i++) {
        const std::optional<std::string> &tag = given_tag(tags, i);
        int size;
        char *field = tag_field(commentary, i, &size);
        if (!tag) continue;
        memset(field, 0, size);
        memcpy(field, tag->data(), tag->size());
    }
    return true;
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

// The peak level of spl in dBFS; minus infinity for silence.
double peak_dbfs(const SAMPLE *spl)
{
    const size_t values = spl->len * (spl->stereo ? 2 : 1);
    int peak = 0, full = spl->bits == 8 ? 128 : 32768;
    for (size_t i = 0; i < values; i++) {
        const int v = spl->bits == 8 ? static_cast<const unsigned char *>(spl->data)[i] - 128
                                     : static_cast<const unsigned short *>(spl->data)[i] - 32768;
        peak        = std::max(peak, std::abs(v));
    }
    return peak == 0 ? -INFINITY : 20.0 * std::log10(static_cast<double>(peak) / full);
}

// The tags and clips of commentary as one JSON document.
json list_json(const std::string &file, const COMMENTARY *commentary)
{
    json doc    = {{"file", file},
                   {"title", commentary->title},
                   {"author", commentary->author},
                   {"comment", commentary->comment}};
    json events = json::array();
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        const COMMENTARY_EVENT &event = commentary->events[e];
        json clips                    = json::array();
        for (int i = 0; i < event.voice_count; i++) {
            const SAMPLE *spl = event.voices[i].sample;
            json clip         = {{"number", i + 1}, {"sound", spl != nullptr}};
            if (spl) {
                const double peak = peak_dbfs(spl);
                clip["channels"]  = spl->stereo ? 2 : 1;
                clip["bits"]      = spl->bits;
                clip["rate"]      = spl->freq;
                clip["frames"]    = spl->len;
                clip["seconds"]   = spl->freq > 0 ? static_cast<double>(spl->len) / spl->freq : 0;
                clip["peak_dbfs"] = std::isinf(peak) ? json(nullptr) : json(peak);
            }
            clips.push_back(clip);
        }
        events.push_back({{"number", e + 1},
                          {"name", event_names[e]},
                          {"slug", tool_event_slug(e)},
                          {"clips", clips}});
    }
    doc["events"] = events;
    return doc;
}

// Prints the tags of commentary, one to a line.
void print_tags(const COMMENTARY *commentary)
{
    printf("title:   %s\nauthor:  %s\ncomment: %s\n", commentary->title, commentary->author,
           commentary->comment);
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
        }
        // The field as stored, bytes behind the text included, while the text is unchanged.
        const std::string raw_key = std::string(name) + "_field";
        std::vector<char> raw;
        if (layout.contains(raw_key) && layout[raw_key].is_string() &&
            bytes_of_hex(layout[raw_key].get<std::string>(), &raw) &&
            raw.size() == static_cast<size_t>(size) && memchr(raw.data(), 0, size) &&
            json_text(json(std::string(raw.data()))) == json_text(json(text))) {
            memcpy(field, raw.data(), size);
            continue;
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

} // namespace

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

// Prints the tags and every event's clips, as text or as one JSON document.
int tool_list(const std::string &file, bool as_json)
{
    COMMENTARY_PTR commentary(commentary_load(file.c_str()));
    if (!commentary) return fail(file, "not a commentary file, or it cannot be read");

    const json doc = list_json(file, commentary.get());
    if (as_json) {
        printf("%s\n", json_text(doc, 2).c_str());
        return TOOL_EXIT_OK;
    }
    print_tags(commentary.get());
    for (const json &event : doc["events"]) {
        printf("%2d %s (%s): %zu clip%s\n", event["number"].get<int>(),
               event["name"].get<std::string>().c_str(), event["slug"].get<std::string>().c_str(),
               event["clips"].size(), event["clips"].size() == 1 ? "" : "s");
        for (const json &clip : event["clips"]) {
            if (!clip["sound"]) {
                printf("   Voice %d  no sound\n", clip["number"].get<int>());
                continue;
            }
            char level[32];
            if (clip["peak_dbfs"].is_null())
                snprintf(level, sizeof(level), "-inf");
            else
                snprintf(level, sizeof(level), "%.1f", clip["peak_dbfs"].get<double>());
            printf("   Voice %d  %s  %d bits  %d Hz  %.3f s  %s dBFS\n", clip["number"].get<int>(),
                   clip["channels"] == 2 ? "stereo" : "mono", clip["bits"].get<int>(),
                   clip["rate"].get<int>(), clip["seconds"].get<double>(), level);
        }
    }
    return TOOL_EXIT_OK;
}

// Writes an empty commentary with the given tags; an existing file only with force.
int tool_new(const std::string &file, const TOOL_TAGS &tags, bool force)
{
    if (!force) {
        const int fd = file_descriptor_open(file.c_str(), 0);
        if (fd >= 0) {
            file_descriptor_close(fd);
            return fail(file, "already exists (--force replaces it); nothing written");
        }
    }
    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return fail(file, "out of memory");
    if (!set_tags(commentary.get(), tags, file)) return TOOL_EXIT_FAILURE;
    return save(commentary.get(), file);
}

// Prints the tags, or sets those given and saves.
int tool_tags(const std::string &file, const TOOL_TAGS &tags)
{
    if (!tags.title && !tags.author && !tags.comment) {
        COMMENTARY_PTR commentary(commentary_load(file.c_str()));
        if (!commentary) return fail(file, "not a commentary file, or it cannot be read");
        print_tags(commentary.get());
        return TOOL_EXIT_OK;
    }
    COMMENTARY_PTR commentary(load_for_change(file));
    if (!commentary) return TOOL_EXIT_FAILURE;
    if (!set_tags(commentary.get(), tags, file)) return TOOL_EXIT_FAILURE;
    return save(commentary.get(), file);
}

// Appends the sounds to the event in the order given; nothing is written when any is refused.
int tool_add(const std::string &file, const std::string &event_text,
             const std::vector<std::string> &sounds)
{
    const int e = tool_event_index(event_text);
    if (e < 0) return unknown_event(event_text);
    COMMENTARY_PTR commentary(load_for_change(file));
    if (!commentary) return TOOL_EXIT_FAILURE;

    COMMENTARY_EVENT &event = commentary->events[e];
    if (event.voice_count + sounds.size() > COMMENTARY_MAX_VOICES)
        return fail(file, std::string(event_names[e]) + " would hold " +
                              std::to_string(event.voice_count + sounds.size()) +
                              " clips, more than 64; nothing written");

    std::vector<SAMPLE_PTR> samples;
    bool refused = false;
    PROGRESS progress("add");
    progress.phase("reading sounds", sounds.size());
    for (const std::string &sound : sounds) {
        std::string reason;
        samples.emplace_back(sound_import(sound.c_str(), &reason));
        if (!samples.back()) refused = fail(sound, reason);
        progress.step(samples.size());
    }
    if (refused) return fail(file, "nothing written");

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
    const std::set<int> doomed(clips.begin(), clips.end());
    for (int n : doomed) {
        if (n < 1 || n > event.voice_count)
            return fail(file, std::string(event_names[e]) + " has " +
                                  std::to_string(event.voice_count) + " clips; there is no Voice " +
                                  std::to_string(n) + "; nothing written");
    }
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

// Writes the layout file and every clip's image as stored into dir.
int tool_extract(const std::string &file, const std::string &dir)
{
    PROGRESS progress("extract");
    progress.phase("unpacking", 0);
    COMMENTARY_READING reading;
    COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, 1));
    if (!commentary) return fail(file, "not a commentary file, or it cannot be read");
    const std::vector<FINDING> findings = findings_of(reading, commentary.get(), false);
    if (has_loss(findings)) {
        for (const FINDING &f : findings)
            if (f.loss) fail(file, f.text);
        fail(file, "the extract holds what the editor keeps of it");
    }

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
        const COMMENTARY_EVENT &event = commentary->events[e];
        json clips                    = json::array();
        for (int i = 0; i < event.voice_count; i++) {
            SAMPLE *spl = event.voices[i].sample;
            if (!spl) {
                clips.push_back(nullptr);
                continue;
            }
            // The image as stored; one that the data cut short as the editor holds it.
            const COMMENTARY_CLIP_READING &clip    = reading.events[e].clips[i];
            const std::vector<unsigned char> image = clip.cut_short ? image_of(spl) : clip.image;
            const std::string name                 = clip_file(e, i);
            const std::string path                 = dir + "/" + name;
            std::error_code error;
            std::filesystem::create_directories(native_path(path).parent_path(), error);
            if (error) return fail(path, "cannot make the folder: " + error.message());
            if (!write_file_bytes(path, image.data(), image.size()))
                return fail(path, "cannot be written");
            clips.push_back(name);
            progress.step(++done);
        }
        events.push_back(
            {{"event", tool_event_slug(e)}, {"name", event_names[e]}, {"clips", clips}});
    }
    layout["events"]         = events;
    const std::string text   = json_text(layout, 2) + "\n";
    const std::string target = dir + "/" + LAYOUT_FILE;
    std::error_code error;
    std::filesystem::create_directories(native_path(dir), error);
    if (!write_file_bytes(target, text.data(), text.size()))
        return fail(target, "cannot be written");
    return TOOL_EXIT_OK;
}

// Reads an extracted folder back into a commentary file, in the order its layout gives.
int tool_build(const std::string &dir, const std::string &file)
{
    PROGRESS progress("build");
    const std::string where = dir + "/" + LAYOUT_FILE;
    std::vector<unsigned char> bytes;
    if (!read_file_bytes(where, &bytes)) return fail(where, "cannot be read");
    const json layout = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (layout.is_discarded() || !layout.is_object())
        return fail(where, "not a JSON object as extract writes it");

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return fail(file, "out of memory");
    if (!tags_from_layout(commentary.get(), layout, where)) return TOOL_EXIT_FAILURE;

    // Every event once, every clip a file name or null; sizes first, sounds after.
    const json events = layout.value("events", json::array());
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

// Reads every file as the editor would and reports what it would drop, cut or rewrite.
int tool_check(const std::vector<std::string> &files)
{
    int status = TOOL_EXIT_OK;
    for (const std::string &file : files) {
        COMMENTARY_READING reading;
        COMMENTARY_PTR commentary(commentary_read(file.c_str(), &reading, 1));
        if (!commentary) {
            status = fail(file, "not a commentary file, or it cannot be read");
            continue;
        }
        const std::vector<FINDING> findings = findings_of(reading, commentary.get(), true);
        for (const FINDING &f : findings)
            printf("%s: %s%s\n", file.c_str(), f.loss ? "" : "note: ", f.text.c_str());
        if (has_loss(findings)) {
            printf("%s: does not read whole\n", file.c_str());
            status = TOOL_EXIT_FAILURE;
        } else {
            printf("%s: reads whole\n", file.c_str());
        }
    }
    return status;
}
