// The commands that read: list and check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "cli/tool_common.h"

namespace {

// The peak level of spl in dBFS; minus infinity for silence.
double peak_dbfs(const SAMPLE *spl)
{
    // Each channel's value counts on its own: a stereo clip of len frames holds 2 * len values.
    const size_t values = spl->len * (spl->stereo ? 2 : 1);
    int peak = 0, full = spl->bits == 8 ? 128 : 32768;
    for (size_t i = 0; i < values; i++) {
        // Allegro stores samples unsigned, so 8-bit values are centred on 128 and 16-bit ones on
        // 32768; subtracting the centre makes them signed, and full is the size of the most
        // negative value, so a 16-bit 0 gives v = -32768 and a peak of exactly 0 dBFS.
        const int v = spl->bits == 8 ? static_cast<const unsigned char *>(spl->data)[i] - 128
                                     : static_cast<const unsigned short *>(spl->data)[i] - 32768;
        peak        = std::max(peak, std::abs(v));
    }
    // A peak of 16384 in a 16-bit clip gives 20 * log10(0.5), about -6.0 dBFS.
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
            // Clip numbers start at 1, as the text listing shows them; clips without sound carry
            // only number and sound.
            json clip         = {{"number", i + 1}, {"sound", spl != nullptr}};
            if (spl) {
                const double peak = peak_dbfs(spl);
                clip["channels"]  = spl->stereo ? 2 : 1;
                clip["bits"]      = spl->bits;
                clip["rate"]      = spl->freq;
                clip["frames"]    = spl->len;
                // A rate of 0 would divide by zero, so such a clip reports 0 seconds.
                clip["seconds"]   = spl->freq > 0 ? static_cast<double>(spl->len) / spl->freq : 0;
                // JSON has no infinity, so a silent clip's peak is stored as null, which tool_list
                // prints as -inf.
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

} // namespace

// Prints the tags and every event's clips, as text or as one JSON document.
int tool_list(const std::string &file, bool as_json)
{
    if (refuse_special(file)) return TOOL_EXIT_FAILURE;
    COMMENTARY_PTR commentary(commentary_load(file.c_str()));
    if (!commentary) return fail_unread(file);

    // The text listing is printed from the same JSON document, so both forms report the same
    // values.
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

// Reads every file as the editor would and reports what it would drop, cut or rewrite. Each
// file is read on its own: one that does not fit in memory is reported and the next one read.
int tool_check(const std::vector<std::string> &files)
{
    int status = TOOL_EXIT_OK;
    for (const std::string &file : files) {
        // A refused file marks the result as failed but does not stop the remaining files.
        if (refuse_special(file)) {
            status = TOOL_EXIT_FAILURE;
            continue;
        }
        // The catch covers the whole reading: when one file's data does not fit in memory, the
        // destructors free what was read, the file is reported, and the loop goes on.
        try {
            COMMENTARY_READING reading;
            COMMENTARY_PTR commentary(
                commentary_read(file.c_str(), &reading, COMMENTARY_IMAGES_DIFFERENT));
            if (!commentary) {
                status = fail_unread(file);
                continue;
            }
            const std::vector<FINDING> findings = findings_of(reading, true);
            for (const FINDING &f : findings)
                printf("%s: %s%s\n", shown(file).c_str(), f.loss ? "" : "note: ", f.text.c_str());
            // Only a loss makes the file fail; a file with notes alone still reads whole.
            if (has_loss(findings)) {
                printf("%s: does not read whole\n", shown(file).c_str());
                status = TOOL_EXIT_FAILURE;
            } else {
                printf("%s: reads whole\n", shown(file).c_str());
            }
        } catch (const std::bad_alloc &) {
            status = fail(file, "out of memory");
        }
    }
    // The result is TOOL_EXIT_OK only when every file was read whole; any failed file makes it a
    // failure.
    return status;
}
