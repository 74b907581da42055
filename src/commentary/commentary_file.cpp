// The commentary file: writer and reader of the .tc stream.
//
// The stream, as handed to Allegro's packed mode: the 16-byte header (signature, seven
// reserved bytes, version), the three tag fields whole, the event count, then for each event
// its clip count and, per clip, a presence byte followed by the clip's WAV image when the
// byte is 1. Integers are signed 32-bit little-endian.
//
// A save never touches the old file until the new one is complete and flushed: the stream
// goes to a temporary file in the same folder, which is renamed over the target at the end.
#include "commentary/commentary_file.h"

#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/packfile_path.h"
#include "sound/wav_codec.h"

namespace {

// clang-format off
constexpr int HEADER_SIZE     = 16;   // signature, reserved bytes, version
constexpr int SIGNATURE_SIZE  = 8;    // "Tarvo_tc"
constexpr int VERSION_OFFSET  = 15;
// clang-format on

// Longest name Allegro's pack_fopen passes on uncut (its conversion buffer, terminator
// included); longer names are reached through the process's descriptor folder.
constexpr size_t ALLEGRO_NAME_SIZE = 1024;

// Attempts at a temporary name that nobody else holds.
constexpr int TEMP_NAME_TRIES = 32;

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
};

// Whether pack_fopen would take name as it stands: short enough not to be cut, and without
// the '#' that makes Allegro look for an object inside a datafile.
bool allegro_takes_name(const std::string &name)
{
    return name.size() < ALLEGRO_NAME_SIZE && name.find('#') == std::string::npos;
}

// The name by which pack_fopen reaches the file leaf in the folder open as dir_fd, or the
// file open as fd itself when leaf is empty.
std::string descriptor_name(int fd, const std::string &leaf)
{
    char name[64];
    snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    return leaf.empty() ? std::string(name) : std::string(name) + "/" + leaf;
}

/* ---------------------------------------------------------------------------------------- */
/*  Writing                                                                                 */
/* ---------------------------------------------------------------------------------------- */

// The folder and the last component of a target path.
struct SAVE_TARGET {
    std::string folder;
    std::string leaf;
};

// Splits path into its folder ("." for a bare name) and its last component. Returns 0 for
// a path that names no file (empty, or ending in a slash).
int split_target(const char *path, SAVE_TARGET *target)
{
    const std::string p(path);
    const size_t slash = p.rfind('/');

    if (slash == std::string::npos) {
        target->folder.assign(1, '.');
        target->leaf = p;
    } else {
        target->folder = p.substr(0, slash == 0 ? 1 : slash);
        target->leaf   = p.substr(slash + 1);
    }
    return !target->leaf.empty();
}

// Creates a new, empty temporary file in the folder open as dir_fd, with the permissions a
// new file gets there. Returns its descriptor and sets *leaf to its name, or returns -1.
int create_temp_file(int dir_fd, std::string *leaf)
{
    for (int i = 0; i < TEMP_NAME_TRIES; i++) {
        char name[64];
        snprintf(name, sizeof(name), ".tc-save-%ld-%u-%u", static_cast<long>(getpid()),
                 temp_name_counter++, static_cast<unsigned>(rand()));
        int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *leaf = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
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

// Gives the file open as fd the permission bits of the file at path, when there is one.
// Returns 0 only when there was a file and its bits could not be carried over.
int keep_permissions(int fd, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) return 1;
    return fchmod(fd, st.st_mode & 07777) == 0;
}

// Writes the stream into the temporary file temp_leaf (open as temp_fd) of the folder open
// as dir_fd, and flushes it to disk. Returns 0 on any failure.
int write_temp_file(const COMMENTARY *commentary, const SAVE_TARGET &target, int dir_fd,
                    int temp_fd, const std::string &temp_leaf)
{
    const std::string direct = target.folder + "/" + temp_leaf;
    const std::string name =
        allegro_takes_name(direct) ? direct : descriptor_name(dir_fd, temp_leaf);

    PACKFILE *f = pack_fopen(name.c_str(), F_WRITE_PACKED);
    if (!f) return 0;

    int ok = write_stream(commentary, f);
    if (!pack_fclose_checked(f)) ok = 0;
    if (ok && fsync(temp_fd) != 0) ok = 0;
    return ok;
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

// Writes the stream to a temporary file beside path, flushes it, and renames it over path.
// Returns 0, with the temporary file removed and path untouched, when any step fails.
int commentary_save(const COMMENTARY *commentary, const char *path)
{
    SAVE_TARGET target;
    if (!commentary || !path || !split_target(path, &target)) return 0;

    FD_GUARD dir_fd(open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd.fd < 0) return 0;

    std::string temp_leaf;
    FD_GUARD temp_fd(create_temp_file(dir_fd.fd, &temp_leaf));
    if (temp_fd.fd < 0) return 0;

    int ok = write_temp_file(commentary, target, dir_fd.fd, temp_fd.fd, temp_leaf);
    if (ok) ok = keep_permissions(temp_fd.fd, path);
    if (ok) ok = renameat(dir_fd.fd, temp_leaf.c_str(), dir_fd.fd, target.leaf.c_str()) == 0;
    if (!ok) {
        unlinkat(dir_fd.fd, temp_leaf.c_str(), 0);
        return 0;
    }

    // Makes the new name durable; the file itself already is.
    fsync(dir_fd.fd);
    return 1;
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
