// diff, merge and git-setup of tarvo-commentary with git itself: real repositories in scratch
// folders, driven with the git command, packs written with the editor's save. Each clip's
// first value names its sound, so that a pack reads back as a list of names per event.
#include <allegro.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commentary/commentary.h"
#include "commentary/commentary_file.h"
#include "commentary_streams.h"
#include "temp_folder.h"
#include "tool_run.h"

namespace {

using json = nlohmann::json;

// A pack as the tests see it: the title and, per event, the names of its clips' sounds.
struct Pack {
    std::string title                    = "Base pack";
    std::vector<std::vector<int>> events = std::vector<std::vector<int>>(COMMENTARY_EVENT_COUNT);
};

// A short 16-bit clip whose first value is name and whose other values follow from it.
SAMPLE *named_sound(int name)
{
    SAMPLE *spl  = create_sample(16, 0, 11025, 64 + name % 7);
    auto *values = static_cast<unsigned short *>(spl->data);
    for (unsigned i = 0; i < spl->len; i++)
        values[i] = static_cast<unsigned short>(name * 2654435761u + i * 40503u);
    values[0] = static_cast<unsigned short>(name);
    return spl;
}

// Writes pack to path with the editor's save.
void write_pack(const std::string &path, const Pack &pack)
{
    COMMENTARY *c = commentary_create();
    strncpy(c->title, pack.title.c_str(), sizeof(c->title) - 1);
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++) {
        for (const int name : pack.events[e])
            c->events[e].voices[c->events[e].voice_count++].sample = named_sound(name);
    }
    ASSERT_TRUE(commentary_save(c, path.c_str()));
    commentary_destroy(c);
}

// The pack stored at path, read with the editor's reader.
Pack read_pack(const std::string &path)
{
    Pack pack;
    COMMENTARY *c = commentary_load(path.c_str());
    if (!c) return Pack{"(unreadable)", {}};
    pack.title = c->title;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
        for (int i = 0; i < c->events[e].voice_count; i++)
            pack.events[e].push_back(
                static_cast<unsigned short *>(c->events[e].voices[i].sample->data)[0]);
    commentary_destroy(c);
    return pack;
}

// The names of the pack's events, one line each, for messages that show what differs.
std::string pack_text(const Pack &pack)
{
    std::string text = "title " + pack.title + "\n";
    for (size_t e = 0; e < pack.events.size(); e++) {
        text += std::to_string(e + 1) + ":";
        for (const int name : pack.events[e])
            text += " " + std::to_string(name);
        text += "\n";
    }
    return text;
}

// A git repository in a scratch folder with the tool's drivers set up by git-setup, the
// tool's folder on PATH as the package puts it there, and a first commit of base as pack.tc.
class GitRepository : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string tool_folder =
            std::string(TARVO_TOOL_PATH).substr(0, std::string(TARVO_TOOL_PATH).rfind('/'));
        setenv("PATH", (tool_folder + ":" + getenv("PATH")).c_str(), 1);
        // git's own configuration only: none of the system's or the user's.
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        ASSERT_EQ(git("init -q -b main"), 0);
        ASSERT_EQ(git("config user.name Tester && git config user.email tester@example.org"), 0);
        // What the tests' runs print stays out of the commits.
        std::ofstream(dir / ".git/info/exclude") << ".out\n.err\n.git-out\n";
        const ToolRun setup = tool_line(dir.path(), "tarvo-commentary git-setup");
        ASSERT_EQ(setup.status, 0) << setup.err;
        EXPECT_NE(setup.out.find(".gitattributes: added"), std::string::npos) << setup.out;
        // A second run leaves the attributes as they are.
        ASSERT_EQ(tool_line(dir.path(), "tarvo-commentary git-setup").status, 0);
        EXPECT_EQ(file_text(dir / ".gitattributes"), "*.tc diff=tarvo merge=tarvo\n");
    }

    // Runs a git command line in the repository; its status. Output lands in .git-out.
    int git(const std::string &line)
    {
        return shell(dir.path(), "git " + line + " > .git-out 2>&1");
    }
    std::string git_output() { return file_text(dir / ".git-out"); }

    // Commits pack as pack.tc on the current branch.
    void commit(const Pack &pack, const std::string &message)
    {
        write_pack(dir / "pack.tc", pack);
        ASSERT_EQ(git("add -A && git commit -q -m " + quoted(message)), 0) << git_output();
    }

    // Commits base on main, ours on main and theirs on the branch side, then merges side
    // into main. Returns git merge's status; what it printed is in git_output().
    int merge_branches(const Pack &base, const Pack &ours, const Pack &theirs)
    {
        commit(base, "base");
        EXPECT_EQ(git("checkout -q -b side"), 0);
        commit(theirs, "theirs");
        EXPECT_EQ(git("checkout -q main"), 0);
        commit(ours, "ours");
        return git("merge --no-edit side");
    }

    TempFolder dir{"tarvo-git"};
};

