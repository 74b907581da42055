// Opening a packfile by a user's path, whatever its length or characters.
//
// The file is opened by the platform layer and its descriptor handed to Allegro's
// _pack_fdopen, which pack_fopen itself uses once it has opened a file by name.
#include "packfile/packfile_path.h"

#include <allegro/internal/aintern.h>
#include <cerrno>
#include <cstring>

#include "platform/file_access.h"

namespace {

// Whether mode opens a file for writing.
bool writing_mode(const char *mode)
{
    return strchr(mode, 'w') || strchr(mode, 'W');
}

} // namespace

// Opens the file through the platform layer and wraps its descriptor.
PACKFILE *pack_fopen_path(const char *path, const char *mode)
{
    if (!path || !mode) return nullptr;
    const int fd = file_descriptor_open(path, writing_mode(mode));
    if (fd < 0) return nullptr;
    return pack_fdopen_owned(fd, mode);
}

// Allegro closes the descriptor itself on one failure only: a file read packed that holds no
// packed stream, reported as EDOM. Every other failure leaves it open.
PACKFILE *pack_fdopen_owned(int fd, const char *mode)
{
    if (allegro_errno) *allegro_errno = 0;
    PACKFILE *f = _pack_fdopen(fd, mode);
    if (!f && !(allegro_errno && *allegro_errno == EDOM)) file_descriptor_close(fd);
    return f;
}
