// levels, normalize and trim: the loudness, peaks and silences of every clip, measured and
// mended.
//
// The clips are measured on as many threads as the machine has cores, each clip on its own;
// what is printed and written follows the order of the file.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "cli/commentary_tool.h"
#include "cli/tool_common.h"
#include "cli/tool_progress.h"
#include "levels/clip_levels.h"

namespace {

// Silence longer than this at either end of a clip is flagged.
constexpr double FLAGGED_SILENCE_MS = 500;
// A true peak above this is flagged.
constexpr double FLAGGED_TRUE_PEAK = -1.0;
// Length of the fade where trim cuts on sound.
constexpr double TRIM_FADE_MS = 5;

// One clip that a command works on, with its levels once measured.
struct CLIP_AT {
    int event, clip;
    SAMPLE *spl;
    CLIP_LEVELS levels;
    bool measured;
};

// The clips of commentary that the selection names: all, one event's, or the numbered clips
// of one event. Returns false after saying what is wrong, with the status in *status.
bool select_clips(COMMENTARY *commentary, const TOOL_SELECTION &selection, const std::string &file,
                  std::vector<CLIP_AT> *clips, int *status)
{
    int only = -1;
    if (!selection.event.empty()) {
        only = tool_event_index(selection.event);
        if (only < 0) {
            *status = unknown_event(selection.event);
            return false;
        }
    }
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        if (only >= 0 && e != only) continue;
        const COMMENTARY_EVENT &event = commentary->events[e];
        for (int n : selection.clips)
            if (n < 1 || n > event.voice_count) {
                *status = fail(file, std::string(event_names[e]) + " has " +
                                         std::to_string(event.voice_count) +
                                         " clips; there is no Voice " + std::to_string(n));
                return false;
            }
        for (int i = 0; i < event.voice_count; i++) {
            if (!selection.clips.empty() &&
                std::find(selection.clips.begin(), selection.clips.end(), i + 1) ==
                    selection.clips.end())
                continue;
            clips->push_back({e, i, event.voices[i].sample, {}, false});
        }
    }
    return true;
}

