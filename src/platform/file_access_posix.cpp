// Files by the user's paths on a POSIX system.
//
// A replacement never touches the old file until the new one is complete and flushed: the
// contents go to a temporary file in the same folder (a nameless one where the file system
// allows, so that a save cut short leaves nothing behind), which takes the target's place at
// the end. A name that is a symbolic link is followed to the file it names. Only where the
// folder takes no new names, but the file itself may be written, is the file written over in
// place.
#include "platform/file_access.h"
#include "platform/path_split.h"

#include <allegro.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Attempts at a temporary name that nobody else holds.
constexpr int TEMP_NAME_TRIES = 32;

// Symbolic links followed from the chosen name to the file it stands for, as many as the
// system itself follows in one path.
constexpr int LINK_HOPS_MAX = 40;

// Distinguishes the temporary files of successive saves within one process.
unsigned temp_name_counter = 0;

// Closes a file descriptor on every return path.
struct FD_GUARD {
    int fd     = -1;
    FD_GUARD() = default;
    explicit FD_GUARD(int d) : fd(d) {}
    FD_GUARD(const FD_GUARD &)            = delete;
    FD_GUARD &operator=(const FD_GUARD &) = delete;
    ~FD_GUARD()
    {
        if (fd >= 0) close(fd);
    }
    // Takes d in place of the descriptor held so far.
    void reset(int d)
    {
        if (fd >= 0) close(fd);
        fd = d;
    }
};

// The name by which the file open as fd is reached through the process's descriptor folder,
// whether or not it has a name of its own.
std::string descriptor_name(int fd)
{
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    return name;
}

// The file a replacement writes: the folder that holds it, open, and its name in that folder.
struct SAVE_TARGET {
    FD_GUARD folder;
    std::string leaf;
};

