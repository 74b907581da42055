/* A layer for tests, loaded with LD_PRELOAD, that logs every operation a program makes on the
 * files under one folder which a power cut could leave half done: the bytes of each write and
 * pwrite, fsync and fdatasync, ftruncate, rename, renameat(2), link, linkat, unlink and
 * unlinkat, with the inode each one touched. Writes to one more file, the marks file, are
 * logged as marks: the program under test says through them what its window has shown.
 *
 *   POWERCUT_ROOT   the folder whose files are logged (a real path, no symbolic links)
 *   POWERCUT_LOG    the log to write
 *   POWERCUT_MARKS  the marks file
 *
 * A log record: op (1 byte), inode (8), offset or size or mark (8, signed), length of data
 * (8), lengths of two names (4 and 4), the names (paths under the root, without it), then the
 * data of a write. Integers in the machine's order: the test reads the log on the same machine.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum { OP_WRITE = 1, OP_SYNC, OP_TRUNCATE, OP_RENAME, OP_LINK, OP_UNLINK, OP_MARK };

/* The real calls, the log's descriptor, the root and the marks file. */
static ssize_t (*real_write)(int, const void *, size_t);
static ssize_t (*real_pwrite)(int, const void *, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void *, size_t, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_ftruncate)(int, off_t);
static int (*real_rename)(const char *, const char *);
static int (*real_renameat)(int, const char *, int, const char *);
static int (*real_renameat2)(int, const char *, int, const char *, unsigned);
static int (*real_link)(const char *, const char *);
static int (*real_linkat)(int, const char *, int, const char *, int);
static int (*real_unlink)(const char *);
static int (*real_unlinkat)(int, const char *, int);
static int log_fd = -1;
static char root[PATH_MAX];
static size_t root_length;
static char marks[PATH_MAX];

/* Finds the real calls and opens the log, once. */
__attribute__((constructor)) static void start(void)
{
    real_write     = dlsym(RTLD_NEXT, "write");
    real_pwrite    = dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64  = dlsym(RTLD_NEXT, "pwrite64");
    real_fsync     = dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
    real_ftruncate = dlsym(RTLD_NEXT, "ftruncate");
    real_rename    = dlsym(RTLD_NEXT, "rename");
    real_renameat  = dlsym(RTLD_NEXT, "renameat");
    real_renameat2 = dlsym(RTLD_NEXT, "renameat2");
    real_link      = dlsym(RTLD_NEXT, "link");
    real_linkat    = dlsym(RTLD_NEXT, "linkat");
    real_unlink    = dlsym(RTLD_NEXT, "unlink");
    real_unlinkat  = dlsym(RTLD_NEXT, "unlinkat");
    const char *r = getenv("POWERCUT_ROOT"), *l = getenv("POWERCUT_LOG"),
               *m = getenv("POWERCUT_MARKS");
    if (!r || !l || !m) return;
    snprintf(root, sizeof(root), "%s/", r);
    root_length = strlen(root);
    snprintf(marks, sizeof(marks), "%s", m);
    log_fd = open(l, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

/* The path under the root that path names (from the root on), or null when it lies outside. */
static const char *under_root(const char *path)
{
    if (log_fd < 0 || strncmp(path, root, root_length) != 0) return NULL;
    return path + root_length;
}

/* The full path of an open descriptor into buffer; "" when it has none. */
static const char *fd_path(int fd, char *buffer)
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n       = readlink(link, buffer, PATH_MAX - 1);
    buffer[n > 0 ? n : 0] = 0;
    return buffer;
}

/* The full path of path taken from the folder open as dirfd into buffer. */
static const char *at_path(int dirfd, const char *path, char *buffer)
{
    if (path[0] == '/') {
        snprintf(buffer, PATH_MAX, "%s", path);
        return buffer;
    }
    char folder[PATH_MAX];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(folder, sizeof(folder))) folder[0] = 0;
    } else {
        fd_path(dirfd, folder);
    }
    snprintf(buffer, PATH_MAX, "%s/%s", folder, path);
    return buffer;
}

/* The inode of path (links followed when follow), or 0. */
static uint64_t inode_of(const char *path, int follow)
{
    struct stat st;
    return (follow ? stat(path, &st) : lstat(path, &st)) == 0 ? (uint64_t)st.st_ino : 0;
}

/* Appends one record to the log. */
static void log_op(int op, uint64_t ino, int64_t value, const char *a, const char *b,
                   const void *data, uint64_t n)
{
    unsigned char head[1 + 8 + 8 + 8 + 4 + 4];
    const uint32_t na = a ? (uint32_t)strlen(a) : 0, nb = b ? (uint32_t)strlen(b) : 0;
    head[0] = (unsigned char)op;
    memcpy(head + 1, &ino, 8);
    memcpy(head + 9, &value, 8);
    memcpy(head + 17, &n, 8);
    memcpy(head + 25, &na, 4);
    memcpy(head + 29, &nb, 4);
    real_write(log_fd, head, sizeof(head));
    if (na) real_write(log_fd, a, na);
    if (nb) real_write(log_fd, b, nb);
    if (n) real_write(log_fd, data, n);
}

