// The dialog record read as a chooser's settings, and the chosen path written back into it:
// the part of the file dialogs below any toolkit, so that tests can check it as a table.
#include "platform/file_dialog.h"
#include "platform/utf16_text.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes of a path, as utf16_to_utf8 gives them: a NUL-terminated record text of up to 32767
// units fits whole.
constexpr int TEXT_BYTES = 32767 * 3 + 1;

// A record text (null counts as empty) as bytes.
std::string record_text(const uint16_t *text)
{
    std::string bytes(TEXT_BYTES, '\0');
    bytes.resize(utf16_to_utf8(text, bytes.data(), TEXT_BYTES));
    return bytes;
}

// 1 when path names an existing folder.
int is_folder(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The working folder, or "/" when it cannot be had.
std::string working_folder()
{
    std::string path(4096, '\0');
    if (!getcwd(path.data(), path.size())) return "/";
    path.resize(path.find('\0'));
    return path;
}

// path made absolute from the working folder.
std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/') return path;
    return working_folder() + "/" + path;
}

// The folder part of path, without its last slash unless it is the root; "" when path has none.
std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The patterns of one lpstrFilter pattern text: split at ';', empty parts dropped.
std::vector<std::string> split_patterns(const std::string &text)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        std::string part = text.substr(start, end == std::string::npos ? end : end - start);
        if (!part.empty()) patterns.push_back(part);
        if (end == std::string::npos) return patterns;
        start = end + 1;
    }
}

// The pairs of lpstrFilter: description, NUL, patterns, NUL, ..., ended by an empty text.
std::vector<FILE_DIALOG_FILTER> read_filters(const uint16_t *filter)
{
    std::vector<FILE_DIALOG_FILTER> filters;
    if (!filter) return filters;
    const uint16_t *p = filter;
    while (*p) {
        FILE_DIALOG_FILTER entry;
        entry.name = record_text(p);
        while (*p)
            p++;
        p++;
        entry.patterns = split_patterns(record_text(p));
        while (*p)
            p++;
        p++;
        filters.push_back(entry);
    }
    return filters;
}

} // namespace

FILE_DIALOG_SETTINGS file_dialog_settings(int save, const OPENFILENAMEW *record)
{
    FILE_DIALOG_SETTINGS settings{};
    settings.save    = save != 0;
    settings.title   = record_text(record->lpstrTitle);
    settings.filters = read_filters(record->lpstrFilter);
    if (settings.title.empty()) settings.title = save ? "Save As" : "Open";

    const std::string file        = record_text(record->lpstrFile);
    const std::string initial     = absolute(record_text(record->lpstrInitialDir));
    const std::string file_folder = absolute(folder_of(file));
    if (!file_folder.empty() && is_folder(file_folder))
        settings.folder = file_folder;
    else if (is_folder(initial))
        settings.folder = initial;
    else if (is_folder(folder_of(initial)))
        settings.folder = folder_of(initial);
    else
        settings.folder = working_folder();
    if (save) settings.name = file.substr(file.rfind('/') + 1);

    const uint32_t flags         = record->Flags;
    settings.file_must_exist     = !save && (flags & OFN_FILEMUSTEXIST);
    settings.folder_must_exist   = (flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) != 0;
    settings.ask_overwrite       = save && (flags & OFN_OVERWRITEPROMPT);
    settings.keep_working_folder = (flags & OFN_NOCHANGEDIR) != 0;
    settings.multiple            = !save && (flags & OFN_ALLOWMULTISELECT);
    return settings;
}

int file_dialog_answer(const char *path, OPENFILENAMEW *record)
{
    if (!record->lpstrFile || record->nMaxFile == 0) return 0;
    if (utf16_length(path) + 1 > record->nMaxFile) {
        record->lpstrFile[0] = 0;
        return 0;
    }
    const int units = utf8_to_utf16(path, record->lpstrFile, record->nMaxFile);
    int offset = 0, extension = 0;
    for (int i = 0; i < units; i++) {
        if (record->lpstrFile[i] == '/') offset = i + 1, extension = 0;
        if (record->lpstrFile[i] == '.') extension = i + 1;
    }
    record->nFileOffset    = static_cast<uint16_t>(offset);
    record->nFileExtension = static_cast<uint16_t>(extension);
    return 1;
}

int file_dialog_answer_files(const std::vector<std::string> &paths, OPENFILENAMEW *record)
{
    if (!record->lpstrFile || record->nMaxFile == 0) return 0;
    record->lpstrFile[0] = 0;
    if (paths.empty()) return 0;
    if (paths.size() == 1) return file_dialog_answer(paths[0].c_str(), record);

    // The folder that holds them all, and each name below it.
    std::string folder = folder_of(paths[0]);
    auto below         = [&](const std::string &path) {
        if (folder == "/") return path.size() > 1 && path[0] == '/';
        return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '/';
    };
    for (const std::string &path : paths) {
        while (!folder.empty() && !below(path))
            folder = folder == "/" ? "" : folder_of(folder);
        if (folder.empty()) return 0;
    }
    const size_t skip = folder == "/" ? 1 : folder.size() + 1;
    size_t units      = utf16_length(folder.c_str()) + 1 + 1;
    for (const std::string &path : paths)
        units += utf16_length(path.c_str() + skip) + 1;
    if (units > record->nMaxFile) return 0;

    uint16_t *const start = record->lpstrFile;
    uint16_t *out         = start;
    auto room             = [&] { return static_cast<int>(record->nMaxFile - (out - start)); };
    out += utf8_to_utf16(folder.c_str(), out, room()) + 1;
    record->nFileOffset    = static_cast<uint16_t>(out - start);
    record->nFileExtension = 0;
    for (const std::string &path : paths)
        out += utf8_to_utf16(path.c_str() + skip, out, room()) + 1;
    *out = 0;
    return 1;
}

std::string any_case_pattern(const std::string &pattern)
{
    if (pattern == "*.*") return "*";
    std::string any;
    for (const char c : pattern) {
        const char lower = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
        const char upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        if (lower == upper) {
            any += c;
        } else {
            any += '[';
            any += lower;
            any += upper;
            any += ']';
        }
    }
    return any;
}
