// Journals left behind: found, checked against the files they name, and rebuilt.
//
// A base file is trusted only for the bytes that were checked: the commentary rebuilt on it is
// read from exactly the bytes whose size and checksum match the journal's, at the moment they
// are read. Anything else (a file changed before, between or during the readings) takes the
// path of a changed file: the clips and tags alone, on an untitled commentary.
#include "journal/journal_recovery.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commentary/commentary_file.h"
#include "platform/file_access.h"

namespace {

// Names of journals and of journals moved aside.
constexpr char JOURNAL_SUFFIX[] = ".journal";
constexpr char REFUSED_SUFFIX[] = ".refused";

// Whether name ends with suffix.
bool ends_with(const std::string &name, const char *suffix)
{
    const size_t n = strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// Reads a held journal file.
JOURNAL_SOURCE source_of(JOURNAL_FILE *file)
{
    return {
        [file](int64_t offset, void *p, size_t n) { return journal_file_read(file, offset, p, n); },
        journal_file_size(file)};
}

// The size and checksum of the file at path as it is now. Returns 0 when it can't be read.
int size_and_checksum(const char *path, int64_t *size, uint32_t *checksum)
{
    const int fd = file_descriptor_open(path, 0);
    if (fd < 0) return 0;
    const int read = journal_checksum_fd(fd, size, checksum);
    file_descriptor_close(fd);
    return read;
}

// Whether the file at path holds size bytes whose checksum is checksum.
bool file_is(const std::string &path, int64_t size, uint32_t checksum)
{
    int64_t now_size;
    uint32_t now_checksum;
    return size_and_checksum(path.c_str(), &now_size, &now_checksum) && now_size == size &&
           now_checksum == checksum;
}

// Whether the journal's base file is still the file it began from.
bool base_still_matches(const JOURNAL_BASE &base)
{
    return base.titled && base.stamped && file_is(base.path, base.stamp.size, base.checksum);
}

// The checksum of the bytes a reading takes, as it takes them.
struct READ_CHECK {
    uint32_t crc  = 0;
    int64_t bytes = 0;
};
void see_bytes(void *context, const unsigned char *p, long n)
{
    auto *check = static_cast<READ_CHECK *>(context);
    check->crc  = journal_crc32(check->crc, p, static_cast<size_t>(n));
    check->bytes += n;
}

} // namespace

// Claims what nobody holds; reads each journal once; the newest first.
std::vector<LEFT_JOURNAL> journal_find_left(const std::string &folder)
{
    std::vector<LEFT_JOURNAL> found;
    if (folder.empty()) return found;
    journal_folder_tidy(folder);

    for (const std::string &name : journal_folder_names(folder)) {
        if (!ends_with(name, JOURNAL_SUFFIX)) continue;
        const std::string path = journal_folder_path(folder, name);
        JOURNAL_FILE *file     = journal_file_claim(path);
        if (!file) continue;

        LEFT_JOURNAL left{file, path, journal_file_time(file), {}, 0, 0};
        journal_scan(source_of(file), &left.summary);
        const JOURNAL_SUMMARY &summary = left.summary;
        if (summary.condition == JOURNAL_WHOLE || summary.condition == JOURNAL_CUT_SHORT) {
            journal_check_base(&left);
            left.saved = summary.saved && summary.condition == JOURNAL_WHOLE &&
                         file_is(summary.save.path, summary.save.size, summary.save.checksum);
        }
        found.push_back(std::move(left));
    }
    // Names start with the time the journal was made, which orders journals written at once.
    std::sort(found.begin(), found.end(), [](const LEFT_JOURNAL &a, const LEFT_JOURNAL &b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return found;
}

void journal_check_base(LEFT_JOURNAL *left)
{
    left->base_matches = left->summary.base_read && base_still_matches(left->summary.base);
}

// The base file is read only when it matched a moment ago, and kept only when the bytes read
// are the journal's; what it holds beyond what it reads would be lost by a Save, which the
// caller tells the user.
COMMENTARY *journal_recover(LEFT_JOURNAL *left, int *on_base, int *partial)
{
    *on_base = 0;
    *partial = 0;
    if (!left->file || !left->summary.base_read) return nullptr;

    const JOURNAL_BASE &start = left->summary.base;
    COMMENTARY *base          = nullptr;
    if (left->base_matches) {
        READ_CHECK check;
        COMMENTARY_READING reading;
        base = commentary_read_watched(start.path.c_str(), &reading, 0, {see_bytes, &check});
        if (base && (check.bytes != start.stamp.size || check.crc != start.checksum)) {
            commentary_destroy(base);
            base = nullptr;
        }
        if (base)
            *partial = !commentary_reading_whole(&reading);
        else
            left->base_matches = 0;
    }
    COMMENTARY *result = journal_rebuild(source_of(left->file), left->summary, base, on_base);
    if (!*on_base) *partial = 0;
    return result;
}

// A fresh journal holds the recovered commentary; the left one goes once that is on disk.
void journal_take_over(JOURNAL_WRITER *writer, LEFT_JOURNAL *left, const COMMENTARY *recovered,
                       int on_base)
{
    JOURNAL_BASE base{};
    if (on_base) base = left->summary.base;
    if (journal_begin_with(writer, base, recovered))
        journal_discard(left);
    else
        journal_let_go(left);
}

void journal_discard(LEFT_JOURNAL *left)
{
    if (left->file) journal_file_remove(left->file);
    left->file = nullptr;
}

int journal_move_aside(LEFT_JOURNAL *left, std::string *new_path)
{
    if (!left->file) return 0;
    *new_path       = left->path + REFUSED_SUFFIX;
    const int moved = journal_file_rename(left->file, *new_path);
    left->file      = nullptr;
    return moved;
}

void journal_let_go(LEFT_JOURNAL *left)
{
    if (left->file) journal_file_close(left->file);
    left->file = nullptr;
}
