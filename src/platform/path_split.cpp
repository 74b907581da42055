// The folder and the last component of a path.
#include "platform/path_split.h"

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
