// Names of user paths: the extension and the folder of a path, worked out on whole strings.
#include "files/path_names.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Longest name Allegro's file functions pass on uncut (their conversion buffers, terminator
// included).
constexpr size_t ALLEGRO_NAME_SIZE = 1024;

} // namespace

// Finds the extension as Allegro's replace_extension does: scanning back from the end to the
// first '.' or '/'; a '.' found there starts the extension, anything else means none.
std::string path_with_extension(const std::string &path, const char *extension)
{
    const size_t stop = path.find_last_of("./");
    size_t end        = path.size();

    if (stop != std::string::npos && path[stop] == '.') end = stop;
    return path.substr(0, end) + "." + extension;
}

// Cuts path at its last slash; the slash of the root stays with the folder.
int split_path(const std::string &path, std::string *folder, std::string *leaf)
{
    const size_t slash = path.rfind('/');

    if (slash == std::string::npos) {
        folder->assign(1, '.');
        *leaf = path;
    } else {
        *folder = path.substr(0, slash == 0 ? 1 : slash);
        *leaf   = path.substr(slash + 1);
    }
    return !leaf->empty();
}

// Keeps a short path as it is; opens the folder of a long one and names the file inside the
// folder's descriptor, which no path length limits but the file's own name.
SHORT_PATH_NAME::SHORT_PATH_NAME(const std::string &path)
{
    if (path.size() < ALLEGRO_NAME_SIZE) {
        name_ = path;
        ok_   = true;
        return;
    }

    std::string folder, leaf;
    if (!split_path(path, &folder, &leaf) || leaf.size() > NAME_MAX) return;
    folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return;

    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d/", folder_fd_);
    name_ = name + leaf;
    ok_   = true;
}

// Closes the folder's descriptor, if one was opened.
SHORT_PATH_NAME::~SHORT_PATH_NAME()
{
    if (folder_fd_ >= 0) close(folder_fd_);
}
