// The commentary file: writer and reader of the .tc stream.
//
// The stream, as handed to Allegro's packed mode: the 16-byte header (signature, seven
// reserved bytes, version), the three tag fields whole, the event count, then for each event
// its clip count and, per clip, a presence byte followed by the clip's WAV image when the
// byte is 1. Integers are signed 32-bit little-endian.
//
// A save never touches the old file until the new one is complete and flushed: the stream
// goes to a temporary file in the same folder (a nameless one where the file system allows,
// so that a save cut short leaves nothing behind), which takes the target's place at the
// end. A name that is a symbolic link is followed to the file it names. Only where the folder
// takes no new names, but the file itself may be written, is the file written over in place.
#include "commentary/commentary_file.h"

#include <allegro.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/path_names.h"
#include "sound/packfile_path.h"
#include "sound/wav_codec.h"

namespace {

// clang-format off
constexpr int HEADER_SIZE     = 16;   // signature, reserved bytes, version
constexpr int SIGNATURE_SIZE  = 8;    // "Tarvo_tc"
constexpr int VERSION_OFFSET  = 15;
// clang-format on

// Attempts at a temporary name that nobody else holds.
constexpr int TEMP_NAME_TRIES = 32;

// Symbolic links followed from the chosen name to the file it stands for, as many as the
// system itself follows in one path.
constexpr int LINK_HOPS_MAX = 40;

// Distinguishes the temporary files of successive saves within one process.
unsigned temp_name_counter = 0;

// Releases a commentary until it is handed to the caller.
struct COMMENTARY_DESTROYER {
    void operator()(COMMENTARY *c) const { commentary_destroy(c); }
};
using COMMENTARY_PTR = std::unique_ptr<COMMENTARY, COMMENTARY_DESTROYER>;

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

/* ---------------------------------------------------------------------------------------- */
/*  Writing                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// The file a save writes: the folder that holds it, open, and its name in that folder.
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
// name, which is set in *leaf. Returns its descriptor, or -1.
int create_temp_file(int folder_fd, std::string *leaf)
{
    int fd = openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        leaf->clear();
        return fd;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;

    for (int i = 0; i < TEMP_NAME_TRIES; i++) {
        const std::string name = temp_name();
        fd = openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

// Writes the 16-byte header: the signature, seven zero bytes and the version.
void write_header(PACKFILE *f)
{
    unsigned char header[HEADER_SIZE] = {};
    memcpy(header, COMMENTARY_FILE_MAGIC, SIGNATURE_SIZE);
    header[VERSION_OFFSET] = COMMENTARY_FILE_VERSION;
    pack_fwrite(header, HEADER_SIZE, f);
}

// Writes the whole stream of commentary. Returns 0 as soon as a write fails.
int write_stream(const COMMENTARY *commentary, PACKFILE *f)
{
    write_header(f);
    pack_fwrite(commentary->title, sizeof(commentary->title), f);
    pack_fwrite(commentary->author, sizeof(commentary->author), f);
    pack_fwrite(commentary->comment, sizeof(commentary->comment), f);
    pack_iputl(COMMENTARY_EVENT_COUNT, f);
    if (pack_ferror(f)) return 0;

    for (const COMMENTARY_EVENT &event : commentary->events) {
        pack_iputl(event.voice_count, f);
        for (int i = 0; i < event.voice_count; i++) {
            SAMPLE *spl = event.voices[i].sample;
            if (spl) {
                pack_putc(1, f);
                if (!write_sample_wav(spl, f)) return 0;
            } else {
                pack_putc(0, f);
            }
            if (pack_ferror(f)) return 0;
        }
        if (pack_ferror(f)) return 0;
    }
    return 1;
}

// Writes the stream into the file open as fd, from its start and in place of what it held,
// and flushes it to disk. Returns 0 on any failure.
int write_file(const COMMENTARY *commentary, int fd)
{
    PACKFILE *f = pack_fopen(descriptor_name(fd).c_str(), F_WRITE_PACKED);
    if (!f) return 0;

    int ok = write_stream(commentary, f);
    if (!pack_fclose_checked(f)) ok = 0;
    if (ok && fsync(fd) != 0) ok = 0;
    return ok;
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

// Writes the stream over the existing file itself, for a file that may be written in a folder
// that takes no new names. Returns 0 on any failure, the file then being damaged.
int write_in_place(const COMMENTARY *commentary, const SAVE_TARGET &target)
{
    FD_GUARD fd(openat(target.folder.fd, target.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) return 0;
    return write_file(commentary, fd.fd);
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

// Writes the stream into a new temporary file in the target's folder and puts it in place of
// the target once it is complete and on disk. old describes the file it replaces, null when
// there is none. Returns 0, with the temporary file gone and the target untouched, on any
// failure.
int write_and_replace(const COMMENTARY *commentary, const SAVE_TARGET &target,
                      const struct stat *old)
{
    std::string temp_leaf;
    FD_GUARD temp_fd(create_temp_file(target.folder.fd, &temp_leaf));
    if (temp_fd.fd < 0) return 0;

    int ok = write_file(commentary, temp_fd.fd);
    if (ok && old) ok = keep_owner_and_permissions(temp_fd.fd, *old);
    if (ok) ok = put_in_place(target, temp_fd.fd, &temp_leaf, old != nullptr);
    if (!ok) {
        if (!temp_leaf.empty()) unlinkat(target.folder.fd, temp_leaf.c_str(), 0);
        return 0;
    }

    // Makes the new name durable; the file itself already is.
    fsync(target.folder.fd);
    return 1;
}

/* ---------------------------------------------------------------------------------------- */
/*  Reading                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// Whether header starts with "Tarvo_tc" in any mix of case, ended by a zero byte.
bool signature_matches(const unsigned char *header)
{
    for (int i = 0; i < SIGNATURE_SIZE; i++) {
        unsigned char a = header[i], b = static_cast<unsigned char>(COMMENTARY_FILE_MAGIC[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return header[SIGNATURE_SIZE] == 0;
}

// Reads a signed 32-bit little-endian integer; -1 at the end of the stream.
int32_t read_int32(PACKFILE *f)
{
    return static_cast<int32_t>(static_cast<uint32_t>(pack_igetl(f)));
}

// Reads a tag field whole and makes sure the text ends inside it.
void read_tag(char *field, int size, PACKFILE *f)
{
    pack_fread(field, size, f);
    if (!memchr(field, 0, size)) field[size - 1] = 0;
}

// Reads one clip: its presence byte and, when present, its image. Returns the sample, or
// null for a clip without sound (or whose image could not be read).
SAMPLE *read_clip(PACKFILE *f)
{
    if (pack_getc(f) == 0) return nullptr;
    return read_sample_wav(f);
}

// Reads an event block of count clips into event. The first COMMENTARY_MAX_VOICES clips are
// kept; the images of the rest are read and thrown away, so that the next event block is
// found, until the stream runs out.
void read_event(COMMENTARY_EVENT *event, int32_t count, PACKFILE *f)
{
    if (count <= 0) return;

    const int32_t kept = count < COMMENTARY_MAX_VOICES ? count : COMMENTARY_MAX_VOICES;
    for (int32_t i = 0; i < kept; i++) {
        event->voices[i].sample = read_clip(f);
        event->voice_count      = i + 1;
    }
    for (int32_t i = kept; i < count && !pack_feof(f); i++) {
        SAMPLE *surplus = read_clip(f);
        if (surplus) destroy_sample(surplus);
    }
}

} // namespace

// Finds the file path stands for and writes the stream there: by a new file put in place of
// the old one at the end, or, when the folder takes no new names but the file may be
// written, over the file itself. A file that the user may not write is left alone.
int commentary_save(const COMMENTARY *commentary, const char *path)
{
    SAVE_TARGET target;
    if (!commentary || !path || !find_target(path, &target)) return 0;

    struct stat old;
    if (fstatat(target.folder.fd, target.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return 0;
        return write_and_replace(commentary, target, nullptr);
    }
    if (faccessat(target.folder.fd, target.leaf.c_str(), W_OK, AT_EACCESS) != 0) return 0;
    if (may_replace(target.folder.fd, old)) return write_and_replace(commentary, target, &old);
    if (!S_ISREG(old.st_mode)) return 0;
    return write_in_place(commentary, target);
}

// Reads a commentary; what a damaged or short stream holds beyond its header is kept as far
// as it goes, and nothing the file says is stored outside the record.
COMMENTARY *commentary_load(const char *path)
{
    if (!path) return nullptr;

    PACKFILE_PTR f(pack_fopen_path(path, F_READ_PACKED));
    if (!f) return nullptr;

    unsigned char header[HEADER_SIZE];
    if (pack_fread(header, HEADER_SIZE, f.get()) != HEADER_SIZE) return nullptr;
    if (!signature_matches(header)) return nullptr;

    COMMENTARY_PTR commentary(commentary_create());
    if (!commentary) return nullptr;

    read_tag(commentary->title, sizeof(commentary->title), f.get());
    read_tag(commentary->author, sizeof(commentary->author), f.get());
    read_tag(commentary->comment, sizeof(commentary->comment), f.get());
    if (header[VERSION_OFFSET] != COMMENTARY_FILE_VERSION) return commentary.release();

    const int32_t event_count = read_int32(f.get());
    for (int32_t e = 0; e < event_count && e < COMMENTARY_EVENT_COUNT; e++)
        read_event(&commentary->events[e], read_int32(f.get()), f.get());

    return commentary.release();
}
