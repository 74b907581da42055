// tarvo-commentary against the editor and the system, in the same run:
// - build of 640 one-second clips (about 28 MB) from an extracted folder, next to the
//   editor's own commentary_save of the same commentary;
// - the tool's start-up (list of an empty commentary) and list of the 28 MB file, next to a
//   bare cat of the same files, and to Allegro unpacking the big one in this process, which
//   a cat cannot do and a list must.
// Each figure is the median of several runs; the tool and cat run as processes of their own.
#include "commentary/commentary_file.h"
#include "noise_commentary.h"
#include "timed_run.h"

#include <algorithm>
#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs per figure.
constexpr int BENCH_RUNS = 5;

using Clock = std::chrono::steady_clock;

// A commentary whose clips hold noise-like values, the same in every run.
COMMENTARY *noisy_commentary()
{
    COMMENTARY *c = commentary_create();
    strcpy(c->title, "Benchmark");
    fill_with_noise(c);
    return c;
}

// The median of BENCH_RUNS timings of work.
template <typename WORK> double median_seconds(WORK work)
{
    std::vector<double> times;
    for (int i = 0; i < BENCH_RUNS; i++)
        times.push_back(work());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The bytes of a file.
std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    char name[]              = "/tmp/tc-tool-bench-XXXXXX";
    const std::string folder = mkdtemp(name);
    const std::string tool   = TARVO_TOOL_PATH;
    const std::string full = folder + "/full.tc", built = folder + "/built.tc";
    const std::string empty = folder + "/empty.tc", dir = folder + "/extracted";

    COMMENTARY *c            = noisy_commentary();
    const double editor_save = median_seconds([&] {
        const Clock::time_point start = Clock::now();
        if (!commentary_save(c, full.c_str())) abort();
        return std::chrono::duration<double>(Clock::now() - start).count();
    });
    commentary_destroy(c);
    COMMENTARY *blank = commentary_create();
    commentary_save(blank, empty.c_str());
    commentary_destroy(blank);

    const double extract = median_seconds([&] { return timed_run({tool, "extract", full, dir}); });
    const double build   = median_seconds([&] { return timed_run({tool, "build", dir, built}); });
    if (file_bytes(built) != file_bytes(full)) {
        fprintf(stderr, "build of the extract is not the saved file\n");
        return 1;
    }
    const double start_up  = median_seconds([&] { return timed_run({tool, "list", empty}); });
    const double cat_empty = median_seconds([&] { return timed_run({"cat", empty}); });
    const double list      = median_seconds([&] { return timed_run({tool, "list", full}); });
    const double cat_full  = median_seconds([&] { return timed_run({"cat", full}); });
    const double unpack    = median_seconds([&] {
        const Clock::time_point start = Clock::now();
        PACKFILE *f                   = pack_fopen(full.c_str(), F_READ_PACKED);
        static unsigned char piece[65536];
        while (pack_fread(piece, sizeof(piece), f) > 0) {}
        pack_fclose(f);
        return std::chrono::duration<double>(Clock::now() - start).count();
    });

    const double megabytes = static_cast<double>(file_bytes(full).size()) / 1e6;
    printf("commentary of 640 one-second clips: %.1f MB on disk\n", megabytes);
    printf("editor's commentary_save      %8.1f ms\n", editor_save * 1e3);
    printf("tarvo-commentary build        %8.1f ms   %.2f x the editor's save\n", build * 1e3,
           build / editor_save);
    printf("tarvo-commentary extract      %8.1f ms   %.2f x the editor's save\n", extract * 1e3,
           extract / editor_save);
    printf("cat of an empty commentary    %8.1f ms\n", cat_empty * 1e3);
    printf("tarvo-commentary start-up     %8.1f ms   %.2f x cat (list of an empty commentary)\n",
           start_up * 1e3, start_up / cat_empty);
    printf("cat of the %.0f MB file         %8.1f ms\n", megabytes, cat_full * 1e3);
    printf("Allegro unpacking it alone    %8.1f ms   %.2f x cat\n", unpack * 1e3,
           unpack / cat_full);
    printf("tarvo-commentary list         %8.1f ms   %.2f x cat, %.2f x unpacking\n", list * 1e3,
           list / cat_full, list / unpack);

    std::string remove = "rm -rf '" + folder + "'";
    return system(remove.c_str()) == 0 ? 0 : 1;
}