/* Logs the n bytes just written at offset to fd, or a mark written to the marks file. */
static void log_write(int fd, const void *p, ssize_t n, int64_t offset)
{
    char path[PATH_MAX];
    if (log_fd < 0 || n <= 0) return;
    fd_path(fd, path);
    if (strcmp(path, marks) == 0) {
        char text[24] = "";
        memcpy(text, p, (size_t)n < sizeof(text) - 1 ? (size_t)n : sizeof(text) - 1);
        log_op(OP_MARK, 0, atoll(text), NULL, NULL, NULL, 0);
        return;
    }
    struct stat st;
    if (under_root(path) && fstat(fd, &st) == 0)
        log_op(OP_WRITE, (uint64_t)st.st_ino, offset, NULL, NULL, p, (uint64_t)n);
}

/* Logs an operation on the whole file open as fd. */
static void log_fd_op(int op, int fd, int64_t value)
{
    char path[PATH_MAX];
    struct stat st;
    if (log_fd >= 0 && under_root(fd_path(fd, path)) && fstat(fd, &st) == 0)
        log_op(op, (uint64_t)st.st_ino, value, NULL, NULL, NULL, 0);
}

ssize_t write(int fd, const void *p, size_t n)
{
    const off_t at    = lseek(fd, 0, SEEK_CUR);
    const ssize_t put = real_write(fd, p, n);
    if (at >= 0) log_write(fd, p, put, at);
    return put;
}

ssize_t pwrite(int fd, const void *p, size_t n, off_t offset)
{
    const ssize_t put = real_pwrite(fd, p, n, offset);
    log_write(fd, p, put, offset);
    return put;
}

ssize_t pwrite64(int fd, const void *p, size_t n, off_t offset)
{
    const ssize_t put = real_pwrite64(fd, p, n, offset);
    log_write(fd, p, put, offset);
    return put;
}

int fsync(int fd)
{
    const int r = real_fsync(fd);
    if (r == 0) log_fd_op(OP_SYNC, fd, 0);
    return r;
}

int fdatasync(int fd)
{
    const int r = real_fdatasync(fd);
    if (r == 0) log_fd_op(OP_SYNC, fd, 0);
    return r;
}

int ftruncate(int fd, off_t size)
{
    const int r = real_ftruncate(fd, size);
    if (r == 0) log_fd_op(OP_TRUNCATE, fd, size);
    return r;
}

/* Logs a rename from one full path to another, of the file with inode ino. */
static void log_rename(const char *from, const char *to, uint64_t ino)
{
    const char *a = under_root(from), *b = under_root(to);
    if (a || b) log_op(OP_RENAME, ino, 0, a ? a : "", b ? b : "", NULL, 0);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    char a[PATH_MAX], b[PATH_MAX];
    at_path(from_dir, from, a);
    at_path(to_dir, to, b);
    const uint64_t ino = inode_of(a, 0);
    const int r        = real_renameat2(from_dir, from, to_dir, to, flags);
    if (r == 0) log_rename(a, b, ino);
    return r;
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    char a[PATH_MAX], b[PATH_MAX];
    at_path(from_dir, from, a);
    at_path(to_dir, to, b);
    const uint64_t ino = inode_of(a, 0);
    const int r        = real_renameat(from_dir, from, to_dir, to);
    if (r == 0) log_rename(a, b, ino);
    return r;
}

int rename(const char *from, const char *to)
{
    char a[PATH_MAX], b[PATH_MAX];
    at_path(AT_FDCWD, from, a);
    at_path(AT_FDCWD, to, b);
    const uint64_t ino = inode_of(a, 0);
    const int r        = real_rename(from, to);
    if (r == 0) log_rename(a, b, ino);
    return r;
}

int linkat(int from_dir, const char *from, int to_dir, const char *to, int flags)
{
    char a[PATH_MAX], b[PATH_MAX];
    at_path(from_dir, from, a);
    at_path(to_dir, to, b);
    const uint64_t ino = inode_of(a, (flags & AT_SYMLINK_FOLLOW) != 0);
    const int r        = real_linkat(from_dir, from, to_dir, to, flags);
    const char *name   = under_root(b);
    if (r == 0 && name) log_op(OP_LINK, ino, 0, "", name, NULL, 0);
    return r;
}

int link(const char *from, const char *to)
{
    char b[PATH_MAX];
    at_path(AT_FDCWD, to, b);
    const uint64_t ino = inode_of(from, 0);
    const int r        = real_link(from, to);
    const char *name   = under_root(b);
    if (r == 0 && name) log_op(OP_LINK, ino, 0, "", name, NULL, 0);
    return r;
}

int unlinkat(int dir, const char *path, int flags)
{
    char a[PATH_MAX];
    at_path(dir, path, a);
    const int r      = real_unlinkat(dir, path, flags);
    const char *name = under_root(a);
    if (r == 0 && name) log_op(OP_UNLINK, 0, 0, name, "", NULL, 0);
    return r;
}

int unlink(const char *path)
{
    char a[PATH_MAX];
    at_path(AT_FDCWD, path, a);
    const int r      = real_unlink(path);
    const char *name = under_root(a);
    if (r == 0 && name) log_op(OP_UNLINK, 0, 0, name, "", NULL, 0);
    return r;
}
