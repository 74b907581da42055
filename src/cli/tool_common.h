// What the commands of tarvo-commentary share: messages, the commentary by its fields, JSON
// text, terminals, what a reading met and the loading and saving of files.
#pragma once

#include <allegro.h>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commentary_tool.h"
#include "commentary/commentary.h"
#include "commentary/commentary_file.h"

using json = nlohmann::ordered_json;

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
extern const char *const tag_names[3];

// Prints a message about file on standard error and gives the failure status.
int fail(const std::string &file, const std::string &reason, int status = TOOL_EXIT_FAILURE);
// The field of commentary that holds tag i, with its size.
char *tag_field(COMMENTARY *commentary, int i, int *size);
// Text as JSON, with bytes that are not UTF-8 replaced.
std::string json_text(const json &j, int indent = -1);
// Says why file could not be read as a commentary, the system's reason when it cannot even be
// opened, and gives the failure status.
int fail_unread(const std::string &file);
// Whether text is valid UTF-8 (JSON can carry it unchanged).
bool valid_utf8(const std::string &text);
// Says that file is no regular file, when it is not, and gives the failure status; 0 for a
// regular file (or none, which the reading then reports).
int refuse_special(const std::string &file);
// Text for standard output: as it is into a pipe or a file, with control characters shown as
// \xHH on a terminal.
std::string shown(const std::string &text);
// The file system's path for a UTF-8 path.
std::filesystem::path native_path(const std::string &path);
// "Finish Good, Voice 3": a clip as the editor shows it.
std::string clip_name(int event, int clip);
// What the reading of a file met, losses first in the order of the stream; with images, the
// clips whose stored image holds more than the editor writes as well.
std::vector<FINDING> findings_of(const COMMENTARY_READING &reading, bool images);
// Whether any finding is a loss.
bool has_loss(const std::vector<FINDING> &findings);
// Loads file for a change: only a file that reads whole. Returns null after saying why.
COMMENTARY *load_for_change(const std::string &file);
// Saves commentary to file with the editor's save. Returns the exit status.
int save(const COMMENTARY *commentary, const std::string &file);
// Says that text names no event; the usage status.
int unknown_event(const std::string &text);
// Prints the tags of commentary, one to a line.
void print_tags(const COMMENTARY *commentary);
