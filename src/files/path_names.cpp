// Names of user paths: the extension and the folder of a path, worked out on whole strings.
#include "files/path_names.h"

// Finds the extension as Allegro's replace_extension does: scanning back from the end to the
// first '.' or '/'; a '.' found there starts the extension, anything else means none.
std::string path_with_extension(const std::string &path, const char *extension)
{
    const size_t stop = path.find_last_of("./");
    size_t end        = path.size();

    if (stop != std::string::npos && path[stop] == '.') end = stop;
    return path.substr(0, end) + "." + extension;
}
