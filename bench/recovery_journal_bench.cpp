// The recovery journal's cost, measured next to baselines from the same run:
//  - recording the Add of a one-second clip (record written and flushed to disk), next to
//    writing and flushing the same sound bytes to a file of their own, and next to the rest of
//    an Add (reading the clip from its WAV file);
//  - the journal of a session that adds 640 one-second clips, next to the bytes of the clips'
//    WAV files;
//  - what Open now does with that commentary's file beyond reading it (the reading that notes
//    a partial read, the stamp and checksum a journal names it by), next to the plain read.
#include "commentary/commentary_file.h"
#include "document/editor_state.h"
#include "import/sound_import.h"
#include "sound/wav_codec.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ROUNDS           = 31;
constexpr int SESSION_CLIPS    = COMMENTARY_EVENT_COUNT * COMMENTARY_MAX_VOICES;
constexpr int WAV_HEADER_BYTES = 44;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A second of noise in the layout given.
SAMPLE *noise_clip(int stereo, int freq, uint32_t *state)
{
    SAMPLE *spl = create_sample(16, stereo, freq, freq);
    if (!spl) abort();
    auto *values = static_cast<unsigned short *>(spl->data);
    for (int v = 0; v < freq * (stereo ? 2 : 1); v++) {
        *state    = *state * 1664525u + 1013904223u;
        values[v] = static_cast<unsigned short>(*state >> 16);
    }
    return spl;
}

size_t sound_bytes(const SAMPLE *spl)
{
    return spl->len * (spl->stereo ? 2 : 1) * (spl->bits / 8);
}

// Appends spl to the first event with room, the journal first, as Add does.
void add_clip(SAMPLE *spl)
{
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        COMMENTARY_EVENT &event = current_commentary->events[e];
        if (event.voice_count == COMMENTARY_MAX_VOICES) continue;
        journal_record_add(&editor_journal, current_commentary, e, spl);
        event.voices[event.voice_count++].sample = spl;
        return;
    }
    abort();
}

// Starts over with an empty, untitled commentary and no journal.
void start_over()
{
    if (current_commentary) commentary_destroy(current_commentary);
    current_commentary = commentary_create();
    journal_set_base(&editor_journal, current_commentary, nullptr);
}

// Writes the bytes to a new file and flushes it to disk.
double plain_durable_write(const std::string &path, const void *p, size_t n)
{
    const auto start = Clock::now();
    const int fd     = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, p, n) != static_cast<ssize_t>(n) || fsync(fd) != 0) abort();
    close(fd);
    return ms_since(start);
}

// Reads a WAV file as Add reads it.
double load_clip(const std::string &path)
{
    const auto start = Clock::now();
    PACKFILE *f      = pack_fopen(path.c_str(), F_READ);
    SAMPLE *spl      = f ? sound_import_wav(f) : nullptr;
    if (!spl) abort();
    destroy_sample(spl);
    pack_fclose(f);
    return ms_since(start);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The size of the one journal in folder.
long long journal_bytes(const std::string &folder)
{
    long long total = 0;
    for (const std::string &name : journal_folder_names(folder)) {
        struct stat st;
        if (stat(journal_folder_path(folder, name).c_str(), &st) == 0) total += st.st_size;
    }
    return total;
}

} // namespace

int main()
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 1;
    const char *tmp     = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-journal-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder   = pattern;
    const std::string journals = folder + "/journals";
    mkdir(journals.c_str(), 0700);
    editor_journal.folder = journals;
    uint32_t state        = 12345;

    printf("one-second clip, %d rounds, median ms (on %s)\n", ROUNDS, folder.c_str());
    const struct {
        const char *name;
        int stereo, freq;
    } layouts[] = {{"16-bit mono 22050 Hz", 0, 22050}, {"16-bit stereo 44100 Hz", 1, 44100}};
    for (const auto &layout : layouts) {
        start_over();
        std::vector<double> journal, plain, load;
        SAMPLE *first         = noise_clip(layout.stereo, layout.freq, &state);
        const std::string wav = folder + "/clip.wav";
        if (!save_sample_wav(first, wav.c_str())) return 1;
        add_clip(first); // makes the journal, with its header and base
        for (int round = 0; round < ROUNDS; round++) {
            SAMPLE *spl      = noise_clip(layout.stereo, layout.freq, &state);
            const auto start = Clock::now();
            add_clip(spl);
            journal.push_back(ms_since(start));
            plain.push_back(
                plain_durable_write(folder + "/plain.raw", spl->data, sound_bytes(spl)));
            load.push_back(load_clip(wav));
        }
        printf("  %-24s journal %6.2f   plain write+fsync %6.2f   ratio %.2f   "
               "(reading the WAV file %5.2f)\n",
               layout.name, median(journal), median(plain), median(journal) / median(plain),
               median(load));
    }

    start_over();
    long long clip_bytes = 0;
    const auto start     = Clock::now();
    for (int i = 0; i < SESSION_CLIPS; i++) {
        SAMPLE *spl = noise_clip(0, 22050, &state);
        clip_bytes += static_cast<long long>(sound_bytes(spl)) + WAV_HEADER_BYTES;
        add_clip(spl);
    }
    const double session_ms = ms_since(start);
    const long long bytes   = journal_bytes(journals);
    printf("session of %d one-second clips (16-bit mono 22050 Hz): journal %lld bytes, clips' WAV "
           "files %lld bytes, ratio %.4f (%.0f ms, %.2f ms a clip)\n",
           SESSION_CLIPS, bytes, clip_bytes, static_cast<double>(bytes) / clip_bytes, session_ms,
           session_ms / SESSION_CLIPS);

    journal_end(&editor_journal);
    const std::string file = folder + "/session.tc";
    if (!commentary_save(current_commentary, file.c_str())) return 1;
    std::vector<double> load, read, base;
    for (int round = 0; round < 5; round++) {
        auto start    = Clock::now();
        COMMENTARY *c = commentary_load(file.c_str());
        load.push_back(ms_since(start));
        commentary_destroy(c);
        start = Clock::now();
        COMMENTARY_READING reading;
        c = commentary_read(file.c_str(), &reading, 0);
        if (!commentary_reading_whole(&reading)) return 1;
        read.push_back(ms_since(start));
        commentary_destroy(c);
        start = Clock::now();
        journal_set_base(&editor_journal, current_commentary, file.c_str());
        base.push_back(ms_since(start));
    }
    printf("opening that commentary (%lld bytes), median ms: plain read %.1f   read noting a "
           "partial read %.1f (ratio %.2f)   stamp and checksum %.1f (ratio %.2f)\n",
           static_cast<long long>(file_size_ex(file.c_str())), median(load), median(read),
           median(read) / median(load), median(base), median(base) / median(load));
    journal_set_base(&editor_journal, current_commentary, nullptr);
    remove(file.c_str());
    commentary_destroy(current_commentary);
    current_commentary = nullptr;
    remove((folder + "/clip.wav").c_str());
    remove((folder + "/plain.raw").c_str());
    rmdir(journals.c_str());
    rmdir(folder.c_str());
    return 0;
}
