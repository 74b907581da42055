// The recovery journal's files on a POSIX system.
//
// The folder follows the XDG base directories: $XDG_STATE_HOME, or ~/.local/state, and in it
// tarvo-commentary-editor/recovery, made with mode 0700. A journal is held with flock, which
// the system lets go when the process dies. A new journal is made under a passing name,
// held, and only then given its own name, so that an editor looking for journals never finds
// one that is not yet held. Every change of a folder's names is flushed with the folder.
#include "platform/journal_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct JOURNAL_FILE {
    int fd;
    std::string path;
};

namespace {

// Suffix of the passing name a new journal has until it is held.
constexpr char NEW_SUFFIX[] = ".new";

// Makes folder where missing, with the folders above it, each with access for the user alone.
// Returns 0 when it is not a folder in the end.
int make_folder(const std::string &folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folder(folder.substr(0, slash))) return 0;
    if (mkdir(folder.c_str(), 0700) == 0) return 1;
    return errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of path ("." for a bare name).
std::string folder_of(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the names of the folder that holds path to the disk.
void sync_folder_of(const std::string &path)
{
    const int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Renames from to to, unless a file named to exists. Returns 0 when nothing was renamed.
int rename_without_replacing(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system that can't promise that: a hard link is made only under a free name.
    if (link(from.c_str(), to.c_str()) != 0) return 0;
    unlink(from.c_str());
    return 1;
}

// Whether the file open as fd is still the one that path names.
bool still_named(int fd, const std::string &path)
{
    struct stat open_file, named;
    return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

} // namespace

// $XDG_STATE_HOME when it is an absolute path (the only kind the XDG rules allow), else
// $HOME/.local/state; tarvo-commentary-editor/recovery in it.
std::string journal_folder()
{
    std::string state;
    const char *xdg = getenv("XDG_STATE_HOME");
    if (xdg && xdg[0] == '/') {
        state = xdg;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/') return "";
        state = std::string(home) + "/.local/state";
    }
    while (state.size() > 1 && state.back() == '/')
        state.pop_back();
    const std::string folder = state + "/tarvo-commentary-editor/recovery";
    return make_folder(folder) ? folder : "";
}

std::string journal_folder_path(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

// The folder's entries that are plain files.
std::vector<std::string> journal_folder_names(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// A passing name that nobody holds belongs to an editor that died before it named its journal.
void journal_folder_tidy(const std::string &folder)
{
    const size_t n = sizeof(NEW_SUFFIX) - 1;
    for (const std::string &name : journal_folder_names(folder)) {
        if (name.size() <= n || name.compare(name.size() - n, n, NEW_SUFFIX) != 0) continue;
        if (JOURNAL_FILE *file = journal_file_claim(journal_folder_path(folder, name)))
            journal_file_remove(file);
    }
}

// Made and held under a passing name, then named path, which must be free.
JOURNAL_FILE *journal_file_create(const std::string &path)
{
    const std::string passing = path + NEW_SUFFIX;
    const int fd = open(passing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !rename_without_replacing(passing, path)) {
        unlink(passing.c_str());
        close(fd);
        return nullptr;
    }
    sync_folder_of(path);
    return new JOURNAL_FILE{fd, path};
}

// Held with flock when nobody holds it, and only while path still names the file held.
JOURNAL_FILE *journal_file_claim(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !still_named(fd, path)) {
        close(fd);
        return nullptr;
    }
    return new JOURNAL_FILE{fd, path};
}

int64_t journal_file_size(JOURNAL_FILE *file)
{
    struct stat st;
    return fstat(file->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t journal_file_time(JOURNAL_FILE *file)
{
    struct stat st;
    if (fstat(file->fd, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// pread until n bytes came or the file ended, again after an interrupted call.
long journal_file_read(JOURNAL_FILE *file, int64_t offset, void *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(file->fd, static_cast<char *>(p) + done, n - done,
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

// pwrite until all is written, again after an interrupted call.
int journal_file_write(JOURNAL_FILE *file, int64_t offset, const void *p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t put = pwrite(file->fd, static_cast<const char *>(p) + done, n - done,
                                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return 0;
        done += static_cast<size_t>(put);
    }
    return 1;
}

int journal_file_sync(JOURNAL_FILE *file)
{
    return fsync(file->fd) == 0;
}

int journal_file_truncate(JOURNAL_FILE *file, int64_t size)
{
    return ftruncate(file->fd, static_cast<off_t>(size)) == 0 && fsync(file->fd) == 0;
}

// Unlinked while still held, so that no other editor claims it in between.
int journal_file_remove(JOURNAL_FILE *file)
{
    const int removed = unlink(file->path.c_str()) == 0;
    if (removed) sync_folder_of(file->path);
    journal_file_close(file);
    return removed;
}

int journal_file_rename(JOURNAL_FILE *file, const std::string &new_path)
{
    const int renamed = rename_without_replacing(file->path, new_path);
    if (renamed) sync_folder_of(new_path);
    journal_file_close(file);
    return renamed;
}

void journal_file_close(JOURNAL_FILE *file)
{
    if (!file) return;
    close(file->fd);
    delete file;
}

int file_stamp(const char *path, FILE_STAMP *stamp)
{
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    stamp->size    = static_cast<int64_t>(st.st_size);
    stamp->time_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 1;
}

// Joined to the working folder when relative; the rest is kept as it stands.
std::string full_path(const char *path)
{
    if (!path || !path[0]) return "";
    if (path[0] == '/') return path;
    std::string folder(PATH_MAX, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) return "";
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return (folder == "/" ? folder : folder + "/") + path;
}

int same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string path_leaf_name(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
