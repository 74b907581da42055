// Power cuts, not only kills: a session of the editor's journal and save code runs under a
// layer that logs every write, flush, rename, link and unlink of its files (powercut_log.c);
// from the log, every state a file system may leave after a power cut is built (the method
// of ALICE, OSDI 2014) and checked as the next start would meet it.
//
// The states: every prefix of the logged operations; and for each, the writes made to a file
// since it was last flushed kept, dropped (neither data nor length reached the disk),
// zero-filled (the length did, the data did not), or, for the last one, cut in half. In every
// state each commentary file must read whole, as one of the versions saved under its name
// (or the one it started as), and the work the next start gives back (from the journal it
// offers, or from the file a journal's Save names, or from the files when no journal is left)
// must be the last state the window showed or the one it was about to show.
#include <allegro.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commentary/commentary_file.h"
#include "commentary_fingerprint.h"
#include "journal/journal_recovery.h"

namespace {

namespace fs = std::filesystem;

enum { OP_WRITE = 1, OP_SYNC, OP_TRUNCATE, OP_RENAME, OP_LINK, OP_UNLINK, OP_MARK };

// One logged operation.
struct OP {
    int op;
    uint64_t ino;
    int64_t value; // offset of a write, size of a truncation, number of a mark
    std::string a, b;
    std::string data;
};

// The files a state holds: names under the root to inodes, inodes to their bytes.
struct STATE {
    std::map<std::string, uint64_t> names;
    std::map<uint64_t, std::string> bytes;
    int shown = -1; // the last state the window showed
};

// How the writes since a file's last flush reach the disk.
enum VOLATILE { KEPT, DROPPED, ZEROS, LAST_CUT };

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the log.
std::vector<OP> read_log(const std::string &path)
{
    const std::string log = read_bytes(path);
    std::vector<OP> ops;
    size_t at = 0;
    while (at + 33 <= log.size()) {
        OP op;
        uint64_t n;
        uint32_t na, nb;
        op.op = static_cast<unsigned char>(log[at]);
        memcpy(&op.ino, &log[at + 1], 8);
        memcpy(&op.value, &log[at + 9], 8);
        memcpy(&n, &log[at + 17], 8);
        memcpy(&na, &log[at + 25], 4);
        memcpy(&nb, &log[at + 29], 4);
        at += 33;
        op.a    = log.substr(at, na);
        op.b    = log.substr(at + na, nb);
        op.data = log.substr(at + na + nb, n);
        at += na + nb + n;
        ops.push_back(std::move(op));
    }
    return ops;
}

// Writes data at offset into a file's bytes.
void put(std::string *file, int64_t offset, const std::string &data)
{
    const size_t at = static_cast<size_t>(offset);
    if (file->size() < at + data.size()) file->resize(at + data.size(), '\0');
    file->replace(at, data.size(), data);
}

// The state after the first count operations, the writes not yet flushed treated as way says.
STATE state_after(const STATE &start, const std::vector<OP> &ops, size_t count, VOLATILE way)
{
    // Where each file was last flushed within the prefix.
    std::map<uint64_t, size_t> flushed;
    for (size_t i = 0; i < count; i++)
        if (ops[i].op == OP_SYNC || ops[i].op == OP_TRUNCATE) flushed[ops[i].ino] = i;

    // A file removed by its last name is gone; the system may give its inode to the next file
    // made, which starts empty.
    std::set<uint64_t> gone;
    STATE state = start;
    for (size_t i = 0; i < count; i++) {
        const OP &op = ops[i];
        if (op.ino && gone.erase(op.ino)) state.bytes.erase(op.ino);
        const bool unflushed = op.op == OP_WRITE && (!flushed.count(op.ino) || flushed[op.ino] < i);
        switch (op.op) {
        case OP_WRITE:
            if (!unflushed || way == KEPT)
                put(&state.bytes[op.ino], op.value, op.data);
            else if (way == ZEROS)
                put(&state.bytes[op.ino], op.value, std::string(op.data.size(), '\0'));
            else if (way == LAST_CUT)
                put(&state.bytes[op.ino], op.value,
                    i + 1 == count ? op.data.substr(0, op.data.size() / 2) : op.data);
            break;
        case OP_TRUNCATE:
            state.bytes[op.ino].resize(static_cast<size_t>(op.value), '\0');
            break;
        case OP_RENAME:
            if (!op.a.empty()) state.names.erase(op.a);
            if (!op.b.empty()) state.names[op.b] = op.ino;
            break;
        case OP_LINK:
            state.names[op.b] = op.ino;
            break;
        case OP_UNLINK: {
            const auto found = state.names.find(op.a);
            if (found == state.names.end()) break;
            const uint64_t ino = found->second;
            state.names.erase(found);
            bool still_named = false;
            for (const auto &entry : state.names)
                still_named = still_named || entry.second == ino;
            if (!still_named) gone.insert(ino);
            break;
        }
        case OP_MARK:
            state.shown = static_cast<int>(op.value);
            break;
        }
    }
    return state;
}

// The named files of a state, as bytes by name: what tells two states apart.
std::map<std::string, std::string> files_of(const STATE &state)
{
    std::map<std::string, std::string> files;
    for (const auto &[name, ino] : state.names) {
        auto found  = state.bytes.find(ino);
        files[name] = found == state.bytes.end() ? "" : found->second;
    }
    return files;
}

// The fingerprint of the commentary file at path when it reads whole; "" otherwise.
std::string whole_file(const std::string &path)
{
    COMMENTARY_READING reading;
    COMMENTARY *c = commentary_read(path.c_str(), &reading, 0);
    if (!c) return "";
    const std::string f = commentary_reading_whole(&reading) ? fingerprint(c) : "";
    commentary_destroy(c);
    return f;
}

// Runs the probe under the logging layer. Returns its exit status.
int run_probe(const std::string &root, const std::string &expected, const std::string &log,
              const std::string &marks)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("LD_PRELOAD", POWERCUT_LOG_LIBRARY, 1);
        setenv("POWERCUT_ROOT", root.c_str(), 1);
        setenv("POWERCUT_LOG", log.c_str(), 1);
        setenv("POWERCUT_MARKS", marks.c_str(), 1);
        execl(POWERCUT_PROBE, POWERCUT_PROBE, root.c_str(), expected.c_str(), marks.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PowerCut, EveryStateAPowerCutMayLeaveKeepsTheFilesWholeAndTheWorkShown)
{
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    char pattern[] = "/tmp/tarvo-powercut-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string scratch = fs::canonical(pattern).string();
    const std::string root = scratch + "/root", expected = scratch + "/expected";
    fs::create_directories(root + "/journals");
    fs::create_directories(expected);

    // The file the session opens: two clips and a title.
    COMMENTARY *start = commentary_create();
    for (int i = 0; i < 2; i++) {
        SAMPLE *spl = create_sample(8, 0, 11025, 150);
        memset(spl->data, 0x40 + i, 150);
        start->events[0].voices[start->events[0].voice_count++].sample = spl;
    }
    ustrzcpy(start->title, sizeof(start->title), "Base");
    ASSERT_EQ(commentary_save(start, (root + "/base.tc").c_str()), 1);
    commentary_destroy(start);
    // Saves never write the file they replace, so its inode needs no true number here.
    STATE initial;
    initial.names["base.tc"] = 1;
    initial.bytes[1]         = read_bytes(root + "/base.tc");

    ASSERT_EQ(run_probe(root, expected, scratch + "/log", scratch + "/marks"), 0);
    const std::vector<OP> ops = read_log(scratch + "/log");
    if (getenv("POWERCUT_DUMP"))
        for (size_t i = 0; i < ops.size(); i++)
            std::cout << i << ": op " << ops[i].op << " ino " << ops[i].ino << " value "
                      << ops[i].value << " " << ops[i].a << " -> " << ops[i].b << " ("
                      << ops[i].data.size() << " bytes)\n";
    std::vector<std::string> shown;
    for (int n = 0; fs::exists(expected + "/" + std::to_string(n) + ".tc"); n++)
        shown.push_back(whole_file(expected + "/" + std::to_string(n) + ".tc"));
    ASSERT_EQ(shown.size(), 13u) << "states the probe showed";
    ASSERT_GT(ops.size(), 20u) << "operations logged";

    // The versions each file may hold: what it started as and every version saved under it.
    std::map<std::string, std::set<std::string>> versions{{"base.tc", {shown[0], shown[4]}},
                                                          {"new.tc", {shown[7]}}};

    std::set<std::map<std::string, std::string>> seen;
    int states = 0, offered = 0, saved = 0, lost = 0;
    for (size_t count = 0; count <= ops.size(); count++) {
        for (VOLATILE way : {KEPT, DROPPED, ZEROS, LAST_CUT}) {
            const STATE state                        = state_after(initial, ops, count, way);
            std::map<std::string, std::string> files = files_of(state);
            files["#shown"]                          = std::to_string(state.shown);
            if (!seen.insert(files).second) continue;
            states++;
            const std::string what =
                "after " + std::to_string(count) + " of " + std::to_string(ops.size()) +
                " operations, unflushed writes " +
                std::array<const char *, 4>{"kept", "dropped", "zeros", "the last cut"}[way];

            // The state on disk.
            fs::remove_all(root);
            fs::create_directories(root + "/journals");
            for (const auto &[name, bytes] : files)
                if (name[0] != '#') write_bytes(root + "/" + name, bytes);

            for (const auto &[name, allowed] : versions) {
                if (!fs::exists(root + "/" + name)) continue;
                EXPECT_TRUE(allowed.count(whole_file(root + "/" + name)))
                    << what << ": " << name << " is not a whole version of itself";
            }

            // What the next start gives back.
            const int at = state.shown < 0 ? 0 : state.shown;
            std::set<std::string> fit{shown[static_cast<size_t>(at)]};
            if (static_cast<size_t>(at) + 1 < shown.size()) fit.insert(shown[at + 1]);
            std::vector<std::string> back;
            std::vector<LEFT_JOURNAL> left = journal_find_left(root + "/journals");
            for (LEFT_JOURNAL &journal : left) {
                const JOURNAL_CONDITION condition = journal.summary.condition;
                EXPECT_NE(condition, JOURNAL_DAMAGED) << what;
                EXPECT_NE(condition, JOURNAL_OTHER_VERSION) << what;
                if (journal.saved) {
                    saved++;
                    back.push_back(whole_file(journal.summary.save.path));
                } else if (journal.summary.changes > 0) {
                    offered++;
                    lost += journal.summary.lost;
                    int on_base = 0, partial = 0;
                    COMMENTARY *c = journal_recover(&journal, &on_base, &partial);
                    EXPECT_NE(c, nullptr) << what;
                    if (!c) continue;
                    EXPECT_EQ(on_base, journal.summary.base.titled) << what;
                    back.push_back(fingerprint(c));
                    commentary_destroy(c);
                }
                journal_let_go(&journal);
            }
            EXPECT_LE(back.size(), 1u) << what << ": more than one journal to give work back";
            if (back.empty()) {
                // No journal: the work is in the file last saved.
                const std::string last = fs::exists(root + "/new.tc") ? "new.tc" : "base.tc";
                back.push_back(whole_file(root + "/" + last));
            }
            for (const std::string &work : back) {
                int found = -1;
                for (size_t n = 0; n < shown.size(); n++)
                    if (shown[n] == work) found = static_cast<int>(n);
                EXPECT_TRUE(fit.count(work))
                    << what << ": the window last showed state " << at << ", the next start gives "
                    << (found < 0 ? std::string("a state it never showed")
                                  : "state " + std::to_string(found));
            }
        }
    }
    std::cout << ops.size() << " operations logged, " << states << " states checked: " << offered
              << " journals offered (" << lost << " with a change lost), " << saved
              << " known as saved\n";
    fs::remove_all(scratch);
}

} // namespace