// Measures every clip with sound, on all cores. A clip at a rate that cannot be measured is
// taken as one without sound.
void measure_all(std::vector<CLIP_AT> *clips, double silence, PROGRESS *progress)
{
    std::atomic<size_t> next{0}, done{0};
    auto work = [&] {
        for (size_t i; (i = next++) < clips->size();) {
            CLIP_AT &c = (*clips)[i];
            if (c.spl && c.spl->len > 0) c.measured = measure_clip(c.spl, silence, &c.levels);
            progress->step(++done);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < cores && t < clips->size(); t++)
        workers.emplace_back(work);
    work();
    for (std::thread &w : workers)
        w.join();
}

// A number for JSON: null for minus infinity.
json level(double value)
{
    return std::isfinite(value) ? json(std::round(value * 100) / 100) : json(nullptr);
}

// The median of values; minus infinity for none.
double median(std::vector<double> values)
{
    if (values.empty()) return -INFINITY;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A level for text: one decimal, or -inf.
std::string level_text(double value)
{
    if (!std::isfinite(value)) return "-inf";
    char text[32];
    snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

// The clip as the messages name it: "finish-good 3".
std::string clip_label(const CLIP_AT &c)
{
    return tool_event_slug(c.event) + " " + std::to_string(c.clip + 1);
}

// Loads file for a command that measures: a file that reads whole when the command will
// change it, any commentary when it only reads, with what its reading lost (as check says it)
// in *losses. Returns null after saying why.
COMMENTARY *load_for(const std::string &file, bool change, std::vector<std::string> *losses)
{
    if (change) return load_for_change(file);
    if (refuse_special(file)) return nullptr;
    COMMENTARY_READING reading;
    COMMENTARY *commentary = commentary_read(file.c_str(), &reading, 0);
    if (!commentary) {
        fail_unread(file);
        return nullptr;
    }
    for (const FINDING &f : findings_of(reading, false))
        if (f.loss) losses->push_back(f.text);
    return commentary;
}

// Ends normalize and trim: prints what was done, or would be done, to each clip and saves the
// commentary unless this was a dry run or no clip changed.
int finish_change(const COMMENTARY *commentary, const std::string &file,
                  const std::vector<std::string> &lines, bool dry_run, size_t changed,
                  PROGRESS *progress)
{
    clear_progress_line();
    for (const std::string &line : lines)
        printf("%s\n", line.c_str());
    if (dry_run) {
        printf("dry run: nothing written\n");
        return TOOL_EXIT_OK;
    }
    if (changed == 0) return TOOL_EXIT_OK;
    progress->phase("saving", 0);
    return save(commentary, file);
}

} // namespace

// Measures the selected clips and prints them with the medians and outliers; the status says
// whether anything was flagged.
int tool_levels(const std::string &file, const TOOL_SELECTION &selection,
                const TOOL_LEVELS &options, bool as_json)
{
    PROGRESS progress("levels");
    progress.phase("unpacking", 0);
    std::vector<std::string> losses;
    COMMENTARY_PTR commentary(load_for(file, false, &losses));
    if (!commentary) return TOOL_EXIT_FAILURE;
    std::vector<CLIP_AT> clips;
    int status = TOOL_EXIT_OK;
    if (!select_clips(commentary.get(), selection, file, &clips, &status)) return status;
    progress.phase("measuring", clips.size());
    measure_all(&clips, options.silence, &progress);

    // Medians of the clips whose loudness could be measured, per event and for the file.
    std::vector<double> all, per_event[COMMENTARY_EVENT_COUNT];
    for (const CLIP_AT &c : clips)
        if (c.measured && std::isfinite(c.levels.integrated_lufs)) {
            all.push_back(c.levels.integrated_lufs);
            per_event[c.event].push_back(c.levels.integrated_lufs);
        }
    const double file_median = median(all);

    json doc = {
        {"file", file}, {"silence_dbfs", options.silence}, {"tolerance_lu", options.tolerance}};
    json list = json::array(), outliers = json::array();
    // A file that does not read whole is flagged whatever its clips are: what is missing
    // from it was not measured.
    bool flagged = !losses.empty();
    for (const CLIP_AT &c : clips) {
        const CLIP_LEVELS &l = c.levels;
        json flags           = json::array();
        json entry           = {{"event", tool_event_slug(c.event)}, {"clip", c.clip + 1}};
        if (!c.measured) {
            flags.push_back("no_sound");
            entry.update({{"integrated_lufs", nullptr},
                          {"true_peak_dbtp", nullptr},
                          {"sample_peak_dbfs", nullptr},
                          {"leading_silence_ms", nullptr},
                          {"trailing_silence_ms", nullptr},
                          {"clipped_samples", nullptr},
                          {"dc_offset", nullptr},
                          {"short", nullptr},
                          {"flags", flags}});
            list.push_back(entry);
            continue;
        }
        const double from_median = l.integrated_lufs - file_median;
        if (!std::isfinite(l.integrated_lufs)) flags.push_back("silent");
        if (std::isfinite(from_median) && std::fabs(from_median) > options.tolerance) {
            flags.push_back("outlier");
            outliers.push_back({{"event", tool_event_slug(c.event)},
                                {"clip", c.clip + 1},
                                {"integrated_lufs", level(l.integrated_lufs)},
                                {"from_median_lu", level(from_median)}});
        }
        if (l.clipped_samples > 0) flags.push_back("clipping");
        if (l.leading_silence_ms > FLAGGED_SILENCE_MS) flags.push_back("leading_silence");
        if (l.trailing_silence_ms > FLAGGED_SILENCE_MS) flags.push_back("trailing_silence");
        if (l.true_peak_dbtp > FLAGGED_TRUE_PEAK) flags.push_back("true_peak");
        flagged = flagged || !flags.empty();
        entry.update({{"integrated_lufs", level(l.integrated_lufs)},
                      {"true_peak_dbtp", level(l.true_peak_dbtp)},
                      {"sample_peak_dbfs", level(l.sample_peak_dbfs)},
                      {"leading_silence_ms", std::round(l.leading_silence_ms * 10) / 10},
                      {"trailing_silence_ms", std::round(l.trailing_silence_ms * 10) / 10},
                      {"clipped_samples", l.clipped_samples},
                      {"dc_offset", std::round(l.dc_offset * 1e6) / 1e6 + 0.0},
                      {"short", l.short_clip},
                      {"flags", flags}});
        list.push_back(entry);
    }
    json event_medians = json::object();
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
        if (!per_event[e].empty()) event_medians[tool_event_slug(e)] = level(median(per_event[e]));
    doc["clips"]    = list;
    doc["medians"]  = {{"file", level(file_median)}, {"events", event_medians}};
    doc["outliers"] = outliers;
    doc["partial"]  = losses;
    doc["flagged"]  = flagged;

    clear_progress_line();
    if (as_json) {
        printf("%s\n", json_text(doc, 2).c_str());
        return flagged ? TOOL_EXIT_FAILURE : TOOL_EXIT_OK;
    }
    printf("%-20s %4s %7s %7s %7s %7s %7s %7s %9s  %s\n", "EVENT", "CLIP", "LUFS", "dBTP", "dBFS",
           "LEAD", "TRAIL", "CLIPPED", "DC", "FLAGS");
    for (const json &entry : list) {
        std::string flags;
        for (const json &f : entry["flags"])
            flags += (flags.empty() ? "" : ",") + f.get<std::string>();
        if (entry["integrated_lufs"].is_null() && entry["true_peak_dbtp"].is_null()) {
            printf("%-20s %4d %7s %7s %7s %7s %7s %7s %9s  %s\n",
                   entry["event"].get<std::string>().c_str(), entry["clip"].get<int>(), "-", "-",
                   "-", "-", "-", "-", "-", flags.c_str());
            continue;
        }
        auto number = [](const json &j) {
            return j.is_null() ? std::string("-inf") : level_text(j.get<double>());
        };
        printf("%-20s %4d %7s%s %6s %7s %7.0f %7.0f %7ld %+9.6f  %s\n",
               entry["event"].get<std::string>().c_str(), entry["clip"].get<int>(),
               number(entry["integrated_lufs"]).c_str(), entry["short"].get<bool>() ? "*" : " ",
               number(entry["true_peak_dbtp"]).c_str(), number(entry["sample_peak_dbfs"]).c_str(),
               entry["leading_silence_ms"].get<double>(),
               entry["trailing_silence_ms"].get<double>(), entry["clipped_samples"].get<long>(),
               entry["dc_offset"].get<double>(), flags.c_str());
    }
    printf("median: %s LUFS for the file", level_text(file_median).c_str());
    for (const auto &[slug, value] : event_medians.items())
        printf(", %s %s", slug.c_str(), value.is_null() ? "-inf" : level_text(value).c_str());
    printf("\n");
    for (const json &o : outliers)
        printf("outlier: %s %d at %s LUFS, %+.1f LU from the median\n",
               o["event"].get<std::string>().c_str(), o["clip"].get<int>(),
               level_text(o["integrated_lufs"].get<double>()).c_str(),
               o["from_median_lu"].get<double>());
    if (std::any_of(clips.begin(), clips.end(),
                    [](const CLIP_AT &c) { return c.measured && c.levels.short_clip; }))
        printf("* shorter than 400 ms: the loudness of the whole clip, ungated\n");
    for (const std::string &loss : losses)
        printf("%s: partial: %s\n", shown(file).c_str(), loss.c_str());
    printf("%s: %s\n", shown(file).c_str(), flagged ? "flagged" : "nothing flagged");
    return flagged ? TOOL_EXIT_FAILURE : TOOL_EXIT_OK;
}

// One gain per clip to the target, stopped at the true-peak ceiling.
int tool_normalize(const std::string &file, const TOOL_SELECTION &selection,
                   const TOOL_NORMALIZE &options)
{
    PROGRESS progress("normalize");
    progress.phase("unpacking", 0);
    COMMENTARY_PTR commentary(load_for(file, true, nullptr));
    if (!commentary) return TOOL_EXIT_FAILURE;
    std::vector<CLIP_AT> clips;
    int status = TOOL_EXIT_OK;
    if (!select_clips(commentary.get(), selection, file, &clips, &status)) return status;
    progress.phase("measuring", clips.size());
    measure_all(&clips, -50, &progress);

    progress.phase("applying gains", clips.size());
    size_t changed = 0, done = 0, refused = 0;
    std::vector<std::string> lines;
    for (CLIP_AT &c : clips) {
        progress.step(++done);
        const std::string name = clip_label(c);
        if (!c.measured) {
            lines.push_back(name + ": no sound; left alone");
            continue;
        }
        const CLIP_LEVELS &l = c.levels;
        double gain          = 0;
        bool capped          = false;
        char line[256];
        switch (normalize_gain(l, c.spl->bits, c.spl->stereo ? 2 : 1, options.target,
                               options.true_peak, &gain, &capped)) {
        case NORMALIZE_SILENT:
            lines.push_back(name + ": silent; left alone");
            continue;
        case NORMALIZE_IMPOSSIBLE:
            snprintf(line, sizeof(line),
                     "%s: measured %.1f LUFS at %.1f dBTP, which no clip can be; left alone",
                     name.c_str(), l.integrated_lufs, l.true_peak_dbtp);
            lines.push_back(line);
            refused++;
            continue;
        case NORMALIZE_DONE:
            snprintf(line, sizeof(line), "%s: %.1f LUFS%s; nothing to change", name.c_str(),
                     l.integrated_lufs, capped ? ", at the true-peak ceiling" : "");
            lines.push_back(line);
            continue;
        case NORMALIZE_GAIN:
            break;
        }
        snprintf(line, sizeof(line), "%s: %.1f LUFS, gain %+.1f dB, to %.1f LUFS%s", name.c_str(),
                 l.integrated_lufs, gain, l.integrated_lufs + gain,
                 capped ? " (under target: the true peak stops it)" : "");
        lines.push_back(line);
        if (options.dry_run) continue;
        uint64_t seed = 0x2545F4914F6CDD1Du ^ (static_cast<uint64_t>(c.event) << 32) ^ c.clip;
        apply_gain(c.spl, gain, !options.no_dither, &seed);
        changed++;
    }
    status = finish_change(commentary.get(), file, lines, options.dry_run, changed, &progress);
    if (refused > 0 && status == TOOL_EXIT_OK)
        return fail(file, std::to_string(refused) + " clip(s) not normalized: their loudness "
                                                    "could not be measured");
    return status;
}

// Cuts the silence at either end of each clip, keeping a margin and fading where it cuts on
// sound.
int tool_trim(const std::string &file, const TOOL_SELECTION &selection, const TOOL_TRIM &options)
{
    PROGRESS progress("trim");
    progress.phase("unpacking", 0);
    COMMENTARY_PTR commentary(load_for(file, true, nullptr));
    if (!commentary) return TOOL_EXIT_FAILURE;
    std::vector<CLIP_AT> clips;
    int status = TOOL_EXIT_OK;
    if (!select_clips(commentary.get(), selection, file, &clips, &status)) return status;
    progress.phase("measuring", clips.size());
    measure_all(&clips, options.silence, &progress);

    size_t changed = 0;
    std::vector<std::string> lines;
    for (CLIP_AT &c : clips) {
        const std::string name = clip_label(c);
        if (!c.measured) {
            lines.push_back(name + ": no sound; left alone");
            continue;
        }
        const CLIP_LEVELS &l = c.levels;
        const size_t frames  = c.spl->len;
        if (l.leading_frames >= frames) {
            lines.push_back(name + ": silent; left alone");
            continue;
        }
        const size_t keep  = static_cast<size_t>(std::llround(options.keep * c.spl->freq / 1000.0));
        const size_t start = l.leading_frames > keep ? l.leading_frames - keep : 0;
        const size_t end   = frames - (l.trailing_frames > keep ? l.trailing_frames - keep : 0);
        if (start == 0 && end == frames) {
            lines.push_back(name + ": nothing to cut");
            continue;
        }
        char line[256];
        snprintf(line, sizeof(line),
                 "%s: cut %.0f ms at the start and %.0f ms at the end, %.3f s to %.3f s",
                 name.c_str(), start * 1000.0 / c.spl->freq, (frames - end) * 1000.0 / c.spl->freq,
                 static_cast<double>(frames) / c.spl->freq,
                 static_cast<double>(end - start) / c.spl->freq);
        lines.push_back(line);
        if (options.dry_run) continue;
        const size_t fade = static_cast<size_t>(std::llround(TRIM_FADE_MS * c.spl->freq / 1000.0));
        SAMPLE *cut       = cut_clip(c.spl, start, end, fade);
        if (!cut) return tool_out_of_memory(file);
        destroy_sample(c.spl);
        commentary->events[c.event].voices[c.clip].sample = cut;
        changed++;
    }
    return finish_change(commentary.get(), file, lines, options.dry_run, changed, &progress);
}
