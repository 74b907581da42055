// File choosers: the filter lists and select_file, the one way the user picks a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int FILE_FILTER_MAX_ENTRIES = 32;
constexpr int FILE_FILTER_TEXT_SIZE   = 256;

struct FILE_FILTER {
    char extension[FILE_FILTER_TEXT_SIZE];
    char description[FILE_FILTER_TEXT_SIZE];
};

struct FILE_FILTER_LIST {
    FILE_FILTER entries[FILE_FILTER_MAX_ENTRIES];
    int32_t count;
    int32_t default_index;
};

extern FILE_FILTER_LIST *commentary_filters;
// Add's list: WAV files first, then every sound file read, then all files.
extern FILE_FILTER_LIST *sound_filters;
// Export's list: the WAV files it writes.
extern FILE_FILTER_LIST *export_filters;

// Called as every chooser opens, when not null: the editor shows there what it has drawn, for
// the window to look right beside the chooser.
extern void (*chooser_opening)();

FILE_FILTER_LIST *file_filter_list_create();
int file_filter_list_add(FILE_FILTER_LIST *list, const char *extension, const char *description,
                         int is_default);
// Shows the Open (save zero) or Save dialog and returns the chosen path; proposed_name, when
// given and not empty, is the name the dialog offers at first (a whole path: its folder is
// where the dialog starts).
char *select_file(int save, const char *initial_path, const char *dialog_title,
                  FILE_FILTER_LIST *filters, const char *proposed_name = nullptr);

// Shows the Open dialog with several files allowed at once and puts the chosen paths, UTF-8,
// into chosen in the order the dialog gives them. Returns how many there are: zero when the
// user cancelled or the dialog failed.
int select_files(const char *initial_path, const char *dialog_title, FILE_FILTER_LIST *filters,
                 std::vector<std::string> *chosen);

// The paths of a multiple-choice answer in units units of the dialog's file buffer: one whole
// path, or a folder and the names in it, each NUL-terminated, ended by an empty text.
std::vector<std::string> chosen_paths(const uint16_t *answer, size_t units);
