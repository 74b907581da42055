// File choosers and filter lists.
#include "files/file_chooser.h"

FILE_FILTER_LIST *commentary_filters = nullptr;
FILE_FILTER_LIST *sound_filters = nullptr;

// Not written yet: the lists exist but hold nothing, and no file is ever chosen.
#include <cstdlib>
FILE_FILTER_LIST *file_filter_list_create()
{
    return static_cast<FILE_FILTER_LIST *>(calloc(1, sizeof(FILE_FILTER_LIST)));
}
int file_filter_list_add(FILE_FILTER_LIST *, const char *, const char *, int) { return 0; }
char *select_file(int, const char *, const char *, FILE_FILTER_LIST *) { return nullptr; }
