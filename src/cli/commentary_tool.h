// The commands of tarvo-commentary, each on parsed arguments; each returns the exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Exit statuses: done, could not be done, the command line was wrong.
constexpr int TOOL_EXIT_OK      = 0;
constexpr int TOOL_EXIT_FAILURE = 1;
constexpr int TOOL_EXIT_USAGE   = 2;

// Tags given on the command line; a tag not given stays as it is.
struct TOOL_TAGS {
    std::optional<std::string> title, author, comment;
};

// The event index 0-9 that text names: a number 1-10, a display name in any letter case, or
// a slug such as "water-hazard". Returns -1 for anything else.
int tool_event_index(const std::string &text);
// The event's slug, its display name in lower case with hyphens for blanks.
std::string tool_event_slug(int index);

int tool_list(const std::string &file, bool json);
int tool_new(const std::string &file, const TOOL_TAGS &tags, bool force);
int tool_tags(const std::string &file, const TOOL_TAGS &tags);
int tool_add(const std::string &file, const std::string &event,
             const std::vector<std::string> &sounds);
int tool_delete(const std::string &file, const std::string &event, const std::vector<int> &clips);
int tool_extract(const std::string &file, const std::string &dir);
int tool_build(const std::string &dir, const std::string &file);
int tool_check(const std::vector<std::string> &files);

// diff: 0 for the same commentary, 1 when they differ, 2 on trouble. merge: 0 when merged
// cleanly, 1 with conflicts, 2 when nothing could be merged.
int tool_diff(const std::string &old_file, const std::string &new_file, bool as_json);
int tool_diff_text(const std::string &file);
int tool_merge(const std::string &base, const std::string &ours, const std::string &theirs,
               const std::string &out, const std::string &name);
int tool_git_setup();

// The clips a command of the levels family works on: all, those of one event, or the
// numbered clips of one event.
struct TOOL_SELECTION {
    std::string event;      // empty: every event
    std::vector<int> clips; // empty: every clip of the event(s)
};

// Options of levels.
struct TOOL_LEVELS {
    double silence   = -50; // dBFS below which a value is silence
    double tolerance = 3;   // LU from the file's median beyond which a clip is an outlier
};

// Options of normalize.
struct TOOL_NORMALIZE {
    double target    = -16; // LUFS
    double true_peak = -1;  // dBTP that no gain may push a clip past
    bool no_dither   = false;
    bool dry_run     = false;
};

// Options of trim.
struct TOOL_TRIM {
    double silence = -50; // dBFS below which a value is silence
    double keep    = 30;  // ms of silence kept at either end
    bool dry_run   = false;
};

int tool_levels(const std::string &file, const TOOL_SELECTION &selection,
                const TOOL_LEVELS &options, bool as_json);
int tool_normalize(const std::string &file, const TOOL_SELECTION &selection,
                   const TOOL_NORMALIZE &options);
int tool_trim(const std::string &file, const TOOL_SELECTION &selection, const TOOL_TRIM &options);

// Says that the command ran out of memory while on file; the failure status.
int tool_out_of_memory(const std::string &file);
// Flushes standard output; status, or the failure status when what was printed did not all
// reach it (a full disk, a closed pipe).
int tool_finish_output(int status);