// Names 1000 + n for the base's clips, so that added ones are easy to tell apart.
Pack base_pack(int clips_per_event)
{
    Pack pack;
    for (int e = 0; e < COMMENTARY_EVENT_COUNT; e++)
        for (int i = 0; i < clips_per_event; i++)
            pack.events[e].push_back(1000 + e * 100 + i);
    return pack;
}

// Appends count clips named from first on to the event.
void append(Pack *pack, int e, int first, int count)
{
    for (int i = 0; i < count; i++)
        pack->events[e].push_back(first + i);
}

// Removes the clip at position i of the event.
void remove_at(Pack *pack, int e, int i)
{
    pack->events[e].erase(pack->events[e].begin() + i);
}

} // namespace

// The shape of the two-branch goal on a pack of 8 clips per event: one side adds to three
// events and changes the title, the other deletes 5 clips (two of them in an event the first
// side adds to) and adds to two other events. git merge runs the driver and gives exactly the
// expected pack, list included, with no conflict.
TEST_F(GitRepository, TwoBranchesMergeWithoutConflict)
{
    const Pack base = base_pack(8);
    Pack ours = base, theirs = base, expected = base;
    ours.title = "Spring pack, finishes voiced";
    for (int e : {0, 1, 2})
        append(&ours, e, 10 * (e + 1), 3);
    for (auto [e, i] : {std::pair{0, 7}, {0, 2}, {4, 0}, {6, 3}, {9, 5}})
        remove_at(&theirs, e, i);
    append(&theirs, 7, 500, 6);
    append(&theirs, 8, 600, 4);

    expected.title = ours.title;
    for (auto [e, i] : {std::pair{0, 7}, {0, 2}, {4, 0}, {6, 3}, {9, 5}})
        remove_at(&expected, e, i);
    for (int e : {0, 1, 2})
        append(&expected, e, 10 * (e + 1), 3);
    append(&expected, 7, 500, 6);
    append(&expected, 8, 600, 4);

    ASSERT_EQ(merge_branches(base, ours, theirs), 0) << git_output();
    EXPECT_EQ(git_output().find("CONFLICT"), std::string::npos) << git_output();
    EXPECT_EQ(pack_text(read_pack(dir / "pack.tc")), pack_text(expected));
    write_pack(dir / "expected.tc", expected);
    const ToolRun merged = tool(dir.path(), {"list", "pack.tc"});
    const ToolRun wanted = tool(dir.path(), {"list", "expected.tc"});
    EXPECT_EQ(merged.out, wanted.out);
    EXPECT_EQ(tool(dir.path(), {"diff", "pack.tc", "expected.tc"}).status, 0);
    EXPECT_EQ(git("status --porcelain --untracked-files=no"), 0);
    EXPECT_EQ(git_output(), "");
}

