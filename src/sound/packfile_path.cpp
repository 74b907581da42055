// Opening a packfile by a user's path, whatever its length or characters.
#include "sound/packfile_path.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Longest name Allegro's pack_fopen passes on uncut (its conversion buffer, terminator
// included).
constexpr size_t ALLEGRO_NAME_SIZE = 1024;

// Whether pack_fopen would take name as it stands: short enough not to be cut, and without
// the '#' that makes Allegro look for an object inside a datafile.
bool allegro_takes_name(const char *name)
{
    return strlen(name) < ALLEGRO_NAME_SIZE && !strchr(name, '#');
}

// Whether mode opens a file for writing.
bool writing_mode(const char *mode)
{
    return strchr(mode, 'w') || strchr(mode, 'W');
}

} // namespace

// Opens path directly when Allegro takes its name as it stands, or else through the
// descriptor folder: the file is opened here, and Allegro opens the descriptor's name,
// which reaches the same file.
PACKFILE *pack_fopen_path(const char *path, const char *mode)
{
    if (!path || !mode) return nullptr;
    if (allegro_takes_name(path)) return pack_fopen(path, mode);

    const int flags = writing_mode(mode) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd    = open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;

    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    PACKFILE *f = pack_fopen(name, mode);
    close(fd);
    return f;
}
