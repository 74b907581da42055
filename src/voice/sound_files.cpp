// Sound files: their names, their reading, and drops of them.
#include "voice/sound_files.h"

#include "import/sound_import.h"
#include "platform/file_dialog.h"

namespace {

// Whether path ends in "." and extension, in any letter case (extension in lower case).
bool has_extension(const std::string &path, const std::string &extension)
{
    if (path.size() <= extension.size() + 1) return false;
    const size_t dot = path.size() - extension.size() - 1;
    if (path[dot] != '.' || path[dot - 1] == '/' || path[dot - 1] == '\\') return false;
    for (size_t i = 0; i < extension.size(); i++) {
        char c = path[dot + 1 + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

} // namespace

const std::vector<std::string> &sound_file_extensions()
{
    static const std::vector<std::string> extensions = sound_import_extensions();
    return extensions;
}

int add_sound_filters(FILE_FILTER_LIST *list)
{
    std::string every, patterns;
    for (const std::string &extension : sound_file_extensions()) {
        every += (every.empty() ? "" : ";") + extension;
        patterns += (patterns.empty() ? "*." : ";*.") + extension;
    }
    std::string all_sounds = sound_import_has_libsndfile()
                                 ? "All Sound Files"
                                 : "All Sound Files (this build reads WAV files only)";
    // Where labels name their patterns, this one names them all while they fit the label.
    const std::string named = all_sounds + " (" + patterns + ")";
    if (FILTER_LABELS_NAME_PATTERNS && sound_import_has_libsndfile() &&
        named.size() < FILE_FILTER_TEXT_SIZE)
        all_sounds = named;
    return file_filter_list_add(list, "wav", "Sound Files (*.wav)", 1) &&
           file_filter_list_add(list, every.c_str(), all_sounds.c_str(), 0) &&
           file_filter_list_add(list, "*", "All Files (*.*)", 0);
}

bool is_sound_file_name(const std::string &path)
{
    for (const std::string &extension : sound_file_extensions())
        if (has_extension(path, extension)) return true;
    return false;
}

bool is_commentary_file_name(const std::string &path)
{
    return has_extension(path, "tc");
}

// Sounds only, or one commentary alone; nothing else is taken.
DROP_KIND drop_kind(const std::vector<std::string> &paths)
{
    if (paths.empty()) return DROP_REFUSED;
    if (paths.size() == 1 && is_commentary_file_name(paths[0])) return DROP_COMMENTARY;
    for (const std::string &path : paths)
        if (!is_sound_file_name(path)) return DROP_REFUSED;
    return DROP_SOUNDS;
}

int drop_welcome(const std::vector<std::string> &paths)
{
    return drop_kind(paths) != DROP_REFUSED;
}

// Read as the tool reads it: an 8- or 16-bit PCM WAV file by the editor's own reading, so
// that its clip is what Add always made of it, anything else through libsndfile.
SAMPLE *read_sound_file(const char *path, std::string *why)
{
    return sound_import(path, why);
}