// Conflicts: the tag changed to two texts, an event that would pass 64 clips, a clip changed
// on one side and removed on the other, and orders changed differently. Each makes git stop
// with the file conflicted, the driver naming what clashes; the file holds ours there and the
// clean changes of both sides elsewhere.
TEST_F(GitRepository, ConflictsKeepOursAndNameWhatClashed)
{
    Pack base = base_pack(4);
    append(&base, 5, 5000, 40);
    Pack ours = base, theirs = base, expected = base;
    ours.title   = "Ours: summer";
    theirs.title = "Theirs: autumn";
    append(&ours, 5, 7000, 15); // 44 + 15 + 15 clips would not fit
    append(&theirs, 5, 8000, 15);
    ours.events[1][2] = 42; // changed here, removed there
    remove_at(&theirs, 1, 2);
    std::swap(ours.events[3][0], ours.events[3][1]); // two different orders
    std::swap(theirs.events[3][2], theirs.events[3][3]);
    append(&theirs, 9, 900, 2); // clean: taken
    remove_at(&ours, 8, 0);     // clean: taken

    expected.title     = ours.title;
    expected.events[5] = ours.events[5];
    expected.events[1] = ours.events[1];
    expected.events[3] = ours.events[3];
    append(&expected, 9, 900, 2);
    remove_at(&expected, 8, 0);

    EXPECT_NE(merge_branches(base, ours, theirs), 0);
    const std::string out = git_output();
    EXPECT_NE(out.find("CONFLICT"), std::string::npos) << out;
    EXPECT_NE(out.find("pack.tc: conflict: the title was changed on both sides: ours \"Ours: "
                       "summer\", theirs \"Theirs: autumn\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Finish Very Poor: it would hold 74 clips, more than 64; the result "
                       "keeps ours' 59 clips of it"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Finish Better: Voice 3 of the base was changed on ours and removed on "
                       "theirs"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Finish Excellent: its clips were put in different orders on both sides"),
              std::string::npos)
        << out;
    EXPECT_EQ(pack_text(read_pack(dir / "pack.tc")), pack_text(expected));
    ASSERT_EQ(git("status --porcelain"), 0);
    EXPECT_NE(git_output().find("UU pack.tc"), std::string::npos) << git_output();
}

// Clips added on both sides come once; a move on one side is kept while the other side adds
// and removes clips of the same event; an unchanged side leaves the other's changes whole.
TEST_F(GitRepository, AddedOnBothSidesComeOnceAndMovesAreKept)
{
    const Pack base = base_pack(5);
    Pack ours = base, theirs = base, expected = base;
    append(&ours, 2, 77, 1);
    append(&ours, 2, 300, 2);
    append(&theirs, 2, 77, 1); // 77 on both sides
    append(&theirs, 2, 400, 1);
    std::rotate(ours.events[4].begin(), ours.events[4].begin() + 3, ours.events[4].end());
    remove_at(&theirs, 4, 4);
    theirs.events[4].insert(theirs.events[4].begin() + 1, 450);
    std::reverse(theirs.events[6].begin(), theirs.events[6].end());

    // 1400 1401 1402 1403 1404 -> ours 1403 1404 1400 1401 1402; theirs drops 1404 and puts
    // 450 after 1400.
    expected.events[2] = {1200, 1201, 1202, 1203, 1204, 77, 300, 301, 400};
    expected.events[4] = {1403, 1400, 450, 1401, 1402};
    expected.events[6] = theirs.events[6];

    ASSERT_EQ(merge_branches(base, ours, theirs), 0) << git_output();
    EXPECT_EQ(pack_text(read_pack(dir / "pack.tc")), pack_text(expected));
}

// git diff and git log -p show a pack's changes through the textconv: clips added and removed
// as lines of their own, and the title.
TEST_F(GitRepository, GitDiffAndLogShowClipsThroughTextconv)
{
    Pack pack = base_pack(2);
    commit(pack, "base");
    pack.title = "Retitled";
    remove_at(&pack, 8, 1);
    append(&pack, 0, 31, 1);
    write_pack(dir / "pack.tc", pack);

    ASSERT_EQ(git("diff"), 0);
    const std::string diff = git_output();
    EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
    EXPECT_NE(diff.find("-title: \"Base pack\"\n+title: \"Retitled\"\n"), std::string::npos)
        << diff;
    EXPECT_NE(diff.find("+Finish Good, Voice 3: 0.006 s, 11025 Hz, mono, 16 bits, "),
              std::string::npos)
        << diff;
    EXPECT_NE(diff.find("-Water Hazard, Voice 2: "), std::string::npos) << diff;

    // A .tc file that holds no commentary does not stop the diff.
    std::ofstream(dir / "notes.tc") << "not a pack";
    ASSERT_EQ(git("add notes.tc && git commit -q -am second"), 0);
    ASSERT_EQ(git("log -p"), 0);
    const std::string log = git_output();
    EXPECT_NE(log.find("+Finish Good, Voice 3: "), std::string::npos) << log;
    EXPECT_NE(log.find("-Water Hazard, Voice 2: "), std::string::npos) << log;
    // The first commit shows every clip as added.
    EXPECT_NE(log.find("+Ball Crushed, Voice 2: "), std::string::npos) << log;
    EXPECT_NE(log.find("+not a commentary file: 10 bytes\n"), std::string::npos) << log;
}

// diff names removed, added, changed and moved clips by number and content, tags with both
// texts; status 0 for the same commentary (the same sounds stored again), 1 otherwise, 2 on
// trouble; --json carries the same.
TEST(CommentaryDiff, ReportsClipsByContentWithItsStatus)
{
    TempFolder dir;
    Pack a      = base_pack(0), b;
    a.events[0] = {1, 2, 3, 4, 5};
    b           = a;
    b.title     = "New \"title\"";
    b.events[0] = {4, 1, 2, 9, 5, 6}; // 4 moved, 3 changed into 9, 6 added
    a.events[8] = {7};                // removed
    write_pack(dir / "a.tc", a);
    write_pack(dir / "b.tc", b);
    write_pack(dir / "a2.tc", a);

    const ToolRun same = tool(dir.path(), {"diff", "a.tc", "a2.tc"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");

    const ToolRun text = tool(dir.path(), {"diff", "a.tc", "b.tc"});
    EXPECT_EQ(text.status, 1) << text.err;
    const std::string expected_lines[] = {
        "title: \"Base pack\" -> \"New \\\"title\\\"\"\n",
        "Finish Good:\n",
        "  changed Voice 3 -> Voice 4: 0.006 s, 11025 Hz, mono, 16 bits, ",
        "  moved   Voice 4 -> Voice 1: 0.006 s, 11025 Hz, mono, 16 bits, ",
        "  added   Voice 6: 0.006 s, 11025 Hz, mono, 16 bits, ",
        "Water Hazard:\n  removed Voice 1: 0.006 s, 11025 Hz, mono, 16 bits, ",
    };
    for (const std::string &line : expected_lines)
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin\n" << text.out;

    const ToolRun as_json = tool(dir.path(), {"diff", "--json", "a.tc", "b.tc"});
    ASSERT_EQ(as_json.status, 1);
    const json doc = json::parse(as_json.out);
    EXPECT_FALSE(doc["same"].get<bool>());
    EXPECT_EQ(doc["tags"][0]["new"], "New \"title\"");
    const json &good = doc["events"][0];
    EXPECT_EQ(good["moved"][0]["old"], 4);
    EXPECT_EQ(good["moved"][0]["new"], 1);
    EXPECT_EQ(good["changed"][0]["old"]["number"], 3);
    EXPECT_EQ(good["changed"][0]["new"]["number"], 4);
    EXPECT_EQ(good["added"][0]["number"], 6);
    EXPECT_EQ(good["added"][0]["hash"].get<std::string>().size(), 16u);
    EXPECT_EQ(doc["events"][1]["slug"], "water-hazard");
    EXPECT_EQ(doc["events"][1]["removed"][0]["frames"], 64);

    std::ofstream(dir / "text.tc") << "not a pack";
    EXPECT_EQ(tool(dir.path(), {"diff", "a.tc", "text.tc"}).status, 2);
    EXPECT_EQ(tool(dir.path(), {"diff", "a.tc", "missing.tc"}).status, 2);
}

// A damaged BASE, OURS or THEIRS is refused as check describes it, status 2, and OURS stays
// byte for byte as it was; an empty BASE (as git gives when both sides added the file) is an
// empty commentary.
TEST(CommentaryMerge, RefusesDamagedSidesAndLeavesOursAlone)
{
    TempFolder dir;
    Pack base = base_pack(2), ours = base, theirs = base;
    append(&theirs, 3, 55, 2);
    for (const char *name : {"base.tc", "ours.tc", "theirs.tc"})
        write_pack(dir / name, std::string(name) == "theirs.tc" ? theirs : ours);
    write_pack(dir / "base.tc", base);
    // The stream cut inside the last clip's image: the data end early.
    Bytes stream = unpack(dir / "ours.tc");
    stream.resize(stream.size() - 40);
    pack(dir / "damaged.tc", stream);
    const std::string check = tool(dir.path(), {"check", "damaged.tc"}).out;

    for (int side = 0; side < 3; side++) {
        std::vector<std::string> files = {"base.tc", "ours.tc", "theirs.tc"};
        files[side]                    = "damaged.tc";
        const Bytes before             = file_bytes(dir / files[1]);
        const ToolRun r                = tool(dir.path(), {"merge", files[0], files[1], files[2]});
        EXPECT_EQ(r.status, 2) << side;
        EXPECT_NE(r.err.find("damaged.tc: does not read whole (see 'tarvo-commentary check'); "
                             "nothing merged"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("the data end early"), std::string::npos) << r.err;
        EXPECT_NE(check.find("the data end early"), std::string::npos) << check;
        EXPECT_EQ(file_bytes(dir / files[1]), before) << side;
    }

    std::ofstream(dir / "empty.tc").close();
    const ToolRun added =
        tool(dir.path(), {"merge", "empty.tc", "ours.tc", "theirs.tc", "-o", "out.tc"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(pack_text(read_pack(dir / "out.tc")), pack_text(theirs));
}