// Opens the folder named folder, relative to the folder open as at when not absolute.
int open_folder(int at, const std::string &folder)
{
    return openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Reads the text of the symbolic link leaf in the folder open as folder_fd. Returns 0 when
// it cannot be read whole.
int read_link(int folder_fd, const std::string &leaf, std::string *text)
{
    std::string buffer(PATH_MAX + 1, 0);
    const ssize_t n = readlinkat(folder_fd, leaf.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return 0;
    text->assign(buffer.data(), static_cast<size_t>(n));
    return 1;
}

// Finds the file that path stands for: the folder and name of path itself, or, while that
// name is a symbolic link, of what the link names, so that the save replaces the file and the
// link stays a link. A link that names no file yet leads to where the file is to be made.
// Returns 0 for a path that names no file or a folder that cannot be opened.
int find_target(const char *path, SAVE_TARGET *target)
{
    std::string folder;
    if (!split_path(path, &folder, &target->leaf)) return 0;
    target->folder.reset(open_folder(AT_FDCWD, folder));
    if (target->folder.fd < 0) return 0;

    for (int hops = 0;; hops++) {
        struct stat st;
        if (fstatat(target->folder.fd, target->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return 1;

        std::string text;
        if (hops == LINK_HOPS_MAX || !read_link(target->folder.fd, target->leaf, &text)) return 0;
        if (!split_path(text, &folder, &target->leaf)) return 0;
        target->folder.reset(open_folder(target->folder.fd, folder));
        if (target->folder.fd < 0) return 0;
    }
}

// A temporary name that no earlier save of this process used.
std::string temp_name()
{
    char name[64];
    snprintf(name, sizeof(name), ".tc-save-%ld-%u-%u", static_cast<long>(getpid()),
             temp_name_counter++, static_cast<unsigned>(rand()));
    return name;
}

// Creates a new, empty temporary file in the folder open as folder_fd, with the permissions
// a new file gets there. Where the file system allows, the file has no name, so that nothing
// is left behind when the process dies; *leaf is then empty. Otherwise the file gets a fresh
// name, which is set in *leaf: where the system refuses a nameless file, and where one could
// not be linked in. Returns its descriptor, or -1.
int create_temp_file(int folder_fd, std::string *leaf)
{
    int fd = openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // A nameless file is linked in through the process's descriptor folder; where /proc is
    // not mounted (a chroot, a container) it could never be, and a named one is made instead.
    if (fd >= 0 && faccessat(AT_FDCWD, descriptor_name(fd).c_str(), F_OK, 0) == 0) {
        leaf->clear();
        return fd;
    }
    if (fd >= 0)
        close(fd);
    else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return -1;

    for (int i = 0; i < TEMP_NAME_TRIES; i++) {
        const std::string name = temp_name();
        fd = openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *leaf = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the nameless file open as fd a temporary name in the folder open as folder_fd and
// sets *leaf to it. Returns 0 when no name could be given.
int link_temp_file(int folder_fd, int fd, std::string *leaf)
{
    const std::string source = descriptor_name(fd);
    for (int i = 0; i < TEMP_NAME_TRIES; i++) {
        const std::string name = temp_name();
        if (linkat(AT_FDCWD, source.c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *leaf = name;
            return 1;
        }
        if (errno != EEXIST) return 0;
    }
    return 0;
}

// Lets write fill the empty file open as fd through a descriptor of its own, then flushes the
// file to disk. Returns 0 on any failure.
int write_file(const FILE_CONTENTS_WRITER &write, int fd)
{
    const int writer_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (writer_fd < 0) return 0;
    if (!write(writer_fd)) return 0;
    return fsync(fd) == 0;
}

// Gives the file open as fd the owner and group of the file described by old where the
// process may (the group alone where only that is allowed), then its permission bits, which
// a change of owner would clear in part. Returns 0 only when the bits could not be set.
int keep_owner_and_permissions(int fd, const struct stat &old)
{
    // Where neither may be carried over, the new file stays the process's own.
    const bool carried = fchown(fd, old.st_uid, old.st_gid) == 0 ||
                         fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    static_cast<void>(carried);
    return fchmod(fd, old.st_mode & 07777) == 0;
}

// Whether the file described by old may be replaced by another one in the folder open as
// folder_fd: the folder must take new names, and in a sticky folder the file or the folder
// must be the process's own (or the process root).
bool may_replace(int folder_fd, const struct stat &old)
{
    struct stat folder;
    if (faccessat(folder_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    if (fstat(folder_fd, &folder) != 0) return false;

    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) && user != 0 && old.st_uid != user && folder.st_uid != user)
        return false;
    return true;
}

// Shows ready the finished file open (for reading too) as fd, through a descriptor of its own
// moved to the file's start (nothing reads or writes by fd's position after this).
void show_ready(const FILE_READY_HOOK &ready, int fd)
{
    if (!ready) return;
    FD_GUARD reader(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (reader.fd >= 0 && lseek(reader.fd, 0, SEEK_SET) == 0) ready(reader.fd);
}

// Writes over the existing file itself, for a file that may be written in a folder that takes
// no new names. Returns 0 on any failure, the file then being damaged.
int write_in_place(const FILE_CONTENTS_WRITER &write, const SAVE_TARGET &target,
                   const FILE_READY_HOOK &ready)
{
    FD_GUARD fd(
        openat(target.folder.fd, target.leaf.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) return 0;
    if (!write_file(write, fd.fd)) return 0;
    show_ready(ready, fd.fd);
    return 1;
}

// Puts the finished temporary file open as fd in place of the target: a nameless one is
// linked in under the target's name when there is no file of that name yet, and otherwise
// given a temporary name (set in *temp_leaf) and renamed over the target.
int put_in_place(const SAVE_TARGET &target, int fd, std::string *temp_leaf, bool exists)
{
    const int folder_fd = target.folder.fd;

    if (temp_leaf->empty()) {
        if (!exists && linkat(AT_FDCWD, descriptor_name(fd).c_str(), folder_fd, target.leaf.c_str(),
                              AT_SYMLINK_FOLLOW) == 0)
            return 1;
        if (!exists && errno != EEXIST) return 0;
        if (!link_temp_file(folder_fd, fd, temp_leaf)) return 0;
    }
    return renameat(folder_fd, temp_leaf->c_str(), folder_fd, target.leaf.c_str()) == 0;
}

// Writes a new temporary file in the target's folder and puts it in place of the target once
// it is complete and on disk. old describes the file it replaces, null when there is none.
// Returns 0, with the temporary file gone and the target untouched, on any failure.
int write_and_replace(const FILE_CONTENTS_WRITER &write, const SAVE_TARGET &target,
                      const struct stat *old, const FILE_READY_HOOK &ready)
{
    std::string temp_leaf;
    FD_GUARD temp_fd(create_temp_file(target.folder.fd, &temp_leaf));
    if (temp_fd.fd < 0) return 0;

    int ok = write_file(write, temp_fd.fd);
    if (ok && old) ok = keep_owner_and_permissions(temp_fd.fd, *old);
    if (ok) show_ready(ready, temp_fd.fd);
    if (ok) ok = put_in_place(target, temp_fd.fd, &temp_leaf, old != nullptr);
    if (!ok) {
        if (!temp_leaf.empty()) unlinkat(target.folder.fd, temp_leaf.c_str(), 0);
        return 0;
    }

    // Makes the new name durable; the file itself already is.
    fsync(target.folder.fd);
    return 1;
}

} // namespace

// File names are bytes here, and the editor's texts UTF-8, whatever the locale says: Allegro
// would otherwise read non-ASCII names as Latin-1 outside a UTF-8 locale.
void use_native_file_names()
{
    set_filename_encoding(U_UTF8);
}

namespace {

// The kind of file that st describes.
FILE_KIND kind_of(const struct stat &st)
{
    if (S_ISREG(st.st_mode)) return FILE_KIND_REGULAR;
    if (S_ISFIFO(st.st_mode)) return FILE_KIND_PIPE;
    return FILE_KIND_OTHER;
}

} // namespace

// Asks stat, which follows links and opens nothing.
FILE_KIND file_kind(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) return FILE_KIND_NONE;
    return kind_of(st);
}

// Opens without blocking, so that a pipe with no writer does not hold the open up, then lets
// reads wait again as usual.
int file_descriptor_open_any(const char *path, FILE_KIND *kind)
{
    if (!path) return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    *kind = kind_of(st);
    return fd;
}

// Opens path as it stands: the system takes names of any length up to its own limit. A reader
// gets regular files only.
int file_descriptor_open(const char *path, int write)
{
    if (!path) return -1;
    if (write) return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    FILE_KIND kind;
    const int fd = file_descriptor_open_any(path, &kind);
    if (fd >= 0 && kind != FILE_KIND_REGULAR) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Opens the file as a reader would, and a folder as the folder it is.
std::string file_open_failure(const char *path)
{
    if (!path) return strerror(ENOENT);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return strerror(errno);
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    return folder ? strerror(EISDIR) : "";
}

// Asks the system.
int file_descriptor_is_terminal(int fd)
{
    return isatty(fd);
}

// Closes fd.
void file_descriptor_close(int fd)
{
    if (fd >= 0) close(fd);
}

// Writes in pieces of at most 1 GiB, again after an interrupted call, until all is written.
int file_descriptor_write_all(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        const size_t chunk = n < (1u << 30) ? n : (1u << 30);
        const ssize_t done = write(fd, p, chunk);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return 0;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return 1;
}

// Reads once, again after an interrupted call.
long file_descriptor_read(int fd, unsigned char *p, size_t n)
{
    for (;;) {
        const ssize_t done = read(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        return static_cast<long>(done);
    }
}

// Seeks to the start.
int file_descriptor_rewind(int fd)
{
    return lseek(fd, 0, SEEK_SET) == 0;
}

// Finds the file path stands for and writes it there: by a new file put in place of the old
// one at the end, or, when the folder takes no new names but the file may be written, over the
// file itself. A file that the user may not write is left alone.
int replace_file(const char *path, const FILE_CONTENTS_WRITER &write, const FILE_READY_HOOK &ready)
{
    SAVE_TARGET target;
    if (!path || !find_target(path, &target)) return 0;

    struct stat old;
    if (fstatat(target.folder.fd, target.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return 0;
        return write_and_replace(write, target, nullptr, ready);
    }
    if (faccessat(target.folder.fd, target.leaf.c_str(), W_OK, AT_EACCESS) != 0) return 0;
    if (may_replace(target.folder.fd, old)) return write_and_replace(write, target, &old, ready);
    if (!S_ISREG(old.st_mode)) return 0;
    return write_in_place(write, target, ready);
}
